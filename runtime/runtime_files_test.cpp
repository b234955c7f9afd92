// The file organisations and their statuses, the sort and the print stream.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <tuple>

#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/engine.h"
#include "runtime/keyed_file.h"
#include "runtime/posix_io.h"
#include "runtime/print_device.h"
#include "runtime/sequential_file.h"
#include "runtime/sort.h"
#include "tests/support/fixture.h"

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
    io::set_write_fault([](std::string_view, std::string_view) { return ENOSPC; });
    EXPECT_TRUE(f.open_extend().success());
    EXPECT_TRUE(f.write_record("BBBB").success());
    EXPECT_TRUE(f.write_record("CCCC").success());
    FileStatus st = f.close_file();
    io::set_write_fault(nullptr);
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
    std::string path = dir.file("X.DAT");
    auto write = [](IndexedFile& f, const char* record) {
        f.record() = record;
        return f.write_record().code();
    };
    {
        IndexedFile f(path, 4, 0, 2);
        ASSERT_EQ(f.open_new().code(), "00");
        EXPECT_EQ(write(f, "01aa"), "00");
        EXPECT_FALSE(io::file_exists(path));
        ASSERT_EQ(f.commit_unit().code(), "00");
        EXPECT_TRUE(io::file_exists(path));
        EXPECT_FALSE(building_left(dir, "X.DAT"));
        EXPECT_EQ(write(f, "02bb"), "00");  // on as a file open for input-output
        EXPECT_TRUE(f.close_file().success());
        IndexedFile again(path, 4, 0, 2);
        EXPECT_EQ(again.open_new().code(), "30");
        ASSERT_EQ(again.open_input().code(), "00");
        again.set_key("02");
        EXPECT_EQ(again.read_key().code(), "00");
        EXPECT_EQ(again.record(), "02bb");
    }
    std::string other = dir.file("Y.DAT");
    for (int ending = 0; ending < 3; ++ending) {
        IndexedFile f(other, 4, 0, 2);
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
    IndexedFile f(dir.file("X.DAT"), 4, 0, 2);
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
    IndexedFile text(dir.file("TEXT.DAT"), 4, 0, 2);
    EXPECT_EQ(text.open_input().code(), "39");
    IndexedFile made(dir.file("M.DAT"), 4, 0, 2);
    EXPECT_TRUE(made.open_output().success());
    EXPECT_TRUE(made.close_file().success());
    IndexedFile other(dir.file("M.DAT"), 5, 0, 2);
    EXPECT_EQ(other.open_io().code(), "39");
    RelativeFile rel(dir.file("M.DAT"), 4);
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

// A budget that keeps the sort in memory or spills it, and the keys'
// bytes: digits (sorted as numbers), letters, or digits with one letter
// among them (which must sort as bytes all the same).
struct SortCase {
    size_t budget;
    const char* alphabet;
    bool one_letter;
};
class SortTest : public ::testing::TestWithParam<SortCase> {};

// Records "KKKn": key KKK (read in the order 2nd, 1st, 3rd), n the input
// order. Equal keys keep input order, in memory and when runs spill to the
// work file.
TEST_P(SortTest, SortsByKeysKeepingInputOrderOfEqualKeys) {
    TempDir dir;
    std::string input;
    std::vector<std::string> records;
    unsigned seed = 7;
    const char* alphabet = GetParam().alphabet;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1103515245 + 12345;
        char rec[16];
        std::snprintf(rec, sizeof rec, "%c%c%c%04d", alphabet[(seed >> 16) % 5],
                      alphabet[(seed >> 8) % 3], alphabet[(seed >> 4) % 2], i);
        if (GetParam().one_letter && i == 250) rec[0] = 'Z';
        records.push_back(rec);
        input += rec;
    }
    EXPECT_TRUE(io::replace_file(dir.file("IN.DAT"), input).success());
    Sorter s(dir.file("SORT.TMP"), 7, {{1, 1}, {0, 1}, {2, 1}}, GetParam().budget);
    ASSERT_TRUE(s.sort_file(dir.file("IN.DAT")).success());
    std::vector<std::string> expected = records;
    std::stable_sort(
        expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::make_tuple(a[1], a[0], a[2]) < std::make_tuple(b[1], b[0], b[2]);
        });
    std::vector<std::string> got;
    std::string rec;
    uint64_t ordinal;
    while (s.sort_return(rec, ordinal).success()) {
        EXPECT_EQ(records[ordinal], rec);
        got.push_back(rec);
    }
    EXPECT_EQ(s.sort_return(rec).code(), "10");
    EXPECT_EQ(s.end_sort().code(), "00");
    EXPECT_EQ(got, expected);
    if (GetParam().budget < 1000) {
        EXPECT_GT(s.runs_spilled(), 1u);
    }
    EXPECT_FALSE(io::file_exists(dir.file("SORT.TMP")));
}

INSTANTIATE_TEST_SUITE_P(
    InMemoryAndSpilled, SortTest,
    ::testing::Values(SortCase{1u << 20, "ABCDE", false}, SortCase{200u, "ABCDE", false},
                      SortCase{1u << 20, "90817", false}, SortCase{200u, "90817", false},
                      SortCase{1u << 20, "90817", true}, SortCase{200u, "90817", true}));

TEST(Sort, AMissingInputFailsTheSort) {
    TempDir dir;
    Sorter s(dir.file("SORT.TMP"), 6, {{0, 1}});
    EXPECT_EQ(s.sort_file(dir.file("NONE.DAT")).code(), "35");
    std::string rec;
    EXPECT_EQ(s.sort_return(rec).code(), "35");
    EXPECT_EQ(s.end_sort().code(), "35");
}

