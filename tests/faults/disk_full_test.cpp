// A practice on a small file system that fills up (a size-limited tmpfs,
// mounted when the test runs as root): the posting run stops with its
// history report and changes nothing, a rerun after space is freed posts
// everything once; a walkout whose append does not fit is told so and the
// queue stays whole. The same faults, and a failing disk's, injected at
// the Nth write, sync, rename or folder sync (flat files through the I/O
// layer, keyed files through a VFS), run for every user. On a database,
// the server refusing a row, a commit or the connection part-way.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

class SmallDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
        std::string opts = "size=" + std::to_string(kBytes);
        if (::mount("tmpfs", mount_.path().c_str(), "tmpfs", 0, opts.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not run";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mount_.path().c_str(), MNT_DETACH);
    }
    // Fills the file system up to about `leave` bytes with a file that
    // can be removed to free the space again.
    void fill_leaving(size_t leave) {
        std::ofstream filler(mount_.file("filler"), std::ios::binary);
        std::string block(4096, 'f');
        for (;;) {
            auto free = std::filesystem::space(mount_.path()).available;
            if (leave > 0 && free <= leave + block.size()) break;
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
            if (!filler) break;  // full
        }
    }
    static constexpr size_t kBytes = 3 << 20;
    TempDir mount_;
    bool mounted_ = false;
};

std::string big_queue() {
    std::string q = transaction::empty_queue_record();
    for (int i = 0; i < 6000; ++i) {
        char acct[24], amount[24];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 500);
        std::snprintf(amount, sizeof amount, "%08d", i);
        q += testing::queue_record(acct, "260301", '1', acct, "01110", amount);
    }
    return q;
}

// A posting run without a terminal, and all it said: its last words and
// what it wrote to standard error.
bool post_reporting(const TempDir& dir, PostingSummary& summary, std::string& reported) {
    std::string last_words;
    ::testing::internal::CaptureStderr();
    bool ok = testing::post_without_terminal(dir, &summary, PostingMethod::TakenFromAccountKeys,
                                             &last_words);
    reported = last_words + ::testing::internal::GetCapturedStderr();
    return ok;
}

TEST_F(SmallDisk, PostingStopsCleanlyAndARerunAfterFreeingSpacePostsOnce) {
    TempDir reference;
    EXPECT_TRUE(io::replace_file(reference.file("ARTRANS.DAT"), big_queue()).success());
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);

    EXPECT_TRUE(io::replace_file(mount_.file("ARTRANS.DAT"), big_queue()).success());
    testing::load(mount_, "HISTRY26.DAT",
                  {history::header_record("000100"), history::trailer_record("000100")});
    auto history_before = testing::all_history(mount_);
    fill_leaving(256 << 10);
    std::string last_words;
    EXPECT_FALSE(testing::post_without_terminal(mount_, nullptr,
                                                PostingMethod::TakenFromAccountKeys, &last_words));
    EXPECT_NE(last_words.find("ERROR IN HISTORY MASTER FILE"), std::string::npos) << last_words;
    EXPECT_EQ(testing::read_bytes(mount_.file("ARTRANS.DAT")), big_queue());
    EXPECT_EQ(testing::all_history(mount_), history_before);

    std::filesystem::remove(mount_.file("filler"));
    ASSERT_TRUE(testing::post_without_terminal(mount_));
    auto got = testing::all_history(mount_);
    // The pre-loaded header and trailer of 000100 are the reference's too.
    EXPECT_EQ(got, want);
    testing::note_fault_outcome({"disk full during a posting run, rerun after freeing space", 1,
                                 got == want ? 0u : 1u, 0,
                                 "history error report; queue and history as before"});
}

