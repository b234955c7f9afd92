// The posting run on fixture queues and history files, and its exactly-once
// promise under kills at many instants.
#include "posting/posting.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "posting/taken_sequences.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tests/support/kill_points.h"

namespace orv {
namespace {

using testing::TempDir;

std::string txn(const std::string& account, const std::string& date, char type,
                const std::string& patient, const std::string& proc, const std::string& amount) {
    return testing::queue_record(account, date, type, patient, proc, amount);
}

std::string queue_of(const std::vector<std::string>& recs) {
    std::string s;
    for (const auto& r : recs) s += r;
    return s;
}

bool post(const TempDir& dir, PostingSummary* out = nullptr,
          PostingMethod method = PostingMethod::TakenFromAccountKeys) {
    return testing::post_without_terminal(dir, out, method);
}

std::vector<std::string> keys_of(const TempDir& dir, const std::string& file) {
    std::vector<std::string> keys;
    for (const auto& r : testing::dump(dir, file)) keys.push_back(r.substr(0, 15));
    return keys;
}

class PostingOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(PostingOnEachEngine, NewAccountInANewYearFileGetsHeaderChargeTrailer) {
    TempDir dir(GetParam());
    testing::set_queue(dir, txn("000123", "920203", '1', "000124", "01100", "00002500"));
    ASSERT_TRUE(post(dir));
    auto recs = testing::dump(dir, "HISTRY92.DAT");
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0], history::header_record("000123"));
    EXPECT_EQ(recs[1],
              "000123920203101000124011000000250" + std::string("0 ") + std::string(25, ' '));
    EXPECT_EQ(recs[2], history::trailer_record("000123"));
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record());
}

TEST_P(PostingOnEachEngine, SequencesAcrossRunsTypesAndYears) {
    TempDir dir(GetParam());
    testing::set_queue(dir,
                       queue_of({txn("000123", "920203", '1', "000123", "00150", "00001000"),
                                 txn("000123", "911231", '1', "000123", "00150", "00000100"),
                                 txn("000123", "920203", '2', "000123", "     ", "00000500"),
                                 txn("000123", "920203", '1', "000124", "01110", "00002000")}));
    PostingSummary s;
    ASSERT_TRUE(post(dir, &s));
    EXPECT_EQ(s.posted, 4u);
    EXPECT_EQ(s.files_written, (std::vector<std::string>{"HISTRY91.DAT", "HISTRY92.DAT"}));
    EXPECT_EQ(keys_of(dir, "HISTRY91.DAT"),
              (std::vector<std::string>{"000123000000000", "000123911231101", "000123999999999"}));
    auto h92 = testing::dump(dir, "HISTRY92.DAT");
    ASSERT_EQ(h92.size(), 5u);
    EXPECT_EQ(h92[1].substr(0, 21), "000123920203101000123");  // queue order kept
    EXPECT_EQ(h92[2].substr(0, 21), "000123920203102000124");
    EXPECT_EQ(h92[3].substr(0, 15), "000123920203201");  // a payment starts at 01
    testing::set_queue(dir,
                       queue_of({transaction::empty_queue_record(),
                                 txn("000123", "920203", '1', "000123", "00150", "00001000"),
                                 txn("999999", "920203", '1', "000123", "00150", "00001000"),
                                 txn("000130", "000000", '1', "000130", "00150", "00001000")}));
    ASSERT_TRUE(post(dir, &s));
    EXPECT_EQ(s.posted, 1u);
    EXPECT_EQ(s.passed_over, 3u);
    EXPECT_EQ(keys_of(dir, "HISTRY92.DAT")[3], "000123920203103");
}

TEST_P(PostingOnEachEngine, NineIsFollowedByTenAndTheHundredAndFirstStaysQueued) {
    TempDir dir(GetParam());
    std::vector<std::string> history = {history::header_record("000123")};
    for (int i = 1; i <= 99; ++i) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "%02d", i);
        std::string r =
            "000123920101"
            "1" +
            std::string(seq) +
            "000123"
            "00150"
            "00001000"
            " ";
        r.resize(60, ' ');
        history.push_back(r);
    }
    history.push_back(history::trailer_record("000123"));
    testing::load(dir, "HISTRY92.DAT", history);
    auto one = txn("000123", "920101", '1', "000123", "00150", "00002000");
    testing::set_queue(dir, queue_of({one, one}));
    PostingSummary s;
    ASSERT_TRUE(post(dir, &s));
    EXPECT_EQ(s.posted, 1u);  // takes "00", the last value
    EXPECT_EQ(s.left_queued, 1u);
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record() + one);
    EXPECT_EQ(keys_of(dir, "HISTRY92.DAT")[1], "000123920101100");
}

