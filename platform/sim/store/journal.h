// The register journal of a folder run: a register write is kept once its
// call returns, as on the hardware, whatever happens to the process after.
//
// The run maps a file of the folder (.journal), made and given its room at
// the open. After each call of an operation that may change registers (the
// operation table's `sets`), the registers are copied into the mapping,
// which puts them in the page cache: no system call, nothing to fail, and
// the process's death loses nothing.
// Two slots take turns, each one whole only when its end number equals its
// begin number (written first and last), so a copy cut short leaves the
// other slot, the registers after the last call that returned.
// A file that someone shrank under the run would fault (SIGBUS) on the next
// copy: the fault is caught, the mapping replaced by memory of the process
// alone, and the loss said once on standard error; the run keeps its
// registers for its store, and goes on.
//
// A journal belongs to the board.json it was opened on: its head holds
// that file's check (boardJsonCheck). A journal whose check is not that of
// board.json as it stands was left on an older board.json (its removal
// lost to a crash after a later change lasted): it is never applied. Readers
// pass over it, and the next writer sets it aside (JOURNAL_ASIDE_NAME),
// saying so.
//
// The run's store folds the journal into board.json and the change that
// stores board.json removes it. A journal a run left is applied by readers
// on top of board.json, and folded into board.json by the next writer under
// the lock (journalFold). The journal is never synced: a power loss takes
// a run's register writes with it, as it takes the hardware's.
#ifndef PLATFORM_SIM_STORE_JOURNAL_H
#define PLATFORM_SIM_STORE_JOURNAL_H

#include <cstdint>
#include <string>

#include "platform/sim/boardsim.h"

namespace boardsim {

constexpr size_t JOURNAL_REGS = (size_t)CoreReg::COUNT + MAX_FAMILY_REGS;

struct JournalSlot {
    uint32_t begin;  // the change's number, 0 for none
    uint32_t pad;
    int64_t regs[JOURNAL_REGS];  // the core registers, then the family's
    uint32_t end;    // the same number once regs are whole
    uint32_t pad2;
};

struct JournalLayout {
    char magic[8];
    uint32_t order;  // JOURNAL_ORDER as the writer stores it
    uint32_t nregs;  // core and family registers of the board
    char type[16];   // the board's type
    uint64_t board_check;  // boardJsonCheck of the board.json it was opened on
    JournalSlot slot[2];
};
// The file is the layout and no more, the same on every target.
constexpr size_t JOURNAL_SIZE = sizeof(JournalLayout);
static_assert(JOURNAL_SIZE == 392);

// Where the next writer puts a journal that did not belong to board.json.
constexpr const char JOURNAL_ASIDE_NAME[] = ".journal.set-aside";

// The check of a board.json's bytes that ties a journal to it.
uint64_t boardJsonCheck(const char *p, size_t n);

// A run's journal while it is mapped. Slot 1 holds the registers at the
// open, so the latest slot is always what the registers were after the last
// call.
struct Journal {
    JournalLayout *map = nullptr;
    JournalSlot *latest = nullptr;
    JournalSlot *next = nullptr;
    uint32_t seq = 1;
    bool wide = false;  // the family has more than 8 registers
    const char *dir_text = "";  // the folder, for the message of a lost journal
};

// Makes the folder's journal for a run on b, opened on the board.json of
// check `board_check`, with O_EXCL: the open's recovery folded any journal
// before. False with errno set.
bool journalOpen(int dirfd, const Board &b, uint64_t board_check, Journal &j);
void journalClose(Journal &j);

// The journal being copied into, for the handler of a fault in the copy.
extern JournalLayout *volatile journal_in_copy;

// Records the registers in the slot that is not the latest. Async-signal-safe.
inline void journalWrite(Journal &j, const Board &b)
{
    journal_in_copy = j.map;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    uint32_t n = ++j.seq;
    if (n == 0)
        n = j.seq = 2;  // 0 means no change, and the slots keep taking turns
    JournalSlot &s = *j.next;
    __atomic_store_n(&s.begin, n, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __builtin_memcpy(s.regs, b.core.data(), sizeof b.core);
    int64_t *fam = s.regs + (size_t)CoreReg::COUNT;
    // Whole halves, whose sizes the compiler knows: a family's unused
    // registers stay 0 in both slots.
    __builtin_memcpy(fam, b.fam.data(), sizeof b.fam / 2);
    if (j.wide)
        __builtin_memcpy(fam + MAX_FAMILY_REGS / 2, b.fam.data() + MAX_FAMILY_REGS / 2,
                         sizeof b.fam / 2);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&s.end, n, __ATOMIC_RELAXED);
    j.next = j.latest;
    j.latest = &s;
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    journal_in_copy = nullptr;
}

// What a journal left in a folder holds, read in the order its writer
// writes, so that a journal still being written is read whole.
struct JournalRead {
    bool found = false;    // a change that a call returned
    uint64_t board_check = 0;  // of the board.json it belongs to
    char type[17] = {};
    uint32_t nregs = 0;
    int64_t regs[JOURNAL_REGS] = {};
};
// False with a message naming the file when a journal is there but cannot
// be read or is not one this simulator writes.
bool journalRead(const std::string &dir, JournalRead &out, std::string &err);
// Whether the journal read belongs to the board.json of that check: one
// that holds no change belongs to any.
bool journalBelongs(const JournalRead &j, uint64_t board_check);
// The journal's registers into b (a board of the type it names); false with
// a message when they do not fit it.
bool journalApply(const JournalRead &j, const std::string &dir, Board &b, std::string &err);

// Under the lock, after recoverFolder: the journal a run left folded into
// board.json and removed, as one change. A journal that does not belong to
// board.json is renamed to JOURNAL_ASIDE_NAME instead, and `aside` says so
// (else it is left empty).
bool journalFold(const std::string &dir, std::string &err, std::string *aside = nullptr);

// The end of a refused journal's message: how to carry on.
extern const char JOURNAL_CARRY_ON[];

}  // namespace boardsim

#endif
