// POSTING.LOG: the block of a run with a kept-back record and two years,
// against its golden file; the control check that fails; the seals a run
// leaves and the one a file made before seals gets.
#include "posting/journal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "posting/history_seal.h"
#include "posting/posting.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tests/support/kill_points.h"
#include "tests/support/scoped_hook.h"

namespace orv {
namespace {

using testing::TempDir;

// The queue of the golden run: the empty-queue record, a charge for 1991,
// a charge on a date whose 100 sequence numbers are all taken (kept
// back), a payment and an adjustment for 1992.
void make_two_year_queue(const TempDir& dir) {
    std::vector<std::string> full_day = {history::header_record("000123")};
    for (int i = 1; i <= 100; ++i) {
        char seq[3];
        std::snprintf(seq, sizeof seq, "%02d", i % 100);
        std::string r = "0001239201051" + std::string(seq) + "000123" + "01110" + "00009000" + " ";
        r.resize(history::kLength, ' ');
        full_day.push_back(r);
    }
    full_day.push_back(history::trailer_record("000123"));
    std::sort(full_day.begin(), full_day.end());
    testing::load(dir, "HISTRY92.DAT", full_day);
    EXPECT_TRUE(
        io::replace_file(
            dir.file("ARTRANS.DAT"),
            transaction::empty_queue_record() +
                testing::queue_record("000123", "911230", '1', "000124", "01110", "00009000") +
                testing::queue_record("000123", "920105", '1', "000123", "01110", "00009000") +
                testing::queue_record("000123", "920106", '2', "000123", "     ", "00004000") +
                testing::queue_record("000130", "920106", '3', "000130", "     ", "0000050p"))
            .success());
}

bool post_at(const TempDir& dir, const std::string& date, const std::string& time,
             PostingSummary& s) {
    VirtualTerminal term;
    term.set_interactive(false);
    ManualClock clock(date, time, 1992);
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    rt.user = "frontdesk";
    bool ok = post_queue(rt, s);
    if (!ok) std::fprintf(stderr, "the run ended: %s\n", rt.last_words.c_str());
    return ok;
}

TEST(Journal, RunWithAKeptBackRecordAndTwoYearsMatchesItsGoldenFile) {
    TempDir dir;
    make_two_year_queue(dir);
    PostingSummary s;
    ASSERT_TRUE(post_at(dir, "920107", "17453012", s));
    EXPECT_TRUE(s.journal_kept);
    EXPECT_EQ(s.left_queued, 1u);
    std::string first = testing::read_bytes(dir.file("POSTING.LOG"));
    EXPECT_EQ(first, testing::golden("posting_journal.log", first));
    // A second run appends its own block after the first.
    PostingSummary again;
    ASSERT_TRUE(post_at(dir, "920108", "08000000", again));
    std::string log = testing::read_bytes(dir.file("POSTING.LOG"));
    EXPECT_EQ(log.rfind(first, 0), 0u);
    EXPECT_NE(log.find("1992-01-08 08:00:00  posting run by frontdesk\n"), std::string::npos);
}

// The seals' bytes do not move from one build to the next: a batch of
// several digest chunks (10,000 records and the headers and trailers of
// 500 accounts) and a second batch chained to it carry the chains a build
// of the earlier format wrote for the same queues at the same times.
TEST(Seal, ABatchOfManyChunksKeepsTheChainsOfTheFormatOnFile) {
    TempDir dir;
    auto queue = [](int salt) {
        std::string q = transaction::empty_queue_record();
        for (int i = 0; i < 10'000; ++i) {
            char account[8], date[8], amount[12];
            std::snprintf(account, sizeof account, "%06d", 100 + (i * 7 + salt) % 500);
            std::snprintf(date, sizeof date, "92%02d%02d", 1 + i % 12, 1 + (i + salt) % 28);
            std::snprintf(amount, sizeof amount, "%08d", 500 + i);
            q += testing::queue_record(account, date, i % 3 ? '1' : '2', account,
                                       i % 3 ? "01110" : "     ", amount);
        }
        return q;
    };
    ASSERT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue(0)).success());
    PostingSummary first, second;
    ASSERT_TRUE(post_at(dir, "920107", "17453012", first));
    ASSERT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue(3)).success());
    ASSERT_TRUE(post_at(dir, "920108", "08000000", second));
    JournalSeals seals = journal_seals(testing::read_bytes(dir.file("POSTING.LOG")), "POSTING.LOG");
    EXPECT_EQ(seals.chains["HISTRY92.DAT"],
              (std::map<long, std::string>{
                  {1, "b4dd48d014e0b6744f1dbf0dd364e4aaa18d16d8edfaa37e8fa30304de5efcd2"},
                  {2, "80aeee597aec1da251418d1f8367cb74fdb0784ff53db13558159b76937dc803"}}));
    EXPECT_EQ(testing::seal_problems(dir), std::vector<std::string>{});
}