// The numbers taken from the keys of each account and date read once must
// be the ones the plain algorithm finds by reading each candidate key: a
// history file with gaps in its sequences (and a full date), every type on
// some dates and none on others, keys whose sequence is not two digits, and
// a queue that lands in them.
TEST_P(PostingOnEachEngine, TakenNumbersMatchTheKeyByKeyAlgorithmAcrossGaps) {
    std::vector<std::string> history;
    unsigned seed = 7;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7fff; };
    for (int a = 0; a < 6; ++a) {
        char acct[16];
        std::snprintf(acct, sizeof acct, "%06d", 200 + a);
        if (a == 5) continue;  // an account the file does not hold yet
        if (a != 4) history.push_back(history::header_record(acct));  // 4: trailer only
        for (int d = 1; d <= 3; ++d)
            for (char type : {'1', '2', '3'})
                for (int seq = 0; seq < 100; ++seq) {
                    bool full = a == 0 && d == 1 && type == '1';
                    if (type == '3' && d != 2) continue;     // adjustments on day 2 only
                    if (!full && next() % 3 != 0) continue;  // a gap
                    char rec[64];
                    std::snprintf(rec, sizeof rec, "%s9201%02d%c%02d%s00150000010000", acct, d,
                                  type, seq, acct);
                    std::string r(rec);
                    r.resize(60, ' ');
                    history.push_back(r);
                    if (seq == 50 && type == '2') {
                        r.replace(13, 2, "5A");  // never a number the run hands out
                        history.push_back(r);
                    }
                }
        history.push_back(history::trailer_record(acct));
    }
    std::vector<std::string> queue;
    for (int i = 0; i < 400; ++i) {
        char acct[16], date[16];
        std::snprintf(acct, sizeof acct, "%06d", 200 + static_cast<int>(next() % 6));
        std::snprintf(date, sizeof date, "9201%02d", 1 + static_cast<int>(next() % 4));
        queue.push_back(
            txn(acct, date, static_cast<char>('1' + next() % 3), acct, "00150", "00001000"));
    }
    std::map<PostingMethod, std::vector<std::string>> files;
    std::map<PostingMethod, std::string> queues;
    std::map<PostingMethod, PostingSummary> summaries;
    for (PostingMethod m : {PostingMethod::TakenFromAccountKeys, PostingMethod::ReadEachSequence}) {
        TempDir dir(GetParam());
        testing::load(dir, "HISTRY92.DAT", history);
        testing::set_queue(dir, queue_of(queue));
        ASSERT_TRUE(post(dir, &summaries[m], m));
        files[m] = testing::dump(dir, "HISTRY92.DAT");
        queues[m] = testing::queue_bytes(dir);
    }
    auto fast = PostingMethod::TakenFromAccountKeys, plain = PostingMethod::ReadEachSequence;
    EXPECT_GT(summaries[plain].left_queued, 0u);  // the full date was hit
    EXPECT_GT(summaries[plain].posted, 300u);
    EXPECT_EQ(summaries[fast].posted, summaries[plain].posted);
    EXPECT_EQ(summaries[fast].left_queued, summaries[plain].left_queued);
    EXPECT_EQ(files[fast], files[plain]);
    EXPECT_EQ(queues[fast], queues[plain]);
}

