// The database engine under the faults a practice server meets: walkouts
// and history displays beside a posting run on other connections, the
// server crashing and restarting mid-run, a server that cannot be reached.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "history/history.h"
#include "posting/posting.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/engine_choice.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::TempDir;

std::vector<std::string> queue_of_accounts(int n, const std::string& date) {
    std::vector<std::string> q = {transaction::empty_queue_record()};
    for (int i = 0; i < n; ++i) {
        char acct[16], amount[16];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 5);
        std::snprintf(amount, sizeof amount, "%08d", 1000 + i);
        q.push_back(testing::queue_record(acct, date, '1', acct, "01110", amount));
    }
    return q;
}

std::string joined(const std::vector<std::string>& records) {
    std::string s;
    for (const std::string& r : records) s += r;
    return s;
}

TEST(Database, AWalkoutFinishingDuringAPostingRunNeitherWaitsNorIsLostNorDoubled) {
    TempDir dir(EngineKind::Database);
    testing::set_queue(dir, joined(queue_of_accounts(20, "920203")));
    auto workstation = dir.engine();  // another PC's connection
    std::string late =
        testing::queue_record("000300", "920204", '1', "000300", "01110", "00777700");
    int posted = 0;
    FileStatus appended = FileStatus::io_error("not tried");
    bool queued = false;
    auto checkpoint = testing::scoped_hook(set_posting_checkpoint, [&](PostingStep) {
        // Half-way through the run's one transaction; were the queue
        // locked, this would wait until the lock timeout and fail.
        if (++posted == 10) appended = workstation->append_queue({late}, io::LockWait(), queued);
    });
    bool ok = testing::post_without_terminal(dir);
    checkpoint.end();
    ASSERT_TRUE(ok);
    ASSERT_TRUE(appended.success()) << appended.describe();
    EXPECT_TRUE(queued);
    // The late walkout stays queued behind the empty-queue record ...
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record() + late);
    // ... and the next run posts it, once.
    ASSERT_TRUE(testing::post_without_terminal(dir));
    size_t late_seen = 0, all = 0;
    for (const std::string& r : testing::all_history(dir)) {
        std::string rec = r.substr(13);
        if (history::transaction_type.of(rec) != "1") continue;
        ++all;
        late_seen += history::amount.of(rec) == "00777700";
    }
    EXPECT_EQ(late_seen, 1u);
    EXPECT_EQ(all, 21u);
}

// A history display on another workstation reads during the run (seeing
// the history as it was before the run) and, waiting for a key with a page
// on screen, holds nothing the run needs.
TEST(Database, AHistoryDisplayNeverBlocksAPostingRun) {
    TempDir dir(EngineKind::Database), folder;
    testing::make_practice(dir);
    testing::set_queue(dir, joined(queue_of_accounts(3, "920203")));
    ASSERT_TRUE(testing::post_without_terminal(dir));
    testing::set_queue(
        dir,
        joined({transaction::empty_queue_record(),
                testing::queue_record("000123", "920204", '1', "000123", "01110", "00005000")}));
    // The display stops waiting for a key on the account's page of 92.
    testing::ProgramRun display(dir, "2{ENTER}123{ENTER}{TAB}92{ENTER}");
    display.go(run_history);
    ASSERT_TRUE(display.script_ended);
    ASSERT_NE(display.term.screen_text().find("BILLING NAME"), std::string::npos);
    int posted = 0;
    std::string seen_during;
    auto checkpoint = testing::scoped_hook(set_posting_checkpoint, [&](PostingStep) {
        if (++posted != 1) return;
        testing::ProgramRun reader(dir, "2{ENTER}123{ENTER}{TAB}92{ENTER}");
        reader.go(run_history);
        seen_during = reader.term.screen_text();
    });
    bool ok = testing::post_without_terminal(dir);
    checkpoint.end();
    ASSERT_TRUE(ok);
    EXPECT_NE(seen_during.find("BILLING NAME"), std::string::npos);
    EXPECT_EQ(seen_during.find("50.00"), std::string::npos);  // not the run's, yet
    testing::ProgramRun after(dir, "2{ENTER}123{ENTER}{TAB}92{ENTER}");
    after.go(run_history);
    EXPECT_NE(after.term.screen_text().find("50.00"), std::string::npos);
}

