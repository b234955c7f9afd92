// The file organisations and their statuses, on each engine.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "runtime/storage/sequential_file.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"

namespace orv {
namespace {

using testing::read_bytes;
using testing::TempDir;

TEST(SequentialFile, StatusesOfEachOperation) {
    TempDir dir;
    SequentialFile f(dir.file("Q.DAT"), 4);
    std::string rec;
    EXPECT_EQ(f.open_input().code(), "35");
    EXPECT_EQ(f.read_next(rec).code(), "48");
    ASSERT_EQ(f.open_extend().code(), "00");  // creates a missing file
    EXPECT_TRUE(f.write_record("AAAA").success());
    EXPECT_TRUE(f.write_record("BB").success());  // padded with blanks
    ASSERT_EQ(f.close_file().code(), "00");
    EXPECT_EQ(read_bytes(dir.file("Q.DAT")), "AAAABB  ");
    ASSERT_EQ(f.open_extend().code(), "00");
    EXPECT_TRUE(f.write_record("CCCC").success());
    EXPECT_TRUE(f.close_file().success());
    ASSERT_EQ(f.open_input().code(), "00");
    std::vector<std::string> seen;
    while (f.read_next(rec).success()) seen.push_back(rec);
    EXPECT_EQ(f.status().code(), "10");
    EXPECT_EQ(seen, (std::vector<std::string>{"AAAA", "BB  ", "CCCC"}));
    EXPECT_TRUE(f.close_file().success());
    ASSERT_EQ(f.open_output().code(), "00");
    EXPECT_TRUE(f.write_record("ZZZZ").success());
    EXPECT_TRUE(f.close_file().success());
    EXPECT_EQ(read_bytes(dir.file("Q.DAT")), "ZZZZ");
}

TEST(SequentialFile, AFailedAppendLeavesTheFileAsItWas) {
    TempDir dir;
    SequentialFile f(dir.file("Q.DAT"), 4);
    EXPECT_TRUE(f.open_extend().success());
    EXPECT_TRUE(f.write_record("AAAA").success());
    EXPECT_TRUE(f.close_file().success());
    auto full = testing::scoped_hook(io::set_write_fault,
                                     [](std::string_view, std::string_view) { return ENOSPC; });
    EXPECT_TRUE(f.open_extend().success());
    EXPECT_TRUE(f.write_record("BBBB").success());
    EXPECT_TRUE(f.write_record("CCCC").success());
    FileStatus st = f.close_file();
    full.end();
    EXPECT_EQ(st.code(), "30");
    EXPECT_NE(st.reason().find("No space"), std::string::npos);
    EXPECT_EQ(read_bytes(dir.file("Q.DAT")), "AAAA");
}

TEST(SequentialFile, ARecordCutShortIsNotDelivered) {
    TempDir dir;
    EXPECT_TRUE(io::replace_file(dir.file("S.DAT"), "AAAABB").success());
    SequentialFile f(dir.file("S.DAT"), 4);
    EXPECT_TRUE(f.open_input().success());
    std::string rec;
    EXPECT_EQ(f.read_next(rec).code(), "00");
    EXPECT_EQ(f.read_next(rec).code(), "34");
    EXPECT_EQ(rec, "AAAA");
}

// The sequential files through the engine, as the programs reach them:
// the same records, order and statuses on either engine.
class SequentialOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {
  protected:
    static constexpr size_t kQueue = 33;
    const FileShape queue_shape{true, RecordLayout{Organisation::Indexed, kQueue, 0, 0}};