// Read ahead a few dates at a time, the headers and numbers are the ones a
// read per account and date finds: across the pieces' edges, for an
// account with only a trailer, one the file does not hold, a date already
// full, and keys whose sequence is no number.
TEST_P(PostingOnEachEngine, ReadingAheadInPiecesFindsWhatReadingEachDateFinds) {
    std::vector<std::string> history;
    auto entry = [&](const std::string& acct, const std::string& date, char type, int seq) {
        char rec[64];
        std::snprintf(rec, sizeof rec, "%s%s%c%02d%s00150000010000", acct.c_str(), date.c_str(),
                      type, seq, acct.c_str());
        std::string r(rec);
        r.resize(history::kLength, ' ');
        history.push_back(r);
    };
    history.push_back(history::header_record("000300"));
    for (int seq : {1, 2, 5}) entry("000300", "920101", '1', seq);
    for (int seq = 0; seq < 100; ++seq) entry("000300", "920102", '2', seq);  // full
    history.push_back(history::trailer_record("000300"));
    entry("000301", "920101", '1', 1);
    history.push_back(history::trailer_record("000301"));  // no header
    history.push_back(history::header_record("000302"));
    entry("000302", "920103", '1', 3);
    std::string odd = history.back();
    odd.replace(13, 2, "7B");
    history.push_back(odd);
    history.push_back(history::trailer_record("000302"));
    std::sort(history.begin(), history.end());
    TempDir dir(GetParam());
    testing::load(dir, "HISTRY92.DAT", history);
    auto engine = dir.engine();
    IndexedFile file = history_file(*engine, "HISTRY92.DAT");
    ASSERT_TRUE(file.open_input().success());

    struct Call {
        std::string account, date;
        char type;
    };
    std::vector<Call> calls = {
        {"000300", "920101", '1'}, {"000300", "920101", '1'}, {"000300", "920101", '2'},
        {"000300", "920102", '2'}, {"000300", "920103", '1'}, {"000301", "920101", '1'},
        {"000302", "920101", '1'}, {"000302", "920103", '1'}, {"000302", "920103", '1'},
        {"000303", "920105", '3'}, {"000303", "920106", '3'}};
    std::vector<std::string> dates;
    for (const Call& c : calls)
        if (dates.empty() || dates.back() != c.account + c.date)
            dates.push_back(c.account + c.date);
    for (size_t piece : {1, 2, 3, 100}) {
        TakenSequences each, ahead(piece);
        ahead.expect(&file, dates);
        std::string account;
        for (const Call& c : calls) {
            SCOPED_TRACE("piece " + std::to_string(piece) + ", " + c.account + " " + c.date);
            if (c.account != account) {
                account = c.account;
                ASSERT_TRUE(each.start_account(&file, account).success());
                ASSERT_TRUE(ahead.start_account(&file, account).success());
                EXPECT_EQ(ahead.has_header(), each.has_header());
            }
            std::optional<std::string> a, b;
            ASSERT_TRUE(each.take(c.date, c.type, a).success());
            ASSERT_TRUE(ahead.take(c.date, c.type, b).success());
            EXPECT_EQ(b, a);
        }
    }
    // The case the comparison stands on: what one read per date finds.
    TakenSequences each;
    std::optional<std::string> seq;
    ASSERT_TRUE(each.start_account(&file, "000300").success());
    EXPECT_TRUE(each.has_header());
    ASSERT_TRUE(each.take("920101", '1', seq).success());
    EXPECT_EQ(seq, "03");
    ASSERT_TRUE(each.take("920102", '2', seq).success());
    EXPECT_FALSE(seq.has_value());
    ASSERT_TRUE(each.start_account(&file, "000301").success());
    EXPECT_FALSE(each.has_header());
}

int page_size_of(const std::string& path) {
    sqlite3* db = nullptr;
    int size = 0;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            size = sqlite3_column_int(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return size;
}

// A year's file takes the pages of a file inserted into night after night,
// whether its first posting builds it or orvfile loads it; a file made
// with other pages keeps them through every later run; the files built
// whole and then read take the big pages.
TEST(Posting, EachFileKeepsThePagesItWasMadeWith) {
    TempDir dir;
    auto charge = [](const char* date) {
        return txn("000123", date, '1', "000123", "00150", "00001000");
    };
    // Made before, with pages of another size than a history file's.
    const size_t other_pages = kPagesInsertedInto == 65536 ? 8192 : 65536;
    auto engine = dir.engine();
    IndexedFile old_year(*engine, "HISTRY91.DAT", history::kLength, 0, history::kKeyLength,
                         other_pages);
    ASSERT_TRUE(old_year.open_output().success());
    EXPECT_TRUE(old_year.close_file().success());
    testing::load(dir, "HISTRY90.DAT", {history::header_record("000123")});
    testing::load(dir, "PROCEDUR.DAT", {testing::procedure_record("00150", "CLEANING", "", 4500)});
    for (int night = 0; night < 2; ++night) {
        EXPECT_TRUE(
            io::replace_file(dir.file("ARTRANS.DAT"),
                             queue_of({charge("900105"), charge("910105"), charge("920105")}))
                .success());
        ASSERT_TRUE(post(dir));
        EXPECT_EQ(page_size_of(dir.file("HISTRY90.DAT")), static_cast<int>(kPagesInsertedInto));
        EXPECT_EQ(page_size_of(dir.file("HISTRY91.DAT")), static_cast<int>(other_pages));
        EXPECT_EQ(page_size_of(dir.file("HISTRY92.DAT")), static_cast<int>(kPagesInsertedInto));
        EXPECT_EQ(page_size_of(dir.file("PROCEDUR.DAT")), static_cast<int>(kPagesBuiltWhole));
        EXPECT_EQ(keys_of(dir, "HISTRY91.DAT").size(), 3u + night);
    }
}

// The same transactions queued again later (the same charge twice in a day,
// two runs apart) are posted again: a finished run leaves no note behind
// that a later queue file could be mistaken for.
// The same charge queued again in a later queue file, which may reuse the
// inode number of the first: the note of the first run must not match it.
// Where the file system keeps birth times the note names the first file's,
// and otherwise the finished run has cleared it.
TEST(Posting, AFinishedRunLeavesNoNoteForALaterQueue) {
    TempDir dir;
    std::string queue = transaction::empty_queue_record() +
                        txn("000123", "920203", '1', "000123", "00150", "00001000");
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    ASSERT_TRUE(post(dir));
    auto engine = dir.engine();
    IndexedFile h = history_file(*engine, "HISTRY92.DAT");
    ASSERT_TRUE(h.open_input().success());
    std::string note = "unread";
    EXPECT_TRUE(h.get_note("posted_queue", note).success());
    // device-inode-birth:count:hash, or cleared
    if (!note.empty()) {
        EXPECT_EQ(std::count(note.begin(), note.end(), '-'), 2) << note;
    }
    EXPECT_TRUE(h.close_file().success());
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    PostingSummary s;
    ASSERT_TRUE(post(dir, &s));
    EXPECT_EQ(s.posted, 1u);
    EXPECT_EQ(s.already_posted, 0u);
    EXPECT_EQ(keys_of(dir, "HISTRY92.DAT")[2], "000123920203102");
}

TEST(Posting, ADamagedQueueIsReportedAndLeftAsItWas) {
    TempDir dir;
    std::string damaged = txn("000123", "920203", '1', "000123", "00150", "00001000") + "0001";
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), damaged).success());
    VirtualTerminal term;
    ManualClock clock("261231", "10000000");
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    PostingSummary s;
    EXPECT_FALSE(post_queue(rt, s));
    EXPECT_NE(term.screen_text().find("ARTRANS.DAT IS DAMAGED, SIZE = 37"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), damaged);
    EXPECT_FALSE(std::filesystem::exists(dir.file("HISTRY92.DAT")));
}

