// Programs killed by SIGKILL in a child process, then run again: the
// posting run at instants spread over its whole run, a walkout while it
// appends to the queue. Afterwards every transaction is in history once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>

#include "posting/posting.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

// Runs work in a child; true when the child died by SIGKILL.
bool killed_in_child(const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Records of want missing from got (lost) and of got beyond want (doubled).
std::pair<size_t, size_t> lost_and_doubled(const std::vector<std::string>& want,
                                           const std::vector<std::string>& got) {
    std::map<std::string, int> count;
    for (const auto& r : want) ++count[r];
    for (const auto& r : got) --count[r];
    size_t lost = 0, doubled = 0;
    for (const auto& [r, n] : count) (n > 0 ? lost : doubled) += static_cast<size_t>(std::abs(n));
    return {lost, doubled};
}

// A queue over two years and a handful of accounts, several on one day,
// into history files that already hold entries. Account 000090 already
// has all 100 sequence numbers of one date and type, so the run keeps its
// two transactions of that date back in the queue.
void make_posting_fixture(const TempDir& dir) {
    std::string queue = transaction::empty_queue_record();
    queue += testing::queue_record("000090", "250101", '1', "000090", "01110", "00007700");
    for (int i = 0; i < 150; ++i) {
        char acct[8], date[8], amount[16];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 9);
        std::snprintf(date, sizeof date, "%02d%02d%02d", 25 + i % 2, 1 + i % 3, 1 + i % 2);
        std::snprintf(amount, sizeof amount, "%08d", 100 + i);
        queue += testing::queue_record(acct, date, static_cast<char>('1' + i % 3), acct, "01110",
                                       amount);
    }
    queue += testing::queue_record("000090", "250101", '1', "000090", "01110", "00007800");
    io::replace_file(dir.file("ARTRANS.DAT"), queue);
    std::vector<std::string> history = {history::header_record("000090")};
    for (int seq = 0; seq < 100; ++seq) {
        char key[24];
        std::snprintf(key, sizeof key, "0000902501011%02d", seq);
        history.push_back(std::string(key) + "000090011100000500" + std::string(27, ' '));
    }
    history.push_back(history::trailer_record("000090"));
    history.push_back(history::header_record("000100"));
    history.push_back("000100250101101000100011100000500" + std::string(27, ' '));
    history.push_back(history::trailer_record("000100"));
    testing::load(dir, "HISTRY25.DAT", history);
}

// The queue a run leaves: the empty-queue record and what it kept back.
std::string kept_back_queue() {
    return transaction::empty_queue_record() +
           testing::queue_record("000090", "250101", '1', "000090", "01110", "00007700") +
           testing::queue_record("000090", "250101", '1', "000090", "01110", "00007800");
}

TEST(Crash, PostingKilledAnywhereThenRerunPostsEverythingOnce) {
    TempDir reference;
    make_posting_fixture(reference);
    // Count the steps a kill can fall between: each record posted, each
    // commit, each write of a file.
    size_t steps = 0;
    set_posting_checkpoint([&] { ++steps; });
    io::set_write_fault([&](std::string_view, std::string_view) { return ++steps, 0; });
    ASSERT_TRUE(testing::post_without_terminal(reference));
    set_posting_checkpoint(nullptr);
    io::set_write_fault(nullptr);
    auto want = testing::all_history(reference);
    ASSERT_EQ(testing::read_bytes(reference.file("ARTRANS.DAT")), kept_back_queue());
    ASSERT_GT(steps, 150u);

    // Spread over the run, and every one of its last steps: the commits,
    // the queue's replacement and what comes after it.
    size_t instants = testing::soak() ? steps : 40, last = 8, lost = 0, doubled = 0, tries = 0;
    for (size_t i = 0; i < instants + last; ++i) {
        size_t kill_at = i < instants ? i * steps / instants : steps - 1 - (i - instants);
        TempDir dir;
        make_posting_fixture(dir);
        bool killed = killed_in_child([&] {
            size_t calls = 0;
            set_posting_checkpoint([&] {
                if (calls++ == kill_at) ::raise(SIGKILL);
            });
            io::set_write_fault([&](std::string_view, std::string_view) {
                if (calls++ == kill_at) ::raise(SIGKILL);
                return 0;
            });
            testing::post_without_terminal(dir);
        });
        EXPECT_TRUE(killed) << "not stopped at step " << kill_at;
        ASSERT_TRUE(testing::post_without_terminal(dir)) << "rerun after step " << kill_at;
        auto got = testing::all_history(dir);
        auto [l, d] = lost_and_doubled(want, got);
        EXPECT_EQ(got, want) << "after a kill at step " << kill_at;
        // The kept-back transactions are still queued, never taken for posted.
        std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
        EXPECT_EQ(queue, kept_back_queue()) << "after a kill at step " << kill_at;
        lost += l + (queue == kept_back_queue() ? 0 : 2), doubled += d, ++tries;
    }
    testing::note_fault_outcome({"posting run killed (SIGKILL) at an instant of its run, rerun",
                                 tries, lost, doubled, "history equal to an uninterrupted run"});
}