    std::vector<std::string> read_queue(Engine& engine, FileStatus& st) {
        std::vector<std::string> got;
        st = engine.each_record("ARTRANS.DAT", queue_shape,
                                [&](std::string_view key, std::string_view record) {
                                    EXPECT_TRUE(key.empty());
                                    got.emplace_back(record);
                                });
        return got;
    }
    FileStatus append(Engine& engine, const std::vector<std::string>& records, bool& queued) {
        return engine.append_queue(records, io::LockWait(), queued);
    }
};

TEST_P(SequentialOnEachEngine, TheQueueKeepsWalkoutsInTheOrderTheyWereAppended) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    FileStatus st;
    EXPECT_TRUE(read_queue(*engine, st).empty());
    EXPECT_EQ(st.code(), "35");  // no queue yet
    const std::string a = testing::queue_record("000123", "920302", '1', "000124", "01110",
                                                "00001200"),
                      c = testing::queue_record("000130", "920302", '2', "000130", "     ",
                                                "00000500");
    bool queued = false;
    // A short record is padded with blanks, a long one cut to the record.
    ASSERT_TRUE(append(*engine, {a, "000000000000"}, queued).success());
    EXPECT_TRUE(queued);
    ASSERT_TRUE(append(*dir.engine(), {c + "overflow"}, queued).success());
    std::string b = "000000000000" + std::string(kQueue - 12, ' ');
    EXPECT_EQ(read_queue(*engine, st), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(st.code(), "00");
    // Replaced whole by the empty-queue record, as a posting run leaves it,
    // then added to again.
    const std::string empty = transaction::empty_queue_record();
    ASSERT_TRUE(engine->write_whole("ARTRANS.DAT", queue_shape, {{"", empty}}, false).success());
    EXPECT_EQ(read_queue(*engine, st), std::vector<std::string>{empty});
    ASSERT_TRUE(engine->write_whole("ARTRANS.DAT", queue_shape, {{"", a}}, true).success());
    ASSERT_TRUE(append(*engine, {c}, queued).success());
    EXPECT_EQ(read_queue(*engine, st), (std::vector<std::string>{empty, a, c}));
    EXPECT_EQ(testing::queue_bytes(dir), empty + a + c);
}

TEST_P(SequentialOnEachEngine, ThePracticeRecordsAreReadInOrderAndAMissingFileIs35) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    std::string records[3];
    EXPECT_EQ(read_practice_records(*engine, records).code(), "35");
    EXPECT_EQ(records[0], "");
    const std::string one(practice::kLength, '1'), two(practice::kLength, '2');
    testing::load(dir, "STATIC.DAT", {one, two});
    ASSERT_EQ(read_practice_records(*engine, records).code(), "00");
    EXPECT_EQ(records[0], one);
    EXPECT_EQ(records[1], two);
    EXPECT_EQ(records[2], "");  // fewer records than asked for is no failure
}

// The folder's queue cut inside a record, a database's queue holding a
// row of another length: the whole records before it are read, the read
// ends in status 34, check names the file and a posting run reports the
// damage and leaves the queue as it was. A walkout is not added behind the
// folder's torn record, which would put every later record out of step; a
// database's rows stand apart. (A database's queue refuses such a row
// since; one queued by an earlier version stays until posted or removed.)
TEST_P(SequentialOnEachEngine, ADamagedQueueIsReadUpToTheDamageAndNotPosted) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    const std::string a =
        testing::queue_record("000123", "920302", '1', "000124", "01110", "00001200");
    bool queued = false;
    ASSERT_TRUE(append(*engine, {a}, queued).success());
    if (dir.kind() == testing::EngineKind::Folder) {
        EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), a + "SHORT").success());
    } else {
        // A row of an earlier version, from before the queue refused one
        // that is not a record of its layout.
        std::string queue = dir.schema()->name() + ".\"ARTRANS.DAT\"";
        ASSERT_TRUE(testing::run_sql("ALTER TABLE " + queue +
                                     " DROP CONSTRAINT orv_queue_record; INSERT INTO " + queue +
                                     "(record) VALUES ('SHORT'::bytea)"));
    }
    FileStatus st;
    EXPECT_EQ(read_queue(*engine, st), std::vector<std::string>{a});
    EXPECT_EQ(st.code(), "34") << st.describe();
    bool folder = dir.kind() == testing::EngineKind::Folder;
    st = append(*engine, {a}, queued);
    EXPECT_EQ(st.code(), folder ? "34" : "00") << st.describe();
    EXPECT_EQ(queued, !folder);
    read_queue(*engine, st);
    EXPECT_EQ(st.code(), "34");
    std::vector<std::string> problems = testing::check(dir);
    bool named = false;
    for (const std::string& p : problems) named = named || p.rfind("ARTRANS.DAT: ", 0) == 0;
    EXPECT_TRUE(named) << ::testing::PrintToString(problems);
    std::string before = folder ? read_bytes(dir.file("ARTRANS.DAT"))
                                : ::testing::PrintToString(read_queue(*engine, st));
    std::string last_words;
    EXPECT_FALSE(testing::post_without_terminal(dir, nullptr, PostingMethod::TakenFromAccountKeys,
                                                &last_words));
    EXPECT_NE(last_words.find("ARTRANS.DAT IS DAMAGED"), std::string::npos) << last_words;
    std::string after = folder ? read_bytes(dir.file("ARTRANS.DAT"))
                               : ::testing::PrintToString(read_queue(*engine, st));
    EXPECT_EQ(after, before);
}