// The server crashes (stopped at once, as a power cut would) at instants
// over a posting run and starts again; the run reports naming the database,
// and the rerun leaves the history equal to that of an uninterrupted run.
TEST(Database, ServerRestartedMidRunThenRerunEqualsAnUninterruptedRun) {
    auto queue = joined(queue_of_accounts(30, "920203")) +
                 joined(queue_of_accounts(10, "911230")).substr(transaction::kLength);
    testing::PrivateServer server;
    TempDir reference(server.practice("reference"));
    testing::set_queue(reference, queue);
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);
    size_t tries = 0, lost = 0, doubled = 0;
    for (int restart_at : {0, 12, 39}) {
        TempDir dir(server.practice("restart_" + std::to_string(restart_at)));
        testing::set_queue(dir, queue);
        int posted = 0;
        auto checkpoint = testing::scoped_hook(set_posting_checkpoint, [&](PostingStep) {
            if (posted++ == restart_at) server.restart();
        });
        std::string last_words;
        bool ok = testing::post_without_terminal(dir, nullptr, PostingMethod::TakenFromAccountKeys,
                                                 &last_words);
        checkpoint.end();
        EXPECT_FALSE(ok) << restart_at;
        EXPECT_NE(last_words.find("dbname=orvantic"), std::string::npos) << last_words;
        // The server library's own words, tabs and all, read as one line.
        EXPECT_EQ(last_words.find('\t'), std::string::npos) << last_words;
        EXPECT_EQ(testing::queue_bytes(dir), queue) << "the queue as it was, " << restart_at;
        ASSERT_TRUE(testing::post_without_terminal(dir)) << restart_at;
        auto got = testing::all_history(dir);
        EXPECT_EQ(got, want) << restart_at;
        auto [l, d] = testing::lost_and_doubled(want, got);
        lost += l;
        doubled += d;
        ++tries;
    }
    // A queue long enough that the run's writes are streaming when the
    // server goes.
    std::vector<std::string> big = {transaction::empty_queue_record()};
    for (int i = 0; i < 6000; ++i) {
        char acct[16], amount[16];
        std::snprintf(acct, sizeof acct, "%06d", 1000 + i % 600);
        std::snprintf(amount, sizeof amount, "%08d", 100 + i);
        big.push_back(testing::queue_record(acct, "920205", '1', acct, "01110", amount));
    }
    TempDir big_reference(server.practice("big_reference"));
    testing::set_queue(big_reference, joined(big));
    ASSERT_TRUE(testing::post_without_terminal(big_reference));
    auto big_want = testing::all_history(big_reference);
    TempDir dir(server.practice("restart_streaming"));
    testing::set_queue(dir, joined(big));
    int posted = 0;
    auto checkpoint = testing::scoped_hook(set_posting_checkpoint, [&](PostingStep) {
        if (posted++ == 5000) server.restart();
    });
    bool ok = testing::post_without_terminal(dir);
    checkpoint.end();
    EXPECT_FALSE(ok);
    EXPECT_EQ(testing::queue_bytes(dir), joined(big));
    ASSERT_TRUE(testing::post_without_terminal(dir));
    auto got = testing::all_history(dir);
    EXPECT_EQ(got, big_want);
    auto [l, d] = testing::lost_and_doubled(big_want, got);
    lost += l;
    doubled += d;
    ++tries;
    testing::note_fault_outcome({"on a database: the server crashed and restarted mid posting run",
                                 tries, lost, doubled,
                                 "run reported naming the database; rerun posts everything once"});
}

