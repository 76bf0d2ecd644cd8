// The register journal: made at a run's open, written after each call that
// changed a register, read by readers, folded by the next writer.
#include "platform/sim/store/journal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "platform/sim/store/folder.h"
#include "platform/sim/model/model.h"
#include "platform/sim/store/storage.h"

namespace boardsim {

namespace {

constexpr char MAGIC[8] = {'b', 'o', 'a', 'r', 'd', 'j', 'n', '1'};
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

bool journalOpen(int dirfd, const Board &b, Journal &j)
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
    j.map = static_cast<JournalLayout *>(map);
    j.seq = 1;
    j.latest = &j.map->slot[1];
    j.next = &j.map->slot[0];
    j.wide = b.family != nullptr && b.family->nregs > MAX_FAMILY_REGS / 2;
    return true;
}

void journalClose(Journal &j)
{
    if (j.map != nullptr)
        munmap(j.map, JOURNAL_SIZE);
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
    for (int attempt = 0; refused == nullptr && torn && attempt < 1000; ++attempt)
        if (!readSlots(fd, swapped, slots, torn))
            refused = "cannot read";
    if (fd >= 0)
        close(fd);
    if (refused != nullptr) {
        err = path + ": " + refused;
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
        err = path + ": not a register journal this simulator writes";
        return false;
    }
    out.found = true;
    memcpy(out.type, head.type, sizeof head.type);
    out.nregs = nregs;
    memcpy(out.regs, latest->regs, sizeof out.regs);
    return true;
}

bool journalApply(const JournalRead &j, const std::string &dir, Board &b, std::string &err)
{
    std::string path = dir + "/" + JOURNAL_NAME;
    if (!j.found)
        return true;
    if (b.type() != j.type || j.nregs != registersOf(b)) {
        err = path + ": the register journal of a " + j.type + " board, not of this " +
              b.type() + " board";
        return false;
    }
    std::vector<RegRef> refs = regRefsOf(b.family);
    for (const RegRef &r : refs) {
        int64_t v = j.regs[r.core ? r.index : (size_t)CoreReg::COUNT + r.index];
        if (v < r.def->min || v > r.def->max) {
            err = path + ": register " + r.def->name + " out of range " +
                  std::to_string(r.def->min) + ".." + std::to_string(r.def->max);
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

}  // namespace

bool journalFold(const std::string &dir, std::string &err)
{
    JournalRead j;
    if (!journalRead(dir, j, err))
        return false;
    if (!j.found)
        return removeJournal(dir, err);
    Board was;
    if (!loadBoardFiles(dir, was, LoadFor::AS_STORED, err))
        return false;
    Board b = was;
    if (!journalApply(j, dir, b, err))
        return false;
    if (b.core == was.core && b.fam == was.fam)
        return removeJournal(dir, err);
    return saveBoardFiles(dir, b, err, &was, {JOURNAL_NAME});
}

}  // namespace boardsim
