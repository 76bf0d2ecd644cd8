// The fault sweep on a board folder: the built link runs on a real board
// folder, so image writes go to the files and the registers are stored at
// close. One command per family; for each call of its healthy run a
// board.json rule fails exactly that call. Each rerun is held to the rules
// of the in-process sweep, and must leave the folder as the in-memory run
// of the same rule leaves its board.
#include "sweep_support.h"
#include "platform/sim/model/model.h"
#include "platform/sim/store/storage.h"

#include <cstdio>
#include <filesystem>
#include <map>

namespace {

using sweep::Outcome;

struct FolderCase {
    const char *type;
    std::vector<std::string> words;  // "DATA" stands for the data file
    int shards;                      // cases the calls are dealt to, to run side by side
};

const FolderCase folder_cases[] = {
    {"velmora", {"embeddedDiag"}, 8},
    {"corvan2", {"vpdWrite", "-tfile", "DATA"}, 1},
    {"quendel", {"embeddedDiag"}, 1},
};

std::string firstWord(const std::string &line)
{
    return line.substr(0, line.find(' '));
}

void copyBoard(const std::string &from, const std::string &to)
{
    std::filesystem::create_directories(to);
    for (const auto &e : std::filesystem::directory_iterator(from))
        if (e.path().filename() != "trace.txt")
            std::filesystem::copy_file(e.path(), to + "/" + e.path().filename().string());
}

// The folder's state after a run, as an outcome of the in-process kind.
Outcome folderOutcome(const diagtest::RunResult &r, const std::string &dir, const Outcome &mem)
{
    Outcome o;
    o.status = r.status;
    o.out = r.out;
    o.calls = mem.calls;  // trace.txt is held to equal them
    boardsim::Board b;
    std::string err;
    EXPECT_TRUE(boardsim::loadBoard(dir, b, err)) << err;
    o.images = sweep::imagesOf(b);
    o.core = b.core;
    o.fam = b.fam;
    return o;
}

// Every call on the host; under the emulator and the sanitizers, where a
// process costs tens of times as much, every 7th (the in-process sweep still
// fails every call there).
size_t sampled()
{
#if defined(__SANITIZE_ADDRESS__)
    return 7;
#else
    return diagtest::underEmulator() ? 7 : 1;
#endif
}

void sweepFolder(size_t row, int shard)
{
    const FolderCase &fc = folder_cases[row];
    boardsim::Board fresh;
    ASSERT_TRUE(boardsim::makeBoard(fc.type, fresh));
    std::string data = diagtest::dataFile(sweep::dataText());
    std::vector<std::string> argv;
    for (const std::string &w : fc.words)
        argv.push_back(w == "DATA" ? data : w);
    const std::vector<std::string> args(argv.begin() + 1, argv.end());
    sweep::Plan plan(fresh, argv);

    // The healthy run on a folder gives the calls, as boardsim trace shows them.
    std::string board = diagtest::makeBoardDir(fc.type);
    std::string healthy_dir = diagtest::tempDir() + "/healthy";
    copyBoard(board, healthy_dir);
    diagtest::RunResult h = diagtest::runLink(argv[0], args, healthy_dir);
    diagtest::RunResult trace = diagtest::runBoardsim({"trace", healthy_dir});
    ASSERT_EQ(trace.status, 0) << trace.err;
    std::vector<std::string> calls = diagtest::lines(trace.out);
    ASSERT_EQ(trace.out, boardsim::traceText(plan.healthy().calls))
        << "the folder's healthy run made other calls than the in-memory one";
    ASSERT_EQ(h.status, plan.healthy().status);

    std::vector<std::string> findings;
    int reruns = 0;
    std::map<std::string, int> seen;  // calls of each operation so far
    for (size_t i = 0; i < calls.size(); ++i) {
        std::string op = firstWord(calls[i]);
        int nth = ++seen[op];
        if (i % sampled() != 0 || (int)(i / sampled() % (size_t)fc.shards) != shard)
            continue;
        ++reruns;
        std::string where = std::string("folder ") + fc.type + " " + sweep::join(fc.words) +
                            ": call " + std::to_string(i) + " fails (" + op + " --nth " +
                            std::to_string(nth) + "): " + calls[i];
        std::string dir = diagtest::tempDir() + "/board";
        copyBoard(board, dir);
        diagtest::RunResult f =
            diagtest::runBoardsim({"fault", dir, op, "--nth", std::to_string(nth), "--result", "-1"});
        ASSERT_EQ(f.status, 0) << f.out << f.err;
        diagtest::RunResult r = diagtest::runLink(argv[0], args, dir);

        boardsim::Board ruled = fresh;
        ruled.faults.push_back({op, {}, nth, -1});
        Outcome mem = sweep::runOn(ruled, argv, nullptr, nullptr);
        Outcome disk = folderOutcome(r, dir, mem);
        sweep::Expect e = plan.failed(i);
        sweep::checkRun(where + " (in memory)", mem, e, plan, findings);
        sweep::checkRun(where, disk, e, plan, findings);

        if (disk.status != mem.status || disk.out != mem.out)
            findings.push_back(where + ": status or output differ from the in-memory run's");
        if (disk.images != mem.images)
            findings.push_back(where + ": the image files differ from the in-memory run's images");
        if (disk.core != mem.core || disk.fam != mem.fam)
            findings.push_back(where + ": board.json's registers differ from the in-memory run's");
        std::string text = diagtest::readFile(dir + "/trace.txt");
        if (text != boardsim::traceText(mem.calls))
            findings.push_back(where + ": trace.txt differs from the in-memory run's calls");
        bool closed = !mem.calls.empty() && mem.calls.back().op == boardsim::OP_SYSMOD_CLOSE;
        std::vector<std::string> lines = diagtest::lines(text);
        if (closed && op != "sysModClose" && (lines.empty() || lines.back() != "sysModClose -> 0"))
            findings.push_back(where + ": trace.txt does not end with the close");
        std::filesystem::remove_all(dir);
    }
    printf("folder sweep %s %s, calls %d of every %d: %d reruns, %zu findings\n", fc.type,
           sweep::join(fc.words).c_str(), shard, fc.shards, reruns, findings.size());
    for (const std::string &finding : findings)
        ADD_FAILURE() << finding;
}

// Named by board, command and share of the calls: sweep.FolderSweep.velmora_embeddedDiag_3.
#define FOLDER_SWEEP(name, row, shard) \
    TEST(FolderSweep, name) { sweepFolder(row, shard); }
FOLDER_SWEEP(velmora_embeddedDiag_0, 0, 0)
FOLDER_SWEEP(velmora_embeddedDiag_1, 0, 1)
FOLDER_SWEEP(velmora_embeddedDiag_2, 0, 2)
FOLDER_SWEEP(velmora_embeddedDiag_3, 0, 3)
FOLDER_SWEEP(velmora_embeddedDiag_4, 0, 4)
FOLDER_SWEEP(velmora_embeddedDiag_5, 0, 5)
FOLDER_SWEEP(velmora_embeddedDiag_6, 0, 6)
FOLDER_SWEEP(velmora_embeddedDiag_7, 0, 7)
FOLDER_SWEEP(corvan2_vpdWrite, 1, 0)
FOLDER_SWEEP(quendel_embeddedDiag, 2, 0)

}  // namespace