TEST_F(SmallDisk, AWalkoutWhoseAppendDoesNotFitIsToldAndTheQueueStaysWhole) {
    testing::make_practice(mount_);
    std::string queue = testing::read_bytes(mount_.file("ARTRANS.DAT"));
    fill_leaving(0);
    testing::ProgramRun run(mount_, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
    run.go(run_walkout);
    EXPECT_NE(run.term.transcript().find("FILE ERROR ON ARTRANS.DAT, STATUS 3"), std::string::npos)
        << run.term.transcript();
    EXPECT_EQ(testing::read_bytes(mount_.file("ARTRANS.DAT")), queue);
    EXPECT_FALSE(std::filesystem::exists(mount_.file("ARTRANS.DAT.append")));
    testing::note_fault_outcome(
        {"disk full during a walkout's append", 1, 0, 0, "file error report; queue unchanged"});
}

// One injected failure: the nth call of op on a path holding `on`.
struct Injected {
    const char* what;
    io::Op op;
    const char* on;
    size_t nth;
    int err;
};

io::Fault fail_nth(const Injected& f, std::atomic<size_t>& calls) {
    return [&f, &calls](io::Op op, std::string_view path, std::string_view) {
        if (op != f.op || path.find(f.on) == std::string_view::npos) return 0;
        return ++calls == f.nth ? f.err : 0;
    };
}

const Injected kPostingFaults[] = {
    {"a history file's write fails (disk full), early", io::Op::Write, "HISTRY", 1, ENOSPC},
    {"a history file's write fails (disk full), late", io::Op::Write, "HISTRY", 12, ENOSPC},
    {"a history journal's write fails (disk full)", io::Op::Write, "-journal", 1, ENOSPC},
    {"a history file's sync fails (I/O error)", io::Op::Sync, "HISTRY", 1, EIO},
    {"a history file's last sync fails (I/O error)", io::Op::Sync, "HISTRY", 4, EIO},
    {"the new queue's write fails (disk full)", io::Op::Write, "ARTRANS.DAT.new", 1, ENOSPC},
    {"the new queue's sync fails", io::Op::Sync, "ARTRANS.DAT.new", 1, EIO},
    {"the new queue's rename fails", io::Op::Rename, "ARTRANS.DAT", 1, EIO},
    {"the folder's sync after the new queue fails", io::Op::DirSync, "", 1, EIO},
};

// Twice: a run that could not replace the queue leaves it to the next,
// which must pass over exactly what was posted and try the kept-back
// records again, as must the one after it. Counts what the second leaves
// lost or doubled.
void rerun_twice(const TempDir& dir, const std::vector<std::string>& want, const char* what,
                 size_t& lost, size_t& doubled) {
    for (int rerun = 1; rerun <= 2; ++rerun) {
        ASSERT_TRUE(testing::post_without_terminal(dir)) << "rerun after: " << what;
        auto got = testing::all_history(dir);
        auto [l, d] = testing::lost_and_doubled(want, got);
        EXPECT_EQ(got, want) << what << ", rerun " << rerun;
        std::string queue = testing::queue_bytes(dir);
        EXPECT_EQ(queue, testing::kept_back_queue()) << what << ", rerun " << rerun;
        if (rerun == 2) lost += l + (queue == testing::kept_back_queue() ? 0 : 2), doubled += d;
    }
}

TEST(InjectedFaults, APostingRunThatFailsAnywhereIsRerunToPostEverythingOnce) {
    testing::install_fault_vfs();
    TempDir reference;
    testing::make_posting_fixture(reference);
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);
    size_t tries = 0, lost = 0, doubled = 0, unsaid = 0;
    for (const Injected& f : kPostingFaults) {
        TempDir dir;
        testing::make_posting_fixture(dir);
        auto history_before = testing::all_history(dir);
        std::string queue_before = testing::read_bytes(dir.file("ARTRANS.DAT"));
        std::atomic<size_t> calls = 0;
        auto fault = testing::scoped_hook(io::set_fault, fail_nth(f, calls));
        PostingSummary summary;
        std::string reported;
        bool ok = post_reporting(dir, summary, reported);
        fault.end();
        EXPECT_GE(calls, f.nth) << f.what << ": the fault was never reached";
        // Ended by its report, or counted as reported (which makes a run
        // from cron exit 1): never a failure that passes for success.
        EXPECT_TRUE(!ok || summary.reported > 0) << f.what;
        // Told, whatever the step: never a run that says nothing.
        bool said = reported.find("ERROR") != std::string::npos;
        EXPECT_TRUE(said) << f.what << ": " << reported;
        unsaid += !said;
        if (!ok) {
            // Stopped before its commit: nothing changed.
            bool committed = testing::all_history(dir) != history_before;
            if (!committed) {
                EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue_before) << f.what;
            }
        }
        rerun_twice(dir, want, f.what, lost, doubled);
        ++tries;
    }
    testing::note_fault_outcome(
        {"a posting run's Nth write, sync, rename or folder sync failing (any user), rerun", tries,
         lost, doubled,
         unsaid ? "a failure the run did not report" : "reported; the rerun posts each once"});
}

