// Walkouts appending from several processes at once while posting runs
// take the queue: every appended transaction ends up in history once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>

#include "history/history.h"
#include "posting/posting.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"
#include "runtime/terminal/virtual_terminal.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"
#include "tools/data_file.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

// A walkout's three records; the amount tells every transaction of the
// test apart.
std::vector<std::string> walkout_records(int writer, int walkout) {
    std::vector<std::string> records;
    for (int line = 0; line < 3; ++line) {
        char amount[24], account[24];
        std::snprintf(amount, sizeof amount, "%08d", writer * 100000 + walkout * 10 + line);
        std::snprintf(account, sizeof account, "%06d", 200 + writer);
        records.push_back(testing::queue_record(account, "260105", line == 2 ? '2' : '1', account,
                                                line == 2 ? "     " : "01110", amount));
    }
    return records;
}

// The queue as a walkout appends to it: its records together, in one unit
// of the practice's engine.
void append_walkout(Engine& engine, int writer, int walkout) {
    bool queued = false;
    if (!engine.append_queue(walkout_records(writer, walkout), io::LockWait(), queued).success())
        ::_exit(3);
}

// The same records put in by hand: orvfile load ARTRANS.DAT --append.
void append_with_orvfile(Engine& engine, const TempDir& dir, int writer, int walkout) {
    std::string error;
    std::vector<std::string> lines = walkout_records(writer, walkout);
    size_t next = 0;
    auto line = [&](std::string& l, std::string&) {
        if (next >= lines.size()) return false;
        l = lines[next++];
        return true;
    };
    std::string file =
        dir.kind() == testing::EngineKind::Folder ? dir.file("ARTRANS.DAT") : "ARTRANS.DAT";
    if (!tools::load_stream(engine, file, "", "", "", line, true, error)) ::_exit(6);
}

class RaceOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(RaceOnEachEngine, WalkoutsAndPostingRunsTogetherPostEachTransactionOnce) {
    int rounds = testing::soak() ? 40 : 4, writers = 4, walkouts = 12, posters = 2;
    size_t tries = 0, lost = 0, doubled = 0;
    for (int round = 0; round < rounds; ++round) {
        TempDir dir(GetParam());
        testing::set_queue(dir, transaction::empty_queue_record());
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < writers + posters; ++p) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char c;
                if (::read(go[0], &c, 1) != 0) ::_exit(4);  // all start when the pipe closes
                // The first writer is a clerk with orvfile, the others walkouts.
                // Each process opens the practice as a workstation does.
                std::unique_ptr<Engine> engine = dir.engine();
                if (p < writers)
                    for (int w = 0; w < walkouts; ++w)
                        if (p == 0)
                            append_with_orvfile(*engine, dir, p, w);
                        else
                            append_walkout(*engine, p, w);
                else
                    for (int run = 0; run < 5; ++run)
                        if (!testing::post_without_terminal(dir)) ::_exit(5);
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t c : children) {
            int status = 0;
            ::waitpid(c, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_TRUE(testing::post_without_terminal(dir));
        std::map<std::string, int> seen;
        for (const auto& r : testing::all_history(dir)) {
            std::string rec = r.substr(13);
            if (history::transaction_date.of(rec) == "260105")
                ++seen[std::string(history::amount.of(rec))];
        }
        for (int p = 0; p < writers; ++p)
            for (int w = 0; w < walkouts; ++w)
                for (int line = 0; line < 3; ++line) {
                    char amount[24];
                    std::snprintf(amount, sizeof amount, "%08d", p * 100000 + w * 10 + line);
                    int n = seen[amount];
                    EXPECT_EQ(n, 1) << "transaction " << amount << " in round " << round;
                    lost += n == 0;
                    doubled += n > 1 ? static_cast<size_t>(n - 1) : 0;
                }
        ++tries;
    }
    testing::note_fault_outcome(
        {testing::fault_on(GetParam(),
                           "3 walkout processes and orvfile load --append adding to the queue "
                           "while 2 posting runs take it"),
         tries, lost, doubled, "every transaction posted once"});
}