// A login that may read the practice but not add to its queue: the
// walkout prints, then says plainly that the visit was not queued, and the
// queue is as it was.
// A posting run's writes into a year it makes go to the server by a COPY
// left open as the run goes. Everything else the run does on its
// connection meanwhile (a note, a read of a key the COPY carried, a read
// of many ranges) must first end that COPY, and a key the run writes twice
// must undo the run, not lose the records the COPY carried.
TEST(Database, APostingRunsStreamedWritesMeetItsOwnNotesAndReads) {
    // The COPY takes the records 4096 at a time: the note comes right after
    // it took the last of them, when nothing is left waiting to be sent.
    constexpr int kRecords = 2 * 8192;
    auto key_of = [](int i) { return std::to_string(100000 + i) + "930101101"; };
    auto write = [&](IndexedFile& file, int i) {
        file.record() = key_of(i);
        file.record().resize(history::kLength, ' ');
        return file.write_record();
    };
    for (bool twice : {false, true}) {
        SCOPED_TRACE(twice ? "a key written twice" : "every key once");
        TempDir dir(EngineKind::Database);
        testing::set_queue(dir, transaction::empty_queue_record());
        auto engine = dir.engine();
        FileStatus st;
        auto work = engine->begin_posting(st);
        ASSERT_TRUE(work) << st.describe();
        auto taken = work->take(st);
        ASSERT_TRUE(taken) << st.describe();
        bool history_kept = false;
        IndexedFile file = history_file(*engine, "HISTRY93.DAT");
        ASSERT_TRUE(file.open_new().done()) << file.status().describe();
        ASSERT_TRUE(file.begin_unit().success());
        for (int i = 0; i < kRecords / 2; ++i) ASSERT_TRUE(write(file, i).success()) << i;
        ASSERT_TRUE(file.set_note("halfway", "yes").success());
        file.set_key(key_of(10));
        ASSERT_TRUE(file.read_key().success());  // carried by the COPY the note ended
        for (int i = kRecords / 2; i < kRecords; ++i) ASSERT_TRUE(write(file, i).success()) << i;
        if (twice) {
            ASSERT_TRUE(write(file, 20).success());  // no longer held here to be seen
        }
        std::vector<std::string> keys;
        st = file.each_key_in_ranges({{key_of(kRecords / 2 - 2), key_of(kRecords / 2 + 1)},
                                      {key_of(kRecords - 1), key_of(kRecords - 1)}},
                                     [&](std::string_view k) { keys.emplace_back(k); });
        if (twice) {
            // The read ends the COPY, which meets the key again: the run's
            // unit is undone and says so.
            EXPECT_FALSE(st.success() && file.commit_unit().success() &&
                         work->finish({transaction::empty_queue_record()}, history_kept).success());
            work->abandon();
            EXPECT_FALSE(dir.engine()->exists("HISTRY93.DAT"));
            continue;
        }
        ASSERT_TRUE(st.success()) << st.describe();
        EXPECT_EQ(keys, (std::vector<std::string>{key_of(kRecords / 2 - 2),
                                                  key_of(kRecords / 2 - 1), key_of(kRecords / 2),
                                                  key_of(kRecords / 2 + 1), key_of(kRecords - 1)}));
        ASSERT_TRUE(file.commit_unit().success());
        ASSERT_TRUE(work->finish({transaction::empty_queue_record()}, history_kept).success());
        std::vector<std::string> dumped = testing::dump(dir, "HISTRY93.DAT");
        ASSERT_EQ(dumped.size(), static_cast<size_t>(kRecords));
        for (int i : {0, kRecords / 2, kRecords - 1})
            EXPECT_EQ(dumped[static_cast<size_t>(i)].substr(0, 15), key_of(i));
        auto reader = dir.engine();
        IndexedFile again = history_file(*reader, "HISTRY93.DAT");
        ASSERT_TRUE(again.open_input().success());
        std::string note;
        EXPECT_TRUE(again.get_note("halfway", note).success());
        EXPECT_EQ(note, "yes");
    }
}

TEST(Database, AWalkoutThatCannotQueueSaysItWasNotQueued) {
    TempDir dir(EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    std::string reader = "reader_" + std::to_string(::getpid());
    std::string schema = dir.schema()->name();
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + reader + " LOGIN; GRANT USAGE ON SCHEMA " +
                                 schema + " TO " + reader + "; GRANT SELECT ON ALL TABLES IN " +
                                 "SCHEMA " + schema + " TO " + reader));
    {
        TempDir desk(dir.schema()->setting_as(reader));
        // A role that may only read keeps no copy either: said, and a key
        // goes on to the queue.
        testing::ProgramRun run(desk, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
        run.go(run_walkout);
        EXPECT_NE(run.printed().find("PROPHYLAXIS - ADULT"), std::string::npos);
        EXPECT_NE(run.term.transcript().find("NO COPY OF THE STATEMENT WAS KEPT"),
                  std::string::npos);
        EXPECT_NE(run.term.transcript().find("WERE NOT QUEUED"), std::string::npos)
            << run.term.screen_text();
    }
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record());
    testing::run_sql("DROP OWNED BY " + reader + "; DROP ROLE " + reader);
}

TEST(Database, AServerThatCannotBeReachedIsNamedWithoutItsPassword) {
    TempDir dir;
    std::string setting =
        "host=" + dir.path() + " dbname=smithdental user=frontdesk password=s3cret-Word";
    FileStatus st;
    auto engine = engine_from_setting(dir.path(), setting.c_str(), st);
    EXPECT_EQ(engine, nullptr);
    EXPECT_TRUE(st.error());
    EXPECT_NE(st.describe().find("dbname=smithdental"), std::string::npos) << st.describe();
    EXPECT_NE(st.describe().find("host=" + dir.path()), std::string::npos) << st.describe();
    EXPECT_EQ(st.describe().find("s3cret"), std::string::npos) << st.describe();
}

}  // namespace
}  // namespace orv
