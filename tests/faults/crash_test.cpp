// Programs killed by SIGKILL in a child process, then run again: the
// posting run at instants spread over its whole run, a walkout while it
// appends to the queue. Afterwards every transaction is in history once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>

#include "posting/posting.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/kill_points.h"
#include "tests/support/scoped_hook.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::killed_in_child;
using testing::TempDir;

// The rerun after a stop: it must succeed, leave history as an
// uninterrupted run would and the queue holding only what a run keeps
// back; counts what is not so.
void rerun_and_compare(const TempDir& dir, const std::vector<std::string>& want,
                       const std::string& after, size_t& lost, size_t& doubled) {
    ASSERT_TRUE(testing::post_without_terminal(dir)) << "rerun after " << after;
    auto got = testing::all_history(dir);
    auto [l, d] = testing::lost_and_doubled(want, got);
    EXPECT_EQ(got, want) << "after " << after;
    // The kept-back transactions are still queued, never taken for posted.
    std::string queue = testing::queue_bytes(dir);
    EXPECT_EQ(queue, testing::kept_back_queue()) << "after " << after;
    // The seals went in the same units of work as the records they seal.
    EXPECT_EQ(testing::seal_problems(dir), std::vector<std::string>{}) << "after " << after;
    lost += l + (queue == testing::kept_back_queue() ? 0 : 2), doubled += d;
}

class CrashOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

// On a database a kill falls inside the run's one transaction (or after
// its commit), which the server undoes (or keeps) whole.
TEST_P(CrashOnEachEngine, PostingKilledAnywhereThenRerunPostsEverythingOnce) {
    TempDir reference(GetParam());
    testing::make_posting_fixture(reference);
    // Name the instants a kill can fall between: each record posted, each
    // note, the commits, the queue's replacement and each write of a file.
    auto counting = testing::count_instants();
    ASSERT_TRUE(testing::post_without_terminal(reference));
    counting.end();
    std::vector<std::string> instants = testing::instants_passed();
    auto want = testing::all_history(reference);
    ASSERT_EQ(testing::queue_bytes(reference), testing::kept_back_queue());
    ASSERT_GT(instants.size(), 150u);

    // Spread over the run, and every one of its last instants: the commits,
    // the queue's replacement and what comes after it.
    size_t steps = instants.size();
    size_t spread = testing::soak() ? steps : 40, last = 8, lost = 0, doubled = 0, tries = 0;
    for (size_t i = 0; i < spread + last; ++i) {
        size_t kill_at = i < spread ? i * steps / spread : steps - 1 - (i - spread);
        TempDir dir(GetParam());
        testing::make_posting_fixture(dir);
        bool killed = killed_in_child([&] {
            testing::kill_at_instant(kill_at);
            testing::post_without_terminal(dir);
        });
        EXPECT_TRUE(killed) << "not stopped " << instants[kill_at];
        rerun_and_compare(dir, want, "a kill " + instants[kill_at], lost, doubled);
        ++tries;
    }
    testing::note_fault_outcome(
        {testing::fault_on(GetParam(),
                           "posting run killed (SIGKILL) at an instant of its run, rerun"),
         tries, lost, doubled, "history equal to an uninterrupted run"});
}

INSTANTIATE_TEST_SUITE_P(Engines, CrashOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// A power cut: at each sync of a posting run in turn, every write that no
// sync has yet covered is lost (flat files and keyed files alike) and the
// program stops there; the rerun still posts everything once.
TEST(Crash, PowerCutAtEverySyncOfAPostingRunLosesNothingOnRerun) {
    testing::install_fault_vfs();
    TempDir reference;
    testing::make_posting_fixture(reference);
    std::atomic<size_t> syncs = 0;
    auto counting =
        testing::scoped_hook(io::set_fault, [&](io::Op op, std::string_view, std::string_view) {
            if (op == io::Op::Sync || op == io::Op::DirSync) ++syncs;
            return 0;
        });
    ASSERT_TRUE(testing::post_without_terminal(reference));
    counting.end();
    auto want = testing::all_history(reference);
    ASSERT_GT(syncs, 3u);

    size_t lost = 0, doubled = 0, tries = 0;
    for (size_t cut_at = 1; cut_at <= syncs; ++cut_at) {
        TempDir dir;
        testing::make_posting_fixture(dir);
        bool cut = killed_in_child([&] {
            std::atomic<size_t> calls = 0;
            // The run commits its year files on threads side by side. The cut
            // holds this until the process dies, so no other thread writes
            // after the power went: its next write or sync waits here.
            std::mutex power;
            io::track_unsynced(true);
            io::set_fault([&](io::Op op, std::string_view, std::string_view) {
                std::lock_guard<std::mutex> on(power);
                if ((op == io::Op::Sync || op == io::Op::DirSync) && ++calls == cut_at) {
                    testing::power_cut();
                    ::raise(SIGKILL);
                }
                return 0;
            });
            testing::post_without_terminal(dir);
        });
        EXPECT_TRUE(cut) << "no cut at sync " << cut_at;
        rerun_and_compare(dir, want, "a cut at sync " + std::to_string(cut_at), lost, doubled);
        ++tries;
    }
    testing::note_fault_outcome(
        {"power cut at each sync of a posting run (unsynced writes lost), "
         "rerun",
         tries, lost, doubled, "history equal to an uninterrupted run"});
}

// A walkout of a charge and a payment whose amount (n.00) tells the
// walkouts apart.
std::string walkout_keys(int n) {
    return "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{TAB}{TAB}{TAB}{TAB}" + std::to_string(n) +
           ".00{F2}{F4}";
}

// After walkouts 11, 22 (killed) and 33: a posting run posts the payments
// of 11 and 33 once each, and none of the dead 22's; counts what is not so.
void post_and_count_payments(const TempDir& dir, size_t& lost, size_t& doubled) {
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
}

// How a walkout's append is cut short.
enum class Cut { BeforeAnyWrite, TornAppend, WholeAppendUnsynced };

TEST(Crash, AWalkoutKilledWhileAppendingLeavesWholeWalkoutsOnly) {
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
            post_and_count_payments(dir, lost, doubled);
            ++tries;
        }
    testing::note_fault_outcome(
        {"walkout killed while appending to the queue (before, torn, unsynced)", tries, lost,
         doubled, "queue holds whole walkouts; the killed one is dropped"});
}