// A record whose year is not digits would name a history file outside the
// suite (a date of 3/0203 a file in a folder "HISTRY3"): nothing of such a
// queue is posted, wherever the record stands in it.
TEST(Posting, AQueueRecordNotOfTheLayoutStopsTheRunBeforeAnythingIsPosted) {
    std::string good = txn("000123", "920203", '1', "000123", "00150", "00001000");
    struct Case {
        std::string bad;
        const char* number;
    } cases[] = {{txn("000123", "3/0203", '1', "000123", "00150", "00001000"), "2"},
                 {txn("000123", "AB0203", '1', "000123", "00150", "00001000"), "2"},
                 {txn("0001x3", "920203", '1', "000123", "00150", "00001000"), "2"},
                 {txn("000123", "920203", '1', "000123", "00150", "0000100z"), "2"}};
    for (const auto& c : cases) {
        TempDir dir;
        std::string queue = good + c.bad + good;
        ASSERT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
        VirtualTerminal term;
        ManualClock clock("261231", "10000000");
        PrintDevice printer(dir.file("LPT1.PRN"));
        Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
        PostingSummary s;
        EXPECT_FALSE(post_queue(rt, s)) << c.bad;
        EXPECT_NE(term.screen_text().find(std::string("ARTRANS.DAT IS DAMAGED, RECORD NUMBER = ") +
                                          c.number),
                  std::string::npos)
            << c.bad << "\n"
            << term.screen_text();
        EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue);
        EXPECT_FALSE(std::filesystem::exists(dir.file("HISTRY92.DAT"))) << c.bad;
        EXPECT_FALSE(std::filesystem::exists(dir.file("HISTRY3"))) << c.bad;
        EXPECT_FALSE(std::filesystem::exists(dir.file("HISTRYAB.DAT"))) << c.bad;
    }
}

TEST(Posting, AnUnreadableHistoryFileIsNotRecreated) {
    TempDir dir;
    EXPECT_TRUE(
        io::replace_file(dir.file("HISTRY92.DAT"), "precious but not a database").success());
    std::string queue = txn("000123", "920203", '1', "000123", "00150", "00001000");
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), queue).success());
    std::string last_words;
    EXPECT_FALSE(testing::post_without_terminal(dir, nullptr, PostingMethod::TakenFromAccountKeys,
                                                &last_words));
    EXPECT_NE(last_words.find(
                  "ERROR IN HISTORY MASTER FILE FILE STATUS = 39PROCESSING FILE: HISTRY92.DAT"),
              std::string::npos);
    EXPECT_EQ(testing::read_bytes(dir.file("HISTRY92.DAT")), "precious but not a database");
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue);
}