// An empty row in a database's queue (from before the queue refused one):
// its length of 0 is no length the damage report can tell apart from a
// sound queue, so the run stops on it all the same, posting and deleting
// nothing, rather than posting the records before it and leaving them
// queued to be posted again.
class DatabaseQueue : public SequentialOnEachEngine {};
TEST_F(DatabaseQueue, AnEmptyRowStopsTheRunAndLeavesTheQueueAsItWas) {
    TempDir dir(testing::EngineKind::Database);
    testing::make_practice(dir);
    auto engine = dir.engine();
    const std::string a =
        testing::queue_record("000123", "920302", '1', "000124", "01110", "00001200");
    bool queued = false;
    ASSERT_TRUE(append(*engine, {a}, queued).success());
    std::string queue = dir.schema()->name() + ".\"ARTRANS.DAT\"";
    ASSERT_TRUE(testing::run_sql("ALTER TABLE " + queue +
                                 " DROP CONSTRAINT orv_queue_record; INSERT INTO " + queue +
                                 "(record) VALUES (''::bytea)"));
    ASSERT_TRUE(append(*engine, {a}, queued).success());
    FileStatus st;
    std::string before = ::testing::PrintToString(read_queue(*engine, st));
    std::string last_words;
    EXPECT_FALSE(testing::post_without_terminal(dir, nullptr, PostingMethod::TakenFromAccountKeys,
                                                &last_words));
    EXPECT_NE(last_words.find("an empty record in the queue"), std::string::npos) << last_words;
    EXPECT_EQ(::testing::PrintToString(read_queue(*engine, st)), before);
    EXPECT_FALSE(dir.engine()->exists("HISTRY92.DAT"));
}

// A practice that never had a queue: the run posts nothing, succeeds and
// leaves the queue holding the empty-queue record, as after any run.
TEST_P(SequentialOnEachEngine, APostingRunWithNoQueueLeavesTheEmptyQueueRecord) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    ASSERT_FALSE(dir.engine()->exists("ARTRANS.DAT"));
    PostingSummary summary;
    std::string last_words;
    EXPECT_TRUE(testing::post_without_terminal(dir, &summary, PostingMethod::TakenFromAccountKeys,
                                               &last_words))
        << last_words;
    EXPECT_EQ(summary.posted, 0u);
    EXPECT_EQ(summary.reported, 0u);
    EXPECT_EQ(testing::queue_bytes(dir), transaction::empty_queue_record());
}

INSTANTIATE_TEST_SUITE_P(Engines, SequentialOnEachEngine,
                         ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// The keyed files' statuses are the same on either engine.
class KeyedFileOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(KeyedFileOnEachEngine, IndexedStatusesOfEachOperation) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 8, 0, 3);
    EXPECT_EQ(f.open_input().code(), "35");
    EXPECT_EQ(f.open_io().code(), "35");
    ASSERT_EQ(f.open_output().code(), "00");
    struct Case {
        std::string record;
        std::string status;
    } writes[] = {{"CCC-one ", "00"}, {"AAA-two ", "00"}, {"CCC-dup ", "22"}, {"BBB-four", "00"}};
    for (const auto& c : writes) {
        f.record() = c.record;
        EXPECT_EQ(f.write_record().code(), c.status) << c.record;
    }
    EXPECT_TRUE(f.close_file().success());
    ASSERT_EQ(f.open_input().code(), "00");
    f.record() = "BBB     ";
    EXPECT_EQ(f.read_key().code(), "00");
    EXPECT_EQ(f.record(), "BBB-four");
    f.set_key("ZZZ");
    EXPECT_EQ(f.read_key().code(), "23");
    EXPECT_EQ(f.record().substr(0, 3), "ZZZ");  // a failed read leaves the area alone
    f.record() = "CCC-dup ";
    EXPECT_EQ(f.write_record().code(), "48");  // input only
    f.set_key("AB ");
    EXPECT_EQ(f.start_not_less().code(), "00");
    std::vector<std::string> keys;
    while (f.read_next().success()) keys.push_back(f.key());
    EXPECT_EQ(f.status().code(), "10");
    EXPECT_EQ(keys, (std::vector<std::string>{"BBB", "CCC"}));
    f.set_key("ZZZ");
    EXPECT_EQ(f.start_not_less().code(), "23");
    EXPECT_EQ(f.read_next().code(), "10");
}

