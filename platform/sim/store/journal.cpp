// The register journal: made at a run's open, written after each call that
// changed a register, read by readers, folded by the next writer.
#include "platform/sim/store/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/sim/ending_signals.h"
#include "platform/sim/store/folder.h"
#include "platform/sim/model/model.h"
#include "platform/sim/store/stop_points.h"
#include "platform/sim/store/storage.h"

namespace boardsim {

namespace {

constexpr char MAGIC[8] = {'b', 'o', 'a', 'r', 'd', 'j', 'n', '2'};
constexpr uint32_t JOURNAL_ORDER = 0x01020304;

uint32_t swap32(uint32_t v)
{
    return __builtin_bswap32(v);
}

// The newer of two change numbers, which wrap round.
bool newer(uint32_t a, uint32_t b)
{
    return (int32_t)(a - b) > 0;
}

size_t registersOf(const Board &b)
{
    return (size_t)CoreReg::COUNT + (b.family != nullptr ? b.family->nregs : 0);
}

}  // namespace

JournalLayout *volatile journal_in_copy = nullptr;

namespace {

// ---- a journal shrunk under the run ------------------------------------------
// The mapped journals of the process, for the SIGBUS handler: a copy into a
// page that the file no longer has faults, and the handler puts memory of
// the process in that page's place, so that the copy, tried again, lands.

constexpr int MAX_MAPPED = 32;
struct Mapped {
    void *page;
    const char *dir_text;
};
Mapped mapped[MAX_MAPPED];
struct sigaction bus_before;
bool bus_caught = false;

void onBusError(int sig, siginfo_t *info, void *context)
{
    // Known by the copy it cut short, not by the fault's address, which an
    // emulator may not give right.
    (void)info;
    long page_size = sysconf(_SC_PAGESIZE);
    for (Mapped &m : mapped) {
        char *page = static_cast<char *>(m.page);
        if (page == nullptr || page != (char *)journal_in_copy)
            continue;
        int saved = errno;
        void *p = mmap(page, (size_t)page_size, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
        if (p == MAP_FAILED)
            break;
        const char *parts[] = {"boardsim: ", m.dir_text, "/", JOURNAL_NAME,
                               ": cut short under the run: the register journal is lost (the "
                               "run keeps its registers for its store, but a kill from here on "
                               "loses its register writes)\n"};
        for (const char *piece : parts)
            (void)!write(2, piece, strlen(piece));
        m.page = nullptr;
        errno = saved;
        return;
    }
    // Not a journal's: the fault, taken again as the handler returns, goes
    // where it went before.
    (void)sig;
    (void)context;
    sigaction(SIGBUS, &bus_before, nullptr);
}

void follow(void *page, const char *dir_text)
{
    if (!bus_caught) {
        struct sigaction sa {};
        sa.sa_sigaction = onBusError;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        bus_caught = sigaction(SIGBUS, &sa, &bus_before) == 0;
    }
    for (Mapped &m : mapped) {
        if (m.page == nullptr) {
            m.dir_text = dir_text;
            m.page = page;
            return;
        }
    }
}

void unfollow(void *page)
{
    for (Mapped &m : mapped)
        if (m.page == page)
            m.page = nullptr;
}

}  // namespace

const char JOURNAL_CARRY_ON[] =
    " (to carry on without the register writes it holds, move it out of the board folder)";

uint64_t boardJsonCheck(const char *p, size_t n)
{
    // 64-bit FNV-1a, eight bytes a round: the check is taken on every open.
    uint64_t h = 14695981039346656037ULL ^ (uint64_t)n;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        memcpy(&w, p + i, 8);
        h = (h ^ w) * 1099511628211ULL;
        h ^= h >> 29;
    }
    for (; i < n; ++i)
        h = (h ^ (unsigned char)p[i]) * 1099511628211ULL;
    return h;
}

bool journalOpen(int dirfd, const Board &b, uint64_t board_check, Journal &j)
{
    int fd = openAt(dirfd, JOURNAL_NAME, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    // Written whole once, so that its room is taken now and the mapping
    // never needs more.
    JournalLayout head{};
    memcpy(head.magic, MAGIC, sizeof MAGIC);
    head.order = JOURNAL_ORDER;
    head.nregs = (uint32_t)registersOf(b);
    snprintf(head.type, sizeof head.type, "%s", b.type().c_str());
    head.board_check = board_check;
    JournalSlot &open = head.slot[1];
    open.begin = open.end = 1;
    memcpy(open.regs, b.core.data(), sizeof b.core);
    memcpy(open.regs + (size_t)CoreReg::COUNT, b.fam.data(), sizeof b.fam);
    void *map = MAP_FAILED;
    if (writeAllAt(fd, (const uint8_t *)&head, sizeof head, 0))
        map = mmap(nullptr, JOURNAL_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int e = errno;
    close(fd);
    if (map == MAP_FAILED) {
        removeName(dirfd, JOURNAL_NAME);
        // A mapping the address space cannot take is an allocation that
        // failed, and is reported as the process reports those.
        std::new_handler failed = std::get_new_handler();
        if (e == ENOMEM && failed != nullptr)
            failed();
        errno = e;
        return false;
    }
    {
        HoldEndingSignals hold;
        follow(map, j.dir_text);
    }
    j.map = static_cast<JournalLayout *>(map);
    j.seq = 1;
    j.latest = &j.map->slot[1];
    j.next = &j.map->slot[0];
    j.wide = b.family != nullptr && b.family->nregs > MAX_FAMILY_REGS / 2;
    return true;
}

void journalClose(Journal &j)
{
    if (j.map != nullptr) {
        unfollow(j.map);
        munmap(j.map, JOURNAL_SIZE);
    }
    j.map = nullptr;
    j.latest = j.next = nullptr;
}

namespace {

bool readAt(int fd, void *p, size_t n, off_t at)
{
    return pread(fd, p, n, at) == (ssize_t)n;
}

// One read of both slots: false when the file cannot be read; `torn` when
// no slot was whole but one was being written.
bool readSlots(int fd, bool swapped, JournalSlot *slots, bool &torn)
{
    torn = false;
    for (int i = 0; i < 2; ++i) {
        JournalSlot &s = slots[i];
        off_t at = (off_t)offsetof(JournalLayout, slot) + (off_t)(i * sizeof(JournalSlot));
        // The end first and the begin last: a copy that a write overlapped
        // shows a begin newer than its end.
        if (!readAt(fd, &s.end, sizeof s.end, at + (off_t)offsetof(JournalSlot, end)) ||
            !readAt(fd, s.regs, sizeof s.regs, at + (off_t)offsetof(JournalSlot, regs)) ||
            !readAt(fd, &s.begin, sizeof s.begin, at + (off_t)offsetof(JournalSlot, begin)))
            return false;
        if (swapped) {
            s.begin = swap32(s.begin);
            s.end = swap32(s.end);
            for (int64_t &v : s.regs)
                v = (int64_t)__builtin_bswap64((uint64_t)v);
        }
    }
    bool whole0 = slots[0].begin != 0 && slots[0].begin == slots[0].end;
    bool whole1 = slots[1].begin != 0 && slots[1].begin == slots[1].end;
    torn = !whole0 && !whole1 && (slots[0].begin != slots[0].end || slots[1].begin != slots[1].end);
    return true;
}

}  // namespace

bool journalRead(const std::string &dir, JournalRead &out, std::string &err)
{
    out = JournalRead{};
    std::string path = dir + "/" + JOURNAL_NAME;
    int fd = openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK, 0);
    if (fd < 0 && errno == ENOENT)
        return true;
    struct stat st;
    const char *refused = nullptr;
    if (fd < 0)
        refused = errno == ELOOP ? "is a symbolic link; not opening it" : strerror(errno);
    else if (fstat(fd, &st) != 0)
        refused = strerror(errno);
    else if (!S_ISREG(st.st_mode))
        refused = "not a regular file";
    else if (st.st_nlink > 1)
        refused = "has more than one hard link; not opening it";
    else if (st.st_size != 0 && st.st_size != (off_t)JOURNAL_SIZE)
        refused = "not a register journal (its size is wrong)";
    JournalLayout head{};
    bool ok = refused == nullptr;
    if (ok && st.st_size == 0) {
        close(fd);
        return true;  // made, never written: no change in it
    }
    if (ok && !readAt(fd, &head, offsetof(JournalLayout, slot), 0))
        refused = "cannot read";
    bool swapped = head.order == swap32(JOURNAL_ORDER);
    JournalSlot slots[2];
    bool torn = true;
    // A run still going may rewrite a slot while it is read; it takes
    // turns, so one of two reads in a row finds a whole one.
    for (int attempt = 0; refused == nullptr && torn && attempt < 1000; ++attempt) {
        reachReadStep();
        if (!readSlots(fd, swapped, slots, torn))
            refused = "cannot read";
    }
    if (fd >= 0)
        close(fd);
    if (refused != nullptr) {
        err = path + ": " + refused + JOURNAL_CARRY_ON;
        return false;
    }
    const JournalSlot *latest = nullptr;
    for (const JournalSlot &s : slots)
        if (s.begin != 0 && s.begin == s.end && (latest == nullptr || newer(s.begin, latest->begin)))
            latest = &s;
    if (latest == nullptr)
        return true;
    uint32_t nregs = swapped ? swap32(head.nregs) : head.nregs;
    if (memcmp(head.magic, MAGIC, sizeof MAGIC) != 0 ||
        (head.order != JOURNAL_ORDER && !swapped) || nregs > JOURNAL_REGS ||
        memchr(head.type, '\0', sizeof head.type) == nullptr) {
        err = path + ": not a register journal this simulator writes" + JOURNAL_CARRY_ON;
        return false;
    }
    out.found = true;
    out.board_check = swapped ? __builtin_bswap64(head.board_check) : head.board_check;
    memcpy(out.type, head.type, sizeof head.type);
    out.nregs = nregs;
    memcpy(out.regs, latest->regs, sizeof out.regs);
    return true;
}

bool journalBelongs(const JournalRead &j, uint64_t board_check)
{
    return !j.found || j.board_check == board_check;
}

bool journalApply(const JournalRead &j, const std::string &dir, Board &b, std::string &err)
{
    std::string path = dir + "/" + JOURNAL_NAME;
    if (!j.found)
        return true;
    if (b.type() != j.type || j.nregs != registersOf(b)) {
        err = path + ": the register journal of a " + j.type + " board, not of this " +
              b.type() + " board" + JOURNAL_CARRY_ON;
        return false;
    }
    std::vector<RegRef> refs = regRefsOf(b.family);
    for (const RegRef &r : refs) {
        int64_t v = j.regs[r.core ? r.index : (size_t)CoreReg::COUNT + r.index];
        if (v < r.def->min || v > r.def->max) {
            err = path + ": register " + r.def->name + " out of range " +
                  std::to_string(r.def->min) + ".." + std::to_string(r.def->max) +
                  JOURNAL_CARRY_ON;
            return false;
        }
    }
    for (const RegRef &r : refs)
        regAt(b, r) = j.regs[r.core ? r.index : (size_t)CoreReg::COUNT + r.index];
    return true;
}

namespace {

// A journal that holds nothing board.json lacks is removed as it is.
bool removeJournal(const std::string &dir, std::string &err)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    bool gone = dirfd >= 0 && (removeName(dirfd, JOURNAL_NAME) || errno == ENOENT);
    if (!gone)
        err = dir + "/" + JOURNAL_NAME + ": cannot remove: " + strerror(errno);
    if (dirfd >= 0)
        close(dirfd);
    return gone;
}

// A journal left on an older board.json, renamed out of the way: kept for
// whoever wants to look at it, never applied.
bool setJournalAside(const std::string &dir, std::string &err, std::string *aside)
{
    int dirfd = openAt(AT_FDCWD, dir.c_str(), O_RDONLY | O_DIRECTORY, 0);
    bool moved = dirfd >= 0 && renameat(dirfd, JOURNAL_NAME, dirfd, JOURNAL_ASIDE_NAME) == 0;
    if (!moved)
        err = dir + "/" + JOURNAL_NAME + ": cannot set aside: " + strerror(errno);
    if (dirfd >= 0)
        close(dirfd);
    if (moved && aside != nullptr)
        *aside = std::string(JOURNAL_NAME) +
                 " was left by a run on an older board.json: set aside as " +
                 JOURNAL_ASIDE_NAME + ", not applied";
    return moved;
}

}  // namespace

bool journalFold(const std::string &dir, std::string &err, std::string *aside)
{
    if (aside != nullptr)
        aside->clear();
    JournalRead j;
    if (!journalRead(dir, j, err))
        return false;
    if (!j.found)
        return removeJournal(dir, err);
    Board was;
    uint64_t check = 0;
    if (!loadBoardFiles(dir, was, LoadFor::AS_STORED, err, &check))
        return false;
    if (!journalBelongs(j, check))
        return setJournalAside(dir, err, aside);
    Board b = was;
    if (!journalApply(j, dir, b, err))
        return false;
    if (b.core == was.core && b.fam == was.fam)
        return removeJournal(dir, err);
    return saveBoardFiles(dir, b, err, &was, {JOURNAL_NAME});
}

}  // namespace boardsim