// Every transaction of the queue posted once, whatever instant a run was
// killed at: each child run dies by SIGKILL at one of the steps between
// which a stop can fall (each record posted, each file's note, the commits,
// the queue's replacement, the queue's write), then one rerun finishes the
// job.
TEST_P(PostingOnEachEngine, KilledAtManyInstantsThenRerunPostsEverythingOnce) {
    std::vector<std::string> queue;
    for (int i = 0; i < 60; ++i) {
        char acct[16], date[16];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 7);
        std::snprintf(date, sizeof date, "%02d%02d%02d", 91 + i % 2, 1 + i % 12, 1 + i % 3);
        queue.push_back(txn(acct, date, static_cast<char>('1' + i % 3), acct, "00150", "00001000"));
    }
    TempDir reference(GetParam());
    testing::set_queue(reference, queue_of(queue));
    ASSERT_TRUE(post(reference));
    auto want91 = testing::dump(reference, "HISTRY91.DAT");
    auto want92 = testing::dump(reference, "HISTRY92.DAT");
    // On the folder the run passes the records, the notes, the commits and
    // the queue's replacement and write; on a database the records and the
    // one commit.
    using testing::KillPoint;
    std::vector<KillPoint> points = {
        {PostingStep::RecordPosted, 1},     {PostingStep::RecordPosted, 2},
        {PostingStep::RecordPosted, 8},     {PostingStep::RecordPosted, 21},
        {PostingStep::RecordPosted, 34},    {PostingStep::RecordPosted, 60},
        {PostingStep::QueueToBeReplaced, 1}};
    if (GetParam() == testing::EngineKind::Folder)
        points.insert(points.end(), {{PostingStep::YearNoted, 1},
                                     {PostingStep::YearNoted, 2},
                                     {PostingStep::YearsCommitted, 1},
                                     {PostingStep::QueueToBeReplaced, 1, true}});
    for (const KillPoint& point : points) {
        std::string kill_after = testing::describe(point);
        TempDir dir(GetParam());
        testing::set_queue(dir, queue_of(queue));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::kill_at(point);
            post(dir);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status)) << "the run was not stopped " << kill_after;
        ASSERT_TRUE(post(dir)) << "rerun after kill " << kill_after;
        EXPECT_EQ(testing::dump(dir, "HISTRY91.DAT"), want91) << kill_after;
        EXPECT_EQ(testing::dump(dir, "HISTRY92.DAT"), want92) << kill_after;
        EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record());
    }
}

// The year files commit side by side, so a stop can leave one committed
// and the other not. That state is made here by hand: the run is killed
// after its commits, before the queue is replaced, and one file is put back
// as it was before the run (an older copy, or none for a file the run
// made). The rerun must post that file's share and nothing twice.
TEST(Posting, OneYearCommittedAndTheOtherNotIsFinishedOnce) {
    std::vector<std::string> queue;
    for (int i = 0; i < 12; ++i)
        queue.push_back(
            txn("000100", i % 2 ? "920105" : "911230", '1', "000100", "00150", "00001000"));
    std::string earlier = txn("000100", "920105", '1', "000100", "00150", "00000500");
    for (bool year_file_existed : {false, true}) {
        TempDir reference, dir;
        for (const TempDir* d : {&reference, &dir}) {
            if (year_file_existed) {
                EXPECT_TRUE(io::replace_file(d->file("ARTRANS.DAT"), earlier).success());
                ASSERT_TRUE(post(*d));
            }
            EXPECT_TRUE(io::replace_file(d->file("ARTRANS.DAT"), queue_of(queue)).success());
        }
        ASSERT_TRUE(post(reference));
        std::string before92;
        if (year_file_existed) before92 = testing::read_bytes(dir.file("HISTRY92.DAT"));
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            testing::kill_at({PostingStep::YearsCommitted});
            post(dir);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (year_file_existed) {
            EXPECT_TRUE(io::replace_file(dir.file("HISTRY92.DAT"), before92).success());
        } else {
            std::filesystem::remove(dir.file("HISTRY92.DAT"));
        }
        PostingSummary s;
        ASSERT_TRUE(post(dir, &s)) << year_file_existed;
        EXPECT_EQ(s.already_posted, 6u) << year_file_existed;
        EXPECT_EQ(s.posted, 6u) << year_file_existed;
        EXPECT_EQ(testing::dump(dir, "HISTRY91.DAT"), testing::dump(reference, "HISTRY91.DAT"));
        EXPECT_EQ(testing::dump(dir, "HISTRY92.DAT"), testing::dump(reference, "HISTRY92.DAT"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, PostingOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace orv