// And whether the walkout's records are in the queue after it: once they
// are written and synced, a failing folder sync leaves them queued.
struct WalkoutFault {
    Injected fault;
    bool queued;
};
const WalkoutFault kWalkoutFaults[] = {
    {{"the queue's write fails (disk full)", io::Op::Write, "ARTRANS.DAT", 1, ENOSPC}, false},
    {{"the append note's write fails (disk full)", io::Op::Write, "ARTRANS.DAT.append", 1, ENOSPC},
     false},
    {{"the queue's sync fails (I/O error)", io::Op::Sync, "ARTRANS.DAT", 2, EIO}, false},
    // The statement's kept copy takes the first two folder syncs (its
    // folder made, the copy linked in).
    {{"the folder's sync for the append note fails", io::Op::DirSync, "", 3, EIO}, false},
    {{"the folder's sync after the records fails", io::Op::DirSync, "", 4, EIO}, true},
};

TEST(InjectedFaults, AWalkoutWhoseAppendFailsIsToldAndTheQueueStaysWhole) {
    size_t tries = 0;
    size_t lost = 0, doubled = 0;
    for (const WalkoutFault& w : kWalkoutFaults) {
        const Injected& f = w.fault;
        TempDir dir;
        testing::make_practice(dir);
        std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
        std::atomic<size_t> calls = 0;
        auto fault = testing::scoped_hook(io::set_fault, fail_nth(f, calls));
        testing::ProgramRun run(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
        run.go(run_walkout);
        fault.end();
        EXPECT_GE(calls, f.nth) << f.what << ": the fault was never reached";
        // Lines joined: the report wraps over several.
        std::string shown = run.term.transcript();
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        EXPECT_NE(shown.find("FILE ERROR ON ARTRANS.DAT, STATUS 3"), std::string::npos) << f.what;
        // The report says what the queue holds, and the queue holds it.
        const char* told = w.queued ? "THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER"
                                    : "THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE";
        EXPECT_NE(shown.find(told), std::string::npos) << f.what << ": " << shown;
        std::string after = testing::read_bytes(dir.file("ARTRANS.DAT"));
        if (w.queued) {
            EXPECT_EQ(after.size(), queue.size() + transaction::kLength) << f.what;
            EXPECT_EQ(after.substr(0, queue.size()), queue) << f.what;
            lost += after.size() != queue.size() + transaction::kLength;
        } else {
            EXPECT_EQ(after, queue) << f.what;
            doubled += after != queue;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("ARTRANS.DAT.append"))) << f.what;
        ++tries;
    }
    testing::note_fault_outcome(
        {"a walkout's append failing at its write, sync or folder sync (any user)", tries, lost,
         doubled, "file error report saying whether queued; the queue holds what it says"});
}

// The database's counterparts: no file of the practice is written on the
// workstation, so the faults are the server's. A row trigger of the test's
// own refuses the Nth row put into a table as a full disk would (SQLSTATE
// 53100), or, deferred, refuses it at the commit, as a failing last sync
// does; or the server ends the connection inside the transaction.
enum class ServerRefuses { Row, Commit, Connection };
struct ServerFault {
    const char* what;
    const char* table;
    int nth;
    ServerRefuses how;
};

void install_server_fault(const TempDir& dir, const ServerFault& f) {
    std::string s = dir.schema()->name();
    std::string act =
        f.how == ServerRefuses::Connection
            ? "PERFORM pg_terminate_backend(pg_backend_pid());"
            : "RAISE EXCEPTION 'could not extend file: No space left on device' USING ERRCODE "
              "= '53100';";
    std::string sql = "CREATE SEQUENCE " + s + ".orv_fault_count; CREATE FUNCTION " + s +
                      ".orv_fault() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN IF nextval('" + s +
                      ".orv_fault_count') = " + std::to_string(f.nth) + " THEN " + act +
                      " END IF; RETURN NULL; END $$; CREATE " +
                      (f.how == ServerRefuses::Commit ? "CONSTRAINT " : "") +
                      "TRIGGER orv_fault AFTER INSERT ON " + s + ".\"" + f.table + "\" " +
                      (f.how == ServerRefuses::Commit ? "DEFERRABLE INITIALLY DEFERRED " : "") +
                      "FOR EACH ROW EXECUTE FUNCTION " + s + ".orv_fault()";
    std::string error;
    ASSERT_TRUE(testing::run_sql(sql, &error)) << error;
}

void remove_server_fault(const TempDir& dir, const ServerFault& f) {
    std::string error;
    ASSERT_TRUE(testing::run_sql(
        "DROP TRIGGER orv_fault ON " + dir.schema()->name() + ".\"" + f.table + "\"", &error))
        << error;
}