INSTANTIATE_TEST_SUITE_P(Engines, RaceOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// Every command that writes a data file takes the lock the programs take
// for it: while a posting run is part-way, orvfile may not write the queue
// or any history file (it waits, bounded, and then gives up); the files the
// programs only read need no lock.
TEST(Race, OrvfileWaitsForAPostingRunBeforeWritingTheQueueOrHistory) {
    TempDir dir;
    std::string queue = transaction::empty_queue_record();
    for (int i = 0; i < 40; ++i)
        queue += testing::queue_record("000123", i % 2 ? "250105" : "260105", '1', "000123",
                                       "01110", "00001000");
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    int midway[2], go_on[2];
    ASSERT_EQ(::pipe(midway), 0);
    ASSERT_EQ(::pipe(go_on), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int posted = 0;
        set_posting_checkpoint([&](PostingStep) {
            if (++posted != 10) return;
            char c = 'x';
            if (::write(midway[1], &c, 1) != 1 || ::read(go_on[0], &c, 1) != 1) ::_exit(3);
        });
        ::_exit(testing::post_without_terminal(dir) ? 0 : 1);
    }
    char c;
    ASSERT_EQ(::read(midway[0], &c, 1), 1);
    auto engine = dir.engine();
    struct Row {
        const char* file;
        bool locked;
    };
    for (const Row& r :
         {Row{"ARTRANS.DAT", true}, Row{"HISTRY25.DAT", true}, Row{"HISTRY26.DAT", true},
          Row{"HISTRY99.DAT", true}, Row{"PATIENT.DAT", false}, Row{"STATIC.DAT", false}}) {
        io::LockWait no_wait;
        no_wait.limit_hundredths = 0;
        FileStatus st;
        auto hold = tools::hold_for_writing(*engine, r.file, no_wait, st);
        EXPECT_EQ(st.code(), r.locked ? "61" : "00") << r.file << ": " << st.reason();
    }
    ASSERT_EQ(::write(go_on[1], "x", 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    FileStatus st;
    EXPECT_TRUE(tools::hold_for_writing(*engine, "HISTRY26.DAT", io::LockWait(), st))
        << st.describe();
    testing::note_fault_outcome({"orvfile writing the queue or a history file during a posting run",
                                 1, 0, 0, "orvfile waits for the run's lock"});
}

// A queue lock that its holder never lets go (a stuck backup, a hung
// program): the walkout and the posting run wait their bound on their clock,
// then give up, report it and leave the queue as it was.
TEST(Race, AStuckQueueLockIsWaitedForABoundedTimeThenReported) {
    TempDir dir;
    testing::make_practice(dir);
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"),
                                 transaction::empty_queue_record() +
                                     testing::queue_record("000123", "260105", '1', "000123",
                                                           "01110", "00009000"))
                    .success());
    std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
    io::FileLock stuck;
    ASSERT_TRUE(stuck.acquire(dir.file("ARTRANS.DAT"), O_RDWR).success());

    testing::ProgramRun walkout(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
    walkout.go(run_walkout);
    EXPECT_NE(walkout.term.transcript().find("FILE ERROR ON ARTRANS.DAT, STATUS 61"),
              std::string::npos)
        << walkout.term.transcript();
    EXPECT_NE(walkout.term.transcript().find("in use by another program"), std::string::npos);
    EXPECT_GE(walkout.clock.waited_hundredths(), 60 * 100);

    VirtualTerminal term;
    term.set_interactive(false);
    ManualClock clock("261231", "22300000");
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    PostingSummary summary;
    EXPECT_FALSE(post_queue(rt, summary));
    EXPECT_NE(rt.last_words.find("in use by another program"), std::string::npos) << rt.last_words;
    EXPECT_EQ(clock.waited_hundredths(), 10 * 60 * 100);
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue);
    testing::note_fault_outcome({"a queue lock never let go: a walkout, then a posting run", 2, 0,
                                 0, "each waits its bound, then reports; queue unchanged"});
}

// The history display's terminal: when the page is up and waits for a
// key, the nightly posting run starts (another process) and is waited for.
class PostingWhilePageIsUp : public VirtualTerminal {
  public:
    PostingWhilePageIsUp(const std::string& keys, const TempDir& dir)
        : VirtualTerminal(keys), dir_(dir) {}
    Key read_key() override {
        std::string screen = screen_text();
        if (posting_exit_ < 0 && screen.find("BILLING NAME") != std::string::npos &&
            screen.find(" F2 ") != std::string::npos) {
            page_ = screen;
            pid_t child = ::fork();
            if (child == 0) ::_exit(testing::post_without_terminal(dir_) ? 0 : 1);
            int status = 0;
            ::waitpid(child, &status, 0);
            posting_exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        }
        return VirtualTerminal::read_key();
    }
    int posting_exit_ = -1;  // -1: the page never came up
    std::string page_;

  private:
    const TempDir& dir_;
};

// A history page on the screen holds no read transaction, lock or open
// cursor on the history file: the posting run that comes meanwhile (cron,
// at night, the page left up) posts into that very file.
TEST(Race, AHistoryPageOnTheScreenDoesNotStopThePostingRun) {
    TempDir dir;
    testing::make_practice(dir);
    // Account 000123's entries, then another account, so that the page's
    // reading stops inside the file rather than at its end.
    std::string entry = "000123260104101000123001500000850" + std::string(27, ' ');
    std::string other = "000130260104101000130011100000900" + std::string(27, ' ');
    testing::load(dir, "HISTRY26.DAT",
                  {history::header_record("000123"), entry, history::trailer_record("000123"),
                   history::header_record("000130"), other, history::trailer_record("000130")});
    std::string charge =
        testing::queue_record("000123", "260105", '1', "000124", "01110", "00009000");
    EXPECT_TRUE(
        io::replace_file(dir.file("ARTRANS.DAT"), transaction::empty_queue_record() + charge)
            .success());

    PostingWhilePageIsUp term("2{ENTER}123{ENTER}{TAB}26{ENTER}{F2}{ESC}{ESC}{ESC}", dir);
    ManualClock clock("261231", "10000000", 2026);
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    try {
        run_history(rt);
    } catch (const RunEnd&) {
    } catch (const ScriptEnded&) {
    }
    ASSERT_NE(term.posting_exit_, -1) << "the history page never came up";
    EXPECT_NE(term.page_.find("EXAM"), std::string::npos) << term.page_;
    EXPECT_EQ(term.posting_exit_, 0) << "the posting run failed while the page was up";
    auto h26 = testing::dump(dir, "HISTRY26.DAT");
    EXPECT_NE(std::find(h26.begin(), h26.end(),
                        "000123260105101" + charge.substr(13) + std::string(25, ' ')),
              h26.end());
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), transaction::empty_queue_record());
    testing::note_fault_outcome({"posting run while a history page waits for a key", 1,
                                 term.posting_exit_ == 0 ? 0u : 1u, 0,
                                 "posted; no lock or read transaction held at the page"});
}

}  // namespace
}  // namespace orv