TEST_P(KeyedFileOnEachEngine, ReadNextAfterReadKeyGoesOnFromThatRecord) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 4, 0, 2);
    EXPECT_TRUE(f.open_output().success());
    for (const char* r : {"01aa", "02bb", "03cc"}) {
        f.record() = r;
        EXPECT_TRUE(f.write_record().success());
    }
    f.set_key("02");
    EXPECT_TRUE(f.read_key().success());
    ASSERT_EQ(f.read_next().code(), "00");
    EXPECT_EQ(f.record(), "03cc");
}

TEST_P(KeyedFileOnEachEngine, AUnitOfWorkRollsBackWhole) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 4, 0, 2);
    EXPECT_TRUE(f.open_output().success());
    EXPECT_TRUE(f.begin_unit().success());
    f.record() = "01aa";
    EXPECT_TRUE(f.write_record().success());
    f.rollback_unit();
    f.set_key("01");
    EXPECT_EQ(f.read_key().code(), "23");
}

// Records filed under keys they do not hold (a row edited by hand): an
// indexed read of such a key, or a read onto it, is status 30, never
// another record passed off as the one asked for; so is a relative
// record under a key that is no slot.
TEST_P(KeyedFileOnEachEngine, ARecordUnderAKeyItDoesNotHoldIsDamage) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    RecordLayout indexed{Organisation::Indexed, 8, 0, 3}, relative{Organisation::Relative, 3, 0, 0};
    FileStatus st;
    {
        auto store = engine->open_keyed("X.DAT", OpenMode::Output, indexed, st);
        ASSERT_TRUE(store) << st.describe();
        ASSERT_TRUE(store->insert("AAA", "AAA-one ").success());
        ASSERT_TRUE(store->insert("BBB", "CCC-two ").success());
        auto slots = engine->open_keyed("R.DAT", OpenMode::Output, relative, st);
        ASSERT_TRUE(slots) << st.describe();
        ASSERT_TRUE(slots->insert("00001", "one").success());
        ASSERT_TRUE(slots->insert("0000A", "two").success());
    }
    IndexedFile f(*engine, "X.DAT", 8, 0, 3);
    ASSERT_EQ(f.open_input().code(), "00");
    f.set_key("BBB");
    st = f.read_key();
    EXPECT_EQ(st.code(), "30");
    EXPECT_NE(st.describe().find("holds key 'CCC'"), std::string::npos) << st.describe();
    EXPECT_EQ(f.record(), "BBB     ");  // the area as it was
    f.set_key("AAA");
    ASSERT_EQ(f.start_not_less().code(), "00");
    EXPECT_EQ(f.read_next().code(), "00");
    EXPECT_EQ(f.read_next().code(), "30");
    RelativeFile r(*engine, "R.DAT", 3);
    ASSERT_EQ(r.open_input().code(), "00");
    long slot = 0;
    EXPECT_EQ(r.read_next(slot).code(), "00");
    EXPECT_EQ(r.read_next(slot).code(), "30");
}