const ServerFault kServerPostingFaults[] = {
    {"a history file's first row refused (disk full)", "HISTRY25.DAT", 1, ServerRefuses::Row},
    {"a history file's 30th row refused (disk full)", "HISTRY25.DAT", 30, ServerRefuses::Row},
    {"a history file's rows refused at the commit", "HISTRY25.DAT", 1, ServerRefuses::Commit},
    {"the queue's head refused as it is put back", "ARTRANS.DAT", 1, ServerRefuses::Row},
    {"the connection ended inside the run", "HISTRY25.DAT", 10, ServerRefuses::Connection},
    {"the journal's block refused", "orv_journal", 1, ServerRefuses::Row},
};

TEST(ServerFaults, APostingRunTheServerRefusesAnywhereIsRerunToPostEverythingOnce) {
    TempDir reference(testing::EngineKind::Database);
    testing::make_posting_fixture(reference);
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);
    size_t tries = 0, lost = 0, doubled = 0, unsaid = 0;
    for (const ServerFault& f : kServerPostingFaults) {
        TempDir dir(testing::EngineKind::Database);
        testing::make_posting_fixture(dir);
        auto history_before = testing::all_history(dir);
        std::string queue_before = testing::queue_bytes(dir);
        install_server_fault(dir, f);
        PostingSummary summary;
        std::string reported;
        bool ok = post_reporting(dir, summary, reported);
        remove_server_fault(dir, f);
        // A run from cron exits 1 for each: a journal not kept too.
        EXPECT_TRUE(!ok || summary.reported > 0 || !summary.journal_kept) << f.what;
        bool said = reported.find("ERROR") != std::string::npos;
        EXPECT_TRUE(said) << f.what << ": " << reported;
        unsaid += !said;
        // One transaction: refused before its commit, nothing changed.
        if (!ok) {
            EXPECT_EQ(testing::all_history(dir), history_before) << f.what;
            EXPECT_EQ(testing::queue_bytes(dir), queue_before) << f.what;
        }
        rerun_twice(dir, want, f.what, lost, doubled);
        ++tries;
    }
    testing::note_fault_outcome(
        {"on a database: a posting run's Nth row, its commit or its connection refused by the "
         "server, rerun",
         tries, lost, doubled,
         unsaid ? "a failure the run did not report" : "reported; the rerun posts each once"});
}

// A walkout of a charge and a payment (two rows) whose rows the server
// refuses: told, and the queue holds all of them or none, as it says.
const ServerFault kServerWalkoutFaults[] = {
    {"the queue's second row refused (disk full)", "ARTRANS.DAT", 2, ServerRefuses::Row},
    {"the queue's rows refused at the commit", "ARTRANS.DAT", 1, ServerRefuses::Commit},
    {"the connection ended after the first row", "ARTRANS.DAT", 2, ServerRefuses::Connection},
};

TEST(ServerFaults, AWalkoutWhoseRowsTheServerRefusesIsToldAndQueuesNothing) {
    size_t tries = 0, lost = 0, doubled = 0;
    for (const ServerFault& f : kServerWalkoutFaults) {
        TempDir dir(testing::EngineKind::Database);
        testing::make_practice(dir);
        testing::set_queue(dir, transaction::empty_queue_record());
        std::string queue = testing::queue_bytes(dir);
        install_server_fault(dir, f);
        testing::ProgramRun run(dir,
                                "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{TAB}{TAB}{TAB}{TAB}"
                                "11.00{F2}{F4}{ENTER}");
        run.go(run_walkout);
        remove_server_fault(dir, f);
        std::string shown = run.term.transcript();
        std::replace(shown.begin(), shown.end(), '\n', ' ');
        EXPECT_NE(shown.find("FILE ERROR ON ARTRANS.DAT, STATUS 3"), std::string::npos)
            << f.what << ": " << shown;
        EXPECT_NE(shown.find("THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE"),
                  std::string::npos)
            << f.what << ": " << shown;
        std::string after = testing::queue_bytes(dir);
        EXPECT_EQ(after, queue) << f.what;
        doubled += after != queue;
        // The next walkout, with the server sound again, is queued whole.
        testing::ProgramRun next(dir,
                                 "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{TAB}{TAB}{TAB}"
                                 "{TAB}33.00{F2}{F4}{ENTER}");
        next.go(run_walkout);
        EXPECT_EQ(testing::queue_bytes(dir).size(), queue.size() + 2 * transaction::kLength)
            << f.what;
        lost += testing::queue_bytes(dir).size() != queue.size() + 2 * transaction::kLength;
        ++tries;
    }
    testing::note_fault_outcome(
        {"on a database: a walkout's rows, its commit or its connection refused by the server",
         tries, lost, doubled, "file error report saying not queued; the queue holds none"});
}

}  // namespace
}  // namespace orv