TEST(PrintDevice, AdvancingOverprintAndFormFeed) {
    TempDir dir;
    PrintDevice p(dir.file("LPT1.PRN"));
    EXPECT_EQ(p.test_printer(), kPrinterReady);
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_after("TITLE   ", 0).success());
    EXPECT_TRUE(p.write_after("UNDERLINE", 0).success());  // lands on a line that holds text
    EXPECT_TRUE(p.write_before("NEXT", 2).success());
    EXPECT_TRUE(p.write_after("", 1).success());
    EXPECT_TRUE(p.write_after("LAST", PrintDevice::kPage).success());
    EXPECT_TRUE(p.write_before("", PrintDevice::kPage).success());
    EXPECT_EQ(p.close_file().code(), "00");
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_before("SECOND", PrintDevice::kPage).success());
    EXPECT_TRUE(p.close_file().success());
    EXPECT_EQ(read_bytes(dir.file("LPT1.PRN")), "TITLE\rUNDERLINE\rNEXT\n\n\n\fLAST\fSECOND\f");
}

// A document that stops part-way gets the end of the line it stands on and
// a form feed, on a file and through a command alike, so the next document
// starts on a page of its own; a document closed whole gets neither.
TEST(PrintDevice, ADocumentClosedUnfinishedEndsItsLineAndEjectsThePage) {
    struct Case {
        std::function<void(PrintDevice&)> writes;
        const char* bytes;  // of the unfinished document and a whole one after it
    } cases[] = {
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_after("LINE", 1).success()); }, "\nLINE\n\f"},
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_before("LINE", 1).success()); }, "LINE\n\f"},
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_before("", 1).success()); }, "\n\f"},
        {[](PrintDevice&) {}, "\f"},
    };
    for (const char* target : {"file", "command"}) {
        for (const Case& c : cases) {
            TempDir dir;
            std::string out = dir.file("LPT1.PRN");
            PrintDevice p(std::string(target) == "file" ? out : "|cat >> " + out);
            ASSERT_TRUE(p.open_output().success());
            c.writes(p);
            ASSERT_TRUE(p.close_unfinished().success()) << target;
            ASSERT_TRUE(p.open_output().success());
            ASSERT_TRUE(p.write_before("NEXT", PrintDevice::kPage).success());
            ASSERT_TRUE(p.close_file().success());
            EXPECT_EQ(read_bytes(out), std::string(c.bytes) + "NEXT\f") << target;
        }
    }
    PrintDevice closed(TempDir().file("LPT1.PRN"));
    EXPECT_EQ(closed.close_unfinished().code(), "42");
}

TEST(PrintDevice, ReadyOnlyWhenTheTargetCanTakeADocument) {
    TempDir dir;
    EXPECT_NE(PrintDevice(dir.file("off/LPT1.PRN")).test_printer(), kPrinterReady);
    std::filesystem::create_directory(dir.file("off"));
    EXPECT_EQ(PrintDevice(dir.file("off/LPT1.PRN")).test_printer(), kPrinterReady);
    EXPECT_EQ(PrintDevice("|cat > /dev/null").test_printer(), kPrinterReady);
    EXPECT_NE(PrintDevice("|no-such-printer-program-here -d x").test_printer(), kPrinterReady);
}

TEST(PrintDevice, APipeReceivesEachDocument) {
    TempDir dir;
    PrintDevice p("|cat >> " + dir.file("piped.txt"));
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_before("HELLO", PrintDevice::kPage).success());
    ASSERT_EQ(p.close_file().code(), "00");
    EXPECT_EQ(read_bytes(dir.file("piped.txt")), "HELLO\f");
}

// A printer command that fails, ends early, never reads or never ends is a
// print failure whose reason says what it did and what it said; the
// program is neither killed (SIGPIPE) nor held beyond the command's limit.
TEST(PrintDevice, APrinterCommandThatFailsOrStallsIsAFailureWithItsWords) {
    const std::string big(1 << 20, 'x');  // more than a pipe holds
    struct Case {
        const char* command;
        bool big_document;
        const char* says;  // "" for success
    } cases[] = {
        {"exit 3", false, "printer command exit 3 failed with exit status 3"},
        {"echo 'lp: The printer or class does not exist.' >&2; exit 1", false,
         "failed with exit status 1: lp: The printer or class does not exist."},
        {"head -c 10 >/dev/null", true, "ended before taking the whole document (0 of 1048576"},
        {"exec sleep 60", true, "did not take the document within 0.30 seconds and was stopped"},
        {"cat >/dev/null; exec sleep 60", false, "did not finish within 0.30 seconds"},
        {"kill -TERM $$", false, "was ended by signal 15"},
        {"cat >/dev/null; echo request id is frontdesk-12; echo noise >&2", true, ""},
    };
    for (const auto& c : cases) {
        PrintDevice p(std::string("|") + c.command);
        p.set_command_limit(30);
        EXPECT_TRUE(p.open_output().success());
        EXPECT_TRUE(
            p.write_before(c.big_document ? big : "STATEMENT", PrintDevice::kPage).success());
        FileStatus st = p.close_file();
        if (!*c.says) {
            EXPECT_EQ(st.code(), "00") << c.command << ": " << st.reason();
            continue;
        }
        EXPECT_EQ(st.code(), "30") << c.command;
        // The bytes actually taken vary with the pipe; the words do not.
        std::string says = c.says;
        EXPECT_NE(st.reason().find(says.substr(0, says.find(" (0 of"))), std::string::npos)
            << c.command << ": " << st.reason();
    }
}

}  // namespace
}  // namespace orv