// On a database a walkout killed inside its transaction, its first row
// sent and its second waiting at the server: the server undoes what the
// dead walkout began, and the queue holds whole walkouts only. The test's
// own trigger holds the second row: it tells the test through a FIFO that
// the row has arrived, then waits for a lock the test holds until the
// walkout is dead.
TEST(Crash, OnADatabaseAWalkoutKilledInsideItsTransactionQueuesNothing) {
    size_t rounds = testing::soak() ? 10 : 2, tries = 0, lost = 0, doubled = 0;
    for (size_t round = 0; round < rounds; ++round) {
        TempDir dir(testing::EngineKind::Database);
        testing::make_practice(dir);
        testing::set_queue(dir, transaction::empty_queue_record());
        testing::ProgramRun first(dir, walkout_keys(11));
        first.go(run_walkout);
        std::string queue_before = testing::queue_bytes(dir);
        // The server runs as another user: it opens the FIFO for writing.
        std::string fifo = dir.file("row-held");
        ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
        ASSERT_EQ(::chmod(fifo.c_str(), 0666), 0);
        const std::string lock = std::to_string(0x0b5e55 + round);
        std::string s = dir.schema()->name(), error;
        ASSERT_TRUE(testing::run_sql(
            "CREATE SEQUENCE " + s + ".held_count; CREATE FUNCTION " + s +
                ".hold_row() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF nextval('" + s +
                ".held_count') = 2 THEN EXECUTE format('COPY (SELECT 1) TO %L', '" + fifo +
                "'); PERFORM pg_advisory_xact_lock(" + lock + "); END IF; RETURN NULL; END $$; " +
                "CREATE TRIGGER hold_row AFTER INSERT ON " + s +
                ".\"ARTRANS.DAT\" FOR EACH ROW EXECUTE FUNCTION " + s + ".hold_row()",
            &error))
            << error;
        std::unique_ptr<PGconn, void (*)(PGconn*)> holder(
            PQconnectdb(testing::test_server().c_str()), PQfinish);
        PQclear(PQexec(holder.get(), ("SELECT pg_advisory_lock(" + lock + ")").c_str()));
        int held = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(held, 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::ProgramRun second(dir, walkout_keys(22));
            second.go(run_walkout);
            ::_exit(0);
        }
        // Bounded: a walkout that never sends its second row fails the test.
        pollfd p{held, POLLIN, 0};
        bool arrived = ::poll(&p, 1, 60000) == 1;
        ::close(held);
        EXPECT_TRUE(arrived) << "the walkout's second row never reached the server";
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        holder.reset();  // the lock goes: the dead walkout's transaction ends, undone
        ASSERT_TRUE(testing::run_sql("DROP TRIGGER hold_row ON " + s + ".\"ARTRANS.DAT\"", &error))
            << error;
        testing::ProgramRun third(dir, walkout_keys(33));
        third.go(run_walkout);
        std::string queue = testing::queue_bytes(dir);
        EXPECT_EQ(queue.substr(0, queue_before.size()), queue_before);
        EXPECT_EQ(queue.size(), queue_before.size() + 2 * 33);
        post_and_count_payments(dir, lost, doubled);
        ++tries;
    }
    testing::note_fault_outcome(
        {"on a database: walkout killed (SIGKILL) inside its transaction, "
         "a row sent",
         tries, lost, doubled, "queue holds whole walkouts; the killed one is dropped"});
}

}  // namespace
}  // namespace orv