// The run commits its history files and then cannot replace the queue (a
// full disk, a name in the way): it says so and exits non-zero, and the
// rerun passes over exactly what was posted, the kept-back records
// included in what it tries again.
TEST(Crash, QueueNotReplacedAfterTheCommitsThenRerunPostsEverythingOnce) {
    TempDir reference;
    make_posting_fixture(reference);
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);

    TempDir dir;
    make_posting_fixture(dir);
    std::string queue_path = dir.file("ARTRANS.DAT");
    io::set_write_fault([&](std::string_view path, std::string_view) {
        return path.substr(0, queue_path.size()) == queue_path ? ENOSPC : 0;
    });
    testing::ProgramRun first(dir);
    first.term.set_interactive(false);  // as cron runs it
    first.go(run_posting);
    io::set_write_fault(nullptr);
    EXPECT_EQ(first.code, 1);
    EXPECT_EQ(first.rt.reports_made(), 1);
    for (int rerun = 0; rerun < 2; ++rerun) {
        PostingSummary again;
        ASSERT_TRUE(testing::post_without_terminal(dir, &again));
        EXPECT_EQ(again.reported, 0u);
        EXPECT_EQ(again.left_queued, 2u) << "rerun " << rerun;
        EXPECT_EQ(again.posted, 0u) << "rerun " << rerun;
        EXPECT_EQ(testing::all_history(dir), want) << "rerun " << rerun;
        EXPECT_EQ(testing::read_bytes(queue_path), kept_back_queue()) << "rerun " << rerun;
    }
    auto [lost, doubled] = lost_and_doubled(want, testing::all_history(dir));
    bool kept = testing::read_bytes(queue_path) == kept_back_queue();
    testing::note_fault_outcome({"queue not replaced after the run's commits, rerun twice", 1,
                                 lost + (kept ? 0 : 2), doubled,
                                 "file error report, exit 1; kept-back records stay queued"});
}

// How a walkout's append is cut short.
enum class Cut { BeforeAnyWrite, TornAppend, WholeAppendUnsynced };

TEST(Crash, AWalkoutKilledWhileAppendingLeavesWholeWalkoutsOnly) {
    const char* to_procedure = "{TAB}{TAB}{TAB}";
    const char* to_amount = "{TAB}{TAB}{TAB}{TAB}";
    // A charge and a payment whose amount tells the walkouts apart.
    auto walkout_keys = [&](int n) {
        return std::string("2{ENTER}123{ENTER}") + to_procedure + "01110{ENTER}" + to_amount +
               std::to_string(n) + ".00{F2}{F4}";
    };
    size_t rounds = testing::soak() ? 30 : 4, tries = 0, lost = 0, doubled = 0;
    for (size_t round = 0; round < rounds; ++round)
        for (Cut cut : {Cut::BeforeAnyWrite, Cut::TornAppend, Cut::WholeAppendUnsynced}) {
            TempDir dir;
            testing::make_practice(dir);
            testing::ProgramRun first(dir, walkout_keys(11));
            first.go(run_walkout);
            std::string queue_before = testing::read_bytes(dir.file("ARTRANS.DAT"));
            bool killed = killed_in_child([&] {
                io::set_write_fault([&](std::string_view path, std::string_view data) {
                    if (path != dir.file("ARTRANS.DAT")) return 0;
                    if (cut != Cut::BeforeAnyWrite) {
                        // The records reach the file, in part or whole, and
                        // the program dies before it syncs and says so.
                        size_t n = cut == Cut::TornAppend ? data.size() / 2 + 7 : data.size();
                        int fd = ::open(std::string(path).c_str(), O_WRONLY | O_APPEND);
                        if (::write(fd, data.data(), n) < 0) ::_exit(3);
                    }
                    ::raise(SIGKILL);
                    return 0;
                });
                testing::ProgramRun second(dir, walkout_keys(22));
                second.go(run_walkout);
            });
            EXPECT_TRUE(killed);
            testing::ProgramRun third(dir, walkout_keys(33));
            third.go(run_walkout);
            std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
            // The killed walkout is gone whole; the next one follows the first.
            EXPECT_EQ(queue.substr(0, queue_before.size()), queue_before);
            EXPECT_EQ(queue.size(), queue_before.size() + 2 * 33) << static_cast<int>(cut);
            ASSERT_TRUE(testing::post_without_terminal(dir));
            std::map<int64_t, int> payments;
            for (const auto& r : testing::all_history(dir)) {
                std::string rec = r.substr(13);
                if (history::transaction_type.of(rec) == "2")
                    ++payments[signed_value(history::amount.of(rec))];
            }
            std::map<int64_t, int> want = {{1100, 1}, {3300, 1}};
            EXPECT_EQ(payments, want);
            for (int64_t a : {1100, 3300}) {
                lost += payments[a] == 0;
                doubled += payments[a] > 1 ? payments[a] - 1 : 0;
            }
            doubled += payments.count(2200) ? 1 : 0;  // a dead walkout's payment posted
            ++tries;
        }
    testing::note_fault_outcome(
        {"walkout killed while appending to the queue (before, torn, unsynced)", tries, lost,
         doubled, "queue holds whole walkouts; the killed one is dropped"});
}

}  // namespace
}  // namespace orv