// Notes, key ranges and whole-file passes answer to the same open and mode
// checks as reads and writes, and leave the record area alone.
TEST_P(KeyedFileOnEachEngine, NotesAndPassesTakeTheStatusChecksOfReadsAndWrites) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 4, 0, 2);
    std::string value;
    std::vector<std::string> seen;
    auto key_seen = [&](std::string_view k) { seen.emplace_back(k); };
    auto record_seen = [&](std::string_view, std::string_view r) { seen.emplace_back(r); };
    auto note_seen = [&](std::string_view n, std::string_view v) {
        seen.push_back(std::string(n) + "=" + std::string(v));
    };
    EXPECT_EQ(f.get_note("n", value).code(), "47");
    EXPECT_EQ(f.key_on_file("01").code(), "47");
    EXPECT_EQ(f.each_key_between("00", "99", key_seen).code(), "47");
    EXPECT_EQ(f.each_record(record_seen).code(), "47");
    EXPECT_EQ(f.each_note(note_seen).code(), "47");
    EXPECT_EQ(f.set_note("n", "v").code(), "48");
    EXPECT_EQ(f.status().code(), "48");
    EXPECT_TRUE(seen.empty());

    ASSERT_EQ(f.open_output().code(), "00");
    for (const char* r : {"01aa", "02bb", "03cc"}) {
        f.record() = r;
        ASSERT_EQ(f.write_record().code(), "00");
    }
    EXPECT_EQ(f.set_note("n", "v").code(), "00");
    EXPECT_EQ(f.get_note("none", value).code(), "23");
    EXPECT_EQ(f.status().code(), "23");
    EXPECT_TRUE(f.close_file().success());

    ASSERT_EQ(f.open_input().code(), "00");
    EXPECT_EQ(f.set_note("n", "w").code(), "48");  // input only
    ASSERT_EQ(f.get_note("n", value).code(), "00");
    EXPECT_EQ(value, "v");
    f.record() = "09zz";
    EXPECT_EQ(f.key_on_file("02").code(), "00");
    EXPECT_EQ(f.key_on_file("04").code(), "23");
    EXPECT_EQ(f.record(), "09zz");
    EXPECT_EQ(f.each_key_between("02", "03", key_seen).code(), "00");
    EXPECT_EQ(seen, (std::vector<std::string>{"02", "03"}));
    seen.clear();
    EXPECT_EQ(f.each_record(record_seen).code(), "00");
    EXPECT_EQ(seen, (std::vector<std::string>{"01aa", "02bb", "03cc"}));
    seen.clear();
    EXPECT_EQ(f.each_note(note_seen).code(), "00");
    EXPECT_EQ(seen, (std::vector<std::string>{"n=v"}));
    EXPECT_TRUE(f.close_file().success());

    // A whole-file write takes nothing more once it is committed.
    FileStatus st;
    auto write = engine->write_keyed("Y.DAT", f.layout(), false, st);
    ASSERT_TRUE(write) << st.describe();
    EXPECT_EQ(write->insert("01", "01aa").code(), "00");
    EXPECT_EQ(write->set_note("n", "v").code(), "00");
    ASSERT_EQ(write->commit().code(), "00");
    EXPECT_EQ(write->insert("02", "02bb").code(), "48");
    EXPECT_EQ(write->set_note("n", "w").code(), "48");
    write.reset();
    IndexedFile y(*engine, "Y.DAT", 4, 0, 2);
    ASSERT_EQ(y.open_input().code(), "00");
    seen.clear();
    EXPECT_EQ(y.each_record(record_seen).code(), "00");
    EXPECT_EQ(seen, (std::vector<std::string>{"01aa"}));
    ASSERT_EQ(y.get_note("n", value).code(), "00");
    EXPECT_EQ(value, "v");
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyedFileOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// On a database a file opened new is made inside its unit: another
// workstation sees no file until the commit, and none after a rollback.
TEST(IndexedFile, OnADatabaseAFileOpenedNewAppearsAtItsCommit) {
    TempDir dir(testing::EngineKind::Database);
    auto engine = dir.engine(), other = dir.engine();
    for (bool commit : {false, true}) {
        IndexedFile f(*engine, "X.DAT", 4, 0, 2);
        FileStatus opened = f.open_new();
        ASSERT_EQ(opened.code(), "00") << opened.reason();
        f.record() = "01aa";
        EXPECT_EQ(f.write_record().code(), "00");
        EXPECT_FALSE(other->exists("X.DAT"));
        if (commit) {
            ASSERT_EQ(f.commit_unit().code(), "00");
        } else {
            f.rollback_unit();
        }
        EXPECT_TRUE(f.close_file().success());
        EXPECT_EQ(other->exists("X.DAT"), commit);
    }
    IndexedFile again(*other, "X.DAT", 4, 0, 2);
    ASSERT_EQ(again.open_input().code(), "00");
    again.set_key("01");
    EXPECT_EQ(again.read_key().code(), "00");
    EXPECT_EQ(again.record(), "01aa");
}

// A file opened new is nobody's until its unit commits: then it is whole
// in place and open as any other; a rollback, a close or a file that
// appeared meanwhile leaves no trace of the building.
// A building of the named file left in the folder (NAME.new.XXXXXXXX).
bool building_left(const TempDir& dir, const std::string& name) {
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        if (e.path().filename().string().rfind(name + ".new", 0) == 0) return true;
    return false;
}