// A record the run passes over (account or date 000000 or 999999) is not
// posted and leaves with the queue: the journal names it, money and all;
// the empty-queue record itself is not named.
TEST(Journal, ARecordPassedOverIsNamedWithItsMoney) {
    TempDir dir;
    EXPECT_TRUE(
        io::replace_file(
            dir.file("ARTRANS.DAT"),
            transaction::empty_queue_record() +
                testing::queue_record("999999", "920105", '1', "000123", "01110", "00009000") +
                testing::queue_record("000123", "920105", '2', "000123", "     ", "00004000"))
            .success());
    PostingSummary s;
    ASSERT_TRUE(post_at(dir, "920107", "17453012", s));
    std::string log = testing::read_bytes(dir.file("POSTING.LOG"));
    EXPECT_NE(log.find("  ARTRANS.DAT: 3 records, 2 passed over"), std::string::npos) << log;
    EXPECT_NE(log.find("    passed over: account 999999  1/05/92 charge 01110 90.00\n"
                       "      an account or date of 000000 or 999999 is never posted; it went "
                       "with the queue\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("passed over: account 000000"), std::string::npos) << log;
    EXPECT_NE(log.find("balanced"), std::string::npos) << log;
}

TEST(Journal, TheControlCheckNamesEveryTypeThatDoesNotBalance) {
    PostingJournal j;
    j.when = "1992-01-07 17:45:30";
    j.user = "frontdesk";
    j.queue_records = 3;
    j.queue.add("1", "00009000");
    j.queue.add("1", "00001000");
    j.queue.add("2", "00004000");
    JournalYear y;
    y.file = "HISTRY92.DAT";
    y.posted.add("1", "00009000");
    y.posted.add("2", "00004000");
    j.years.push_back(y);
    std::string mismatch;
    EXPECT_FALSE(control_check(j, mismatch));
    EXPECT_EQ(mismatch, "charges: queue 2 100.00, posted and kept back 1 90.00");
    std::string block = journal_block(j);
    EXPECT_NE(block.find("  CONTROL CHECK FAILED: charges: queue 2 100.00, posted and kept back 1 "
                         "90.00; nothing was posted and ARTRANS.DAT is as it was\n"),
              std::string::npos)
        << block;
    // Balanced once the missing charge is kept back; a cent off is not.
    j.kept_back.add("1", "00001000");
    EXPECT_TRUE(control_check(j, mismatch)) << mismatch;
    j.kept_back = TypeTotals();
    j.kept_back.add("1", "00000999");
    EXPECT_FALSE(control_check(j, mismatch));
    // Records passed over are counted on both sides too.
    j.kept_back = TypeTotals();
    j.kept_back.add("1", "00001000");
    j.queue_passed_over = 1;
    EXPECT_FALSE(control_check(j, mismatch));
    EXPECT_EQ(mismatch, "passed over: queue 1, sorted 0");
}

// A sort that loses a record or changes an amount: the control check
// catches it before anything commits, the run posts nothing, leaves the
// queue as it was, says so in the journal and exits non-zero.
TEST(Journal, AFailedControlCheckPostsNothingAndExitsNonZero) {
    struct Case {
        const char* fault;
        std::function<bool(std::string&)> sort;
        const char* says;
    } cases[] = {
        {"a record lost", [](std::string& r) { return transaction::transaction_type.of(r) != "2"; },
         "CONTROL CHECK FAILED: payments: queue 1 40.00, posted and kept back 0 0.00"},
        {"an amount changed",
         [](std::string& r) {
             if (transaction::transaction_type.of(r) == "3") transaction::amount.put(r, "0000060p");
             return true;
         },
         "CONTROL CHECK FAILED: adjustments: queue 1 -5.00, posted and kept back 1 -6.00"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        make_two_year_queue(dir);
        std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
        std::string before92 = testing::read_bytes(dir.file("HISTRY92.DAT"));
        auto fault = testing::scoped_hook(set_sorted_record_fault, c.sort);
        VirtualTerminal term;
        term.set_interactive(false);
        ManualClock clock("920107", "17453012", 1992);
        PrintDevice printer(dir.file("LPT1.PRN"));
        Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
        int code = 0;
        try {
            code = run_posting(rt);
        } catch (const RunEnd& end) {
            code = end.code;
        }
        fault.end();
        EXPECT_NE(code, 0) << c.fault;
        EXPECT_NE(rt.last_words.find(c.says), std::string::npos)
            << c.fault << ": " << rt.last_words;
        std::string log = testing::read_bytes(dir.file("POSTING.LOG"));
        EXPECT_NE(log.find(std::string("  ") + c.says), std::string::npos) << log;
        EXPECT_EQ(log.find("sealed"), std::string::npos) << log;
        EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue) << c.fault;
        EXPECT_FALSE(std::filesystem::exists(dir.file("HISTRY91.DAT"))) << c.fault;
        EXPECT_EQ(testing::read_bytes(dir.file("HISTRY92.DAT")), before92) << c.fault;
    }
}

TEST(Journal, ARunThatEndsInAReportSaysSoAndLeavesTheQueue) {
    TempDir dir;
    std::string queue =
        testing::queue_record("000123", "920105", '1', "000123", "01110", "00009000");
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    // A year file that is not a history file: the run reports and posts nothing.
    EXPECT_TRUE(io::replace_file(dir.file("HISTRY92.DAT"), "not a database").success());
    PostingSummary s;
    EXPECT_FALSE(post_at(dir, "920107", "17453012", s));
    std::string log = testing::read_bytes(dir.file("POSTING.LOG"));
    EXPECT_NE(log.find("  THE RUN ENDED IN A REPORT: ERROR IN HISTORY MASTER FILE"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("control check"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue);
}

// A journal that cannot be written (here a link planted in its place)
// does not undo the posting, is never written through, and makes the
// headless run's exit non-zero.
TEST(Journal, AJournalThatCannotBeWrittenIsSaidAndNotWrittenThrough) {
    TempDir dir;
    EXPECT_TRUE(io::replace_file(
                    dir.file("ARTRANS.DAT"),
                    testing::queue_record("000123", "920105", '1', "000123", "01110", "00009000"))
                    .success());
    EXPECT_TRUE(io::replace_file(dir.file("private"), "private\n").success());
    std::filesystem::create_symlink(dir.file("private"), dir.file("POSTING.LOG"));
    VirtualTerminal term;
    term.set_interactive(false);
    ManualClock clock("920107", "17453012", 1992);
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    EXPECT_EQ(run_posting(rt), 1);
    EXPECT_EQ(testing::read_bytes(dir.file("private")), "private\n");
    EXPECT_EQ(testing::dump(dir, "HISTRY92.DAT").size(), 3u);
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), transaction::empty_queue_record());
}

TEST(Journal, TheHeadlessSummaryLineStartsWithTheDateAndTime) {
    TempDir dir;
    EXPECT_TRUE(io::replace_file(
                    dir.file("ARTRANS.DAT"),
                    testing::queue_record("000123", "920105", '1', "000123", "01110", "00009000"))
                    .success());
    VirtualTerminal term;
    term.set_interactive(false);
    ManualClock clock("920107", "17453012", 1992);
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    int saved = ::dup(2);
    ::dup2(err[1], 2);
    int code = run_posting(rt);
    ::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    ::close(err[1]);
    char buf[512] = {};
    ssize_t n = ::read(err[0], buf, sizeof buf - 1);
    ::close(err[0]);
    EXPECT_EQ(code, 0);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("1992-01-07 17:45:30 KLV03014: 1 read, 1 posted", 0), 0u)
        << buf;
}

TEST(Seal, EachRunChainsABatchOfWhatItAddedAndAnOldFileIsSealedOnceFirst) {
    TempDir dir;
    make_two_year_queue(dir);
    PostingSummary s;
    ASSERT_TRUE(post_at(dir, "920107", "17453012", s));
    auto engine = dir.engine();
    IndexedFile h92 = history_file(*engine, "HISTRY92.DAT");
    ASSERT_TRUE(h92.open_input().success());
    SealCheck c92 = verify_seals(h92);
    EXPECT_TRUE(h92.close_file().success());
    EXPECT_TRUE(c92.problems.empty()) << c92.problems[0];
    ASSERT_EQ(c92.seals.size(), 2u);
    // The 102 records loaded before seals existed, then the run's own:
    // the payment, and the new account 000130 with its header and trailer.
    EXPECT_TRUE(c92.seals[0].unsealed_before);
    EXPECT_EQ(c92.seals[0].records, 102u);
    EXPECT_EQ(c92.seals[0].prev, kNoSealYet);
    EXPECT_FALSE(c92.seals[1].unsealed_before);
    EXPECT_EQ(c92.seals[1].records, 4u);
    EXPECT_EQ(c92.seals[1].prev, c92.seals[0].hash);
    EXPECT_EQ(c92.seals[1].totals[TypeTotals::Payment], (TypeTotal{1, 4000}));
    EXPECT_EQ(c92.seals[1].totals[TypeTotals::Adjustment], (TypeTotal{1, -500}));
    EXPECT_EQ(c92.seals[1].totals[TypeTotals::Charge], (TypeTotal{0, 0}));

    // A later run adds a third batch; the old file is not sealed whole again.
    EXPECT_TRUE(io::replace_file(
                    dir.file("ARTRANS.DAT"),
                    testing::queue_record("000130", "920108", '1', "000130", "01110", "00009000"))
                    .success());
    ASSERT_TRUE(post_at(dir, "920108", "08000000", s));
    ASSERT_TRUE(h92.open_input().success());
    c92 = verify_seals(h92);
    EXPECT_TRUE(c92.problems.empty());
    ASSERT_EQ(c92.seals.size(), 3u);
    EXPECT_EQ(c92.seals[2].records, 1u);
    EXPECT_EQ(c92.seals[2].prev, c92.seals[1].hash);
}

// The seal is in the posting's unit of work: a run killed at any step and
// run again leaves files whose seals verify, and nothing sealed twice.
TEST(Seal, ARunKilledAnywhereAndRunAgainLeavesSealsThatVerify) {
    TempDir reference;
    make_two_year_queue(reference);
    auto counting = testing::count_instants();
    PostingSummary s;
    ASSERT_TRUE(post_at(reference, "920107", "17453012", s));
    counting.end();
    std::vector<std::string> named = testing::instants_passed();
    size_t steps = named.size();
    size_t instants = std::min<size_t>(steps, 30);
    for (size_t i = 0; i < instants; ++i) {
        size_t kill_at = i * steps / instants;
        TempDir dir;
        make_two_year_queue(dir);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::kill_at_instant(kill_at);
            PostingSummary ignored;
            post_at(dir, "920107", "17453012", ignored);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << named[kill_at];
        ASSERT_TRUE(post_at(dir, "920107", "17453012", s)) << named[kill_at];
        EXPECT_EQ(testing::all_history(dir), testing::all_history(reference)) << named[kill_at];
        EXPECT_EQ(testing::seal_problems(dir), std::vector<std::string>{})
            << "after a kill " << named[kill_at];
    }
}

// The seals a journal records, read from its lines as they stand: the
// lines a run writes, lines with other spacing, and lines that are not a
// seal's or are damaged, which are passed over.
TEST(JournalSeals, ReadsEachSealLineAndPassesOverTheRest) {
    const std::string a(64, 'a'), b(64, 'b'), c(64, 'c');
    struct Case {
        const char* what;
        std::string text;
        std::map<std::string, std::map<long, std::string>> chains;
        size_t conflicts;
    } cases[] = {
        {"a run's lines",
         "2026-12-31 18:58:02  posting run by clerk\n"
         "  sealed HISTRY25.DAT batch 1 chain " +
             a + "\n  sealed HISTRY26.DAT batch 1 chain " + b + "\n\n",
         {{"HISTRY25.DAT", {{1, a}}}, {"HISTRY26.DAT", {{1, b}}}},
         0},
        {"tabs, a carriage return, no last line feed",
         "\tsealed\tHISTRY25.DAT  batch\t+7 chain " + a + "\r\nsealed HISTRY25.DAT batch 8 chain " +
             b,
         {{"HISTRY25.DAT", {{7, a}, {8, b}}}},
         0},
        {"the same batch twice, alike and not",
         "sealed HISTRY25.DAT batch 2 chain " + a + "\nsealed HISTRY25.DAT batch 2 chain " + a +
             "\nsealed HISTRY25.DAT batch 2 chain " + c + "\n",
         {{"HISTRY25.DAT", {{2, a}}}},
         1},
        {"a number's digits end where a word begins",
         "sealed HISTRY25.DAT batch 3chain " + a + "\n",
         {{"HISTRY25.DAT", {{3, a}}}},
         0},
        {"damaged and other lines",
         "sealed HISTRY25.DAT batch x chain " + a +
             "\nsealed HISTRY25.DAT batch 4 chain\n"
             "sealed HISTRY25.DAT batch 99999999999999999999 chain " +
             a +
             "\n"
             "  posted HISTRY25.DAT   7143   1807382.83\nsealed HISTRY25.DAT batch 5 link " +
             a + "\nresealed HISTRY25.DAT batch 6 chain " + a + "\n",
         {},
         0},
    };
    for (const Case& t : cases) {
        JournalSeals seals = journal_seals(t.text, "POSTING.LOG");
        EXPECT_EQ(seals.chains, t.chains) << t.what;
        EXPECT_EQ(seals.conflicts.size(), t.conflicts) << t.what;
    }
    std::string chain;
    JournalSeals two = journal_seals(cases[1].text, "POSTING.LOG");
    EXPECT_EQ(two.last_batch("HISTRY25.DAT", chain), 8);
    EXPECT_EQ(chain, b);
}

}  // namespace
}  // namespace orv