TEST(IndexedFile, AFileOpenedNewAppearsWholeAtItsCommit) {
    TempDir dir;
    auto engine = dir.engine();
    std::string path = dir.file("X.DAT");
    auto write = [](IndexedFile& f, const char* record) {
        f.record() = record;
        return f.write_record().code();
    };
    {
        IndexedFile f(*engine, "X.DAT", 4, 0, 2);
        ASSERT_EQ(f.open_new().code(), "00");
        EXPECT_EQ(write(f, "01aa"), "00");
        EXPECT_FALSE(io::file_exists(path));
        ASSERT_EQ(f.commit_unit().code(), "00");
        EXPECT_TRUE(io::file_exists(path));
        EXPECT_FALSE(building_left(dir, "X.DAT"));
        EXPECT_EQ(write(f, "02bb"), "00");  // on as a file open for input-output
        EXPECT_TRUE(f.close_file().success());
        IndexedFile again(*engine, "X.DAT", 4, 0, 2);
        EXPECT_EQ(again.open_new().code(), "30");
        ASSERT_EQ(again.open_input().code(), "00");
        again.set_key("02");
        EXPECT_EQ(again.read_key().code(), "00");
        EXPECT_EQ(again.record(), "02bb");
    }
    std::string other = dir.file("Y.DAT");
    for (int ending = 0; ending < 3; ++ending) {
        IndexedFile f(*engine, "Y.DAT", 4, 0, 2);
        ASSERT_EQ(f.open_new().code(), "00");
        write(f, "01aa");
        if (ending == 0) f.rollback_unit();
        if (ending == 1) {
            EXPECT_TRUE(f.close_file().success());
        }
        if (ending == 2) {
            std::ofstream(other) << "somebody else's";
            EXPECT_NE(f.commit_unit().code(), "00");
            EXPECT_TRUE(read_bytes(other) == "somebody else's");
            std::filesystem::remove(other);
        }
        EXPECT_FALSE(io::file_exists(other)) << ending;
        EXPECT_FALSE(building_left(dir, "Y.DAT")) << ending;
    }
}

// SQLite's count of the memory it holds costs a global lock on every
// allocation; the files turn it off before the first database is opened,
// so nothing is ever counted.
TEST(KeyedFile, SqliteKeepsNoCountOfItsMemory) {
    TempDir dir;
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 4, 0, 2);
    ASSERT_EQ(f.open_new().code(), "00");
    f.record() = "01aa";
    ASSERT_EQ(f.write_record().code(), "00");
    ASSERT_EQ(f.commit_unit().code(), "00");
    sqlite3_int64 now = -1, highest = -1;
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &now, &highest, 0), SQLITE_OK);
    EXPECT_EQ(now, 0);
    EXPECT_EQ(highest, 0);
}

TEST(KeyedFile, ForeignAndMismatchedFilesAreRefused) {
    TempDir dir;
    EXPECT_TRUE(
        io::replace_file(dir.file("TEXT.DAT"), "this is not a database at all, just some text\n")
            .success());
    auto engine = dir.engine();
    IndexedFile text(*engine, "TEXT.DAT", 4, 0, 2);
    EXPECT_EQ(text.open_input().code(), "39");
    IndexedFile made(*engine, "M.DAT", 4, 0, 2);
    EXPECT_TRUE(made.open_output().success());
    EXPECT_TRUE(made.close_file().success());
    IndexedFile other(*engine, "M.DAT", 5, 0, 2);
    EXPECT_EQ(other.open_io().code(), "39");
    RelativeFile rel(*engine, "M.DAT", 4);
    EXPECT_EQ(rel.open_io().code(), "39");
}

TEST_P(KeyedFileOnEachEngine, RelativeSlotsFromOneTo99999) {
    TempDir dir(GetParam());
    auto engine = dir.engine();
    RelativeFile f(*engine, "R.DAT", 3);
    EXPECT_TRUE(f.open_output().success());
    f.record() = "one";
    EXPECT_EQ(f.write_record(1).code(), "00");
    f.record() = "top";
    EXPECT_EQ(f.write_record(99999).code(), "00");
    EXPECT_EQ(f.write_record(100000).code(), "24");
    EXPECT_EQ(f.write_record(1).code(), "22");
    EXPECT_EQ(f.read_key(1).code(), "00");
    EXPECT_EQ(f.record(), "one");
    EXPECT_EQ(f.read_key(2).code(), "23");
    EXPECT_EQ(f.read_key(0).code(), "23");
    EXPECT_EQ(f.read_key(99999).code(), "00");
    EXPECT_EQ(f.record(), "top");
}

}  // namespace
}  // namespace orv
