// A practice copied between a folder and a database, either way, all or
// nothing; the database's roles tried with real logins.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "posting/posting.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/engine_choice.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/data_file.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::TempDir;

const char* kFiles[] = {"PATIENT.DAT", "PATNAME.DAT", "PATCHART.DAT", "PROCEDUR.DAT",
                        "STATIC.DAT",  "ARTRANS.DAT", "HISTRY91.DAT", "HISTRY92.DAT"};

// The small practice with two years of posted history and a queued walkout.
void make_busy_practice(const TempDir& dir) {
    testing::make_two_years_posted(dir);
    testing::set_queue(
        dir, transaction::empty_queue_record() +
                 testing::queue_record("000130", "920301", '1', "000130", "00150", "00008500"));
}

TEST(CopyPractice, BothWaysTheCopyDumpsTheSameLinesAndChecksSound) {
    TempDir folder, database(EngineKind::Database), back(EngineKind::Folder);
    make_busy_practice(folder);
    std::string error;
    ASSERT_TRUE(tools::copy_practice(folder.path(), database.database(), error)) << error;
    EXPECT_TRUE(testing::check(database).empty());
    // Into a folder that is not there yet.
    std::string again = back.file("practice");
    ASSERT_TRUE(tools::copy_practice(database.database(), again, error)) << error;
    EXPECT_TRUE(tools::check_folder(again).empty());
    auto copy = folder_engine(again);
    for (const char* name : kFiles) {
        auto want = testing::dump(folder, name);
        EXPECT_FALSE(want.empty()) << name;
        EXPECT_EQ(testing::dump(database, name), want) << name;
        tools::FileKind kind;
        std::string err;
        tools::resolve_kind(name, "", "", "", kind, err);
        std::vector<std::string> got;
        EXPECT_TRUE(tools::for_each_record(*copy, name, kind, [&](const tools::Record& r) {
                        got.push_back(tools::format_line(kind, r));
                    }).success());
        EXPECT_EQ(got, want) << name;
    }
    // The same posting run on both sides leaves the same lines.
    ASSERT_TRUE(testing::post_without_terminal(folder));
    ASSERT_TRUE(testing::post_without_terminal(database));
    for (const char* name : kFiles)
        EXPECT_EQ(testing::dump(database, name), testing::dump(folder, name)) << name;
}

TEST(CopyPractice, RefusalsLeaveTheTargetAsItWas) {
    TempDir folder, database(EngineKind::Database), full(EngineKind::Database), other;
    make_busy_practice(folder);
    testing::load(full, "STATIC.DAT", {"KEEP ME"});
    // A file that is not a database in the folder stops the copy part-way:
    // nothing reaches the target.
    std::filesystem::copy_file(folder.file("HISTRY92.DAT"), other.file("HISTRY92.DAT"));
    {
        FILE* f = std::fopen(folder.file("PATNAME.DAT").c_str(), "w");
        std::fputs("not a database", f);
        std::fclose(f);
    }
    struct Case {
        std::string from, to, says;
    } cases[] = {
        {folder.path(), database.database(), "PATNAME.DAT"},
        {folder.path(), other.file("copy"), "PATNAME.DAT"},
        {other.path(), full.database(), "already holds a practice's files"},
        {other.path(), folder.path(), "is not empty"},
        {other.path(), database.database() + " password=s3cret", "password on the command line"},
        {other.file("none"), database.database(), "No such file or directory"},
        {database.database(), other.file("copy"), "holds none of the suite's files"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(tools::copy_practice(c.from, c.to, error)) << c.to;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
    std::vector<std::string> names;
    ASSERT_TRUE(database.engine()->list_files(names).success());
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(std::filesystem::exists(other.file("copy")));
    EXPECT_FALSE(std::filesystem::exists(other.file("copy.copying")));
    EXPECT_EQ(testing::dump(full, "STATIC.DAT")[0].substr(0, 7), "KEEP ME");
}

// A restore into the empty folder the installer made for it (the
// practice's group, the set-group-id bit): the folder is kept with its
// mode and group, every file takes its group, the copy checks sound; a
// copy that stops part-way leaves it empty.
TEST(CopyPractice, IntoAPreparedEmptyFolderKeepsItsModeAndGroup) {
    TempDir from, scratch;
    make_busy_practice(from);
    // Another group than the user's own where the test may give one.
    gid_t group = ::getuid() == 0 ? 65534 : ::getgid();
    std::string target = scratch.file("practice.restored");
    ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(::chown(target.c_str(), static_cast<uid_t>(-1), group), 0);
    ASSERT_EQ(::chmod(target.c_str(), 02770), 0);
    std::string error;
    ASSERT_TRUE(tools::copy_practice(from.path(), target, error)) << error;
    struct stat sb;
    ASSERT_EQ(::stat(target.c_str(), &sb), 0);
    EXPECT_EQ(sb.st_mode & 07777, 02770u);
    EXPECT_EQ(sb.st_gid, group);
    for (const auto& e : std::filesystem::directory_iterator(target)) {
        ASSERT_EQ(::stat(e.path().c_str(), &sb), 0);
        EXPECT_EQ(sb.st_gid, group) << e.path();
    }
    EXPECT_FALSE(std::filesystem::exists(target + "/.copying"));
    EXPECT_EQ(tools::check_practice(*folder_engine(target)), std::vector<std::string>{});

    std::string stopped = scratch.file("second");
    ASSERT_EQ(::mkdir(stopped.c_str(), 02770), 0);
    ASSERT_TRUE(io::replace_file(from.file("PATNAME.DAT"), "not a database").success());
    EXPECT_FALSE(tools::copy_practice(from.path(), stopped, error));
    EXPECT_NE(error.find("nothing was copied"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(stopped));
}

TEST(Backup, FromADatabaseIsTheSameCheckedFolderBackupAsFromTheFolder) {
    TempDir folder, database(EngineKind::Database), out;
    make_busy_practice(folder);
    std::string error;
    ASSERT_TRUE(tools::copy_practice(folder.path(), database.database(), error)) << error;
    std::vector<std::string> from_folder, from_database;
    ASSERT_TRUE(tools::backup_folder(folder.path(), out.file("f"), error, from_folder)) << error;
    // The folder's journal went into the database with its files, and
    // comes out with them.
    ASSERT_TRUE(tools::backup_practice(*database.engine(), out.file("d"), error, from_database))
        << error;
    EXPECT_EQ(from_database, from_folder);
    EXPECT_EQ(from_folder.back(), "POSTING.LOG");
    EXPECT_EQ(testing::read_bytes(out.file("d/POSTING.LOG")),
              testing::read_bytes(folder.file("POSTING.LOG")));
    EXPECT_TRUE(tools::check_manifest(out.file("d")).empty());
    for (const std::string& p : tools::check_folder(out.file("d"))) ADD_FAILURE() << p;
    auto f = folder_engine(out.file("f")), d = folder_engine(out.file("d"));
    for (const std::string& name : from_folder) {
        if (name == "POSTING.LOG") continue;
        tools::FileKind kind;
        tools::resolve_kind(name, "", "", "", kind, error);
        std::vector<std::string> a, b;
        EXPECT_TRUE(tools::for_each_record(*f, name, kind, [&](const tools::Record& r) {
                        a.push_back(tools::format_line(kind, r));
                    }).success());
        EXPECT_TRUE(tools::for_each_record(*d, name, kind, [&](const tools::Record& r) {
                        b.push_back(tools::format_line(kind, r));
                    }).success());
        EXPECT_EQ(b, a) << name;
    }
    // A second backup into the same folder is refused.
    EXPECT_FALSE(tools::backup_practice(*database.engine(), out.file("d"), error, from_database));
    EXPECT_NE(error.find("already holds"), std::string::npos) << error;
}

// An unset variable on the command line leaves FROM or TO empty: a wrong
// call (exit 2), never a crash.
TEST(CopyPractice, AnEmptyFromOrToIsAWrongCall) {
    TempDir folder;
    testing::make_practice(folder);
    EXPECT_EQ(tools::cmd_copy_practice({folder.path(), ""}), 2);
    EXPECT_EQ(tools::cmd_copy_practice({"", folder.file("copy")}), 2);
    EXPECT_FALSE(std::filesystem::exists(folder.file("copy")));
}

// The roles with logins of their own: a front-desk login reads and queues
// but cannot touch a posted entry nor take the queue; a posting login can.
TEST(Roles, AFrontDeskLoginQueuesButCannotChangeHistory) {
    TempDir folder, db(EngineKind::Database);
    make_busy_practice(folder);
    std::string error;
    ASSERT_TRUE(tools::copy_practice(folder.path(), db.database(), error)) << error;
    std::string suffix = std::to_string(::getpid());
    std::string desk = "desk_" + suffix, post = "post_" + suffix;
    std::string clerk = "clerk_" + suffix, night = "night_" + suffix;
    ASSERT_TRUE(db.engine()->grant_roles(desk, post).success());
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + clerk + " LOGIN IN ROLE " + desk));
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + night + " LOGIN IN ROLE " + post));
    std::string as_clerk = db.schema()->setting_as(clerk);
    std::string as_night = db.schema()->setting_as(night);
    std::string h92 = db.schema()->name() + ".\"HISTRY92.DAT\"";
    std::string printed = db.schema()->name() + ".orv_printed";
    std::string journal = db.schema()->name() + ".orv_journal";
    struct Case {
        std::string sql;
        bool clerk_may;
    } cases[] = {
        {"SELECT count(*) FROM " + h92, true},
        {"SELECT count(*) FROM " + db.schema()->name() + ".\"PATIENT.DAT\"", true},
        {"UPDATE " + h92 + " SET record = record", false},
        {"DELETE FROM " + h92, false},
        {"INSERT INTO " + h92 + " VALUES ('x', 'x')", false},
        {"DELETE FROM " + db.schema()->name() + ".\"ARTRANS.DAT\"", false},
        // The day sheet and a balance at the desk read the queue.
        {"SELECT count(*) FROM " + db.schema()->name() + ".\"ARTRANS.DAT\"", true},
        {"DELETE FROM " + db.schema()->name() + ".\"PATIENT.DAT\"", false},
        {"DROP TABLE " + h92, false},
        // Kept copies of what was printed: added and read, never changed.
        {"INSERT INTO " + printed + "(name, program, chart, document) VALUES ('" +
             testing::kept_name("x") + "', 'KLV03016', '000123', 'x')",
         true},
        {"SELECT count(*) FROM " + printed, true},
        {"UPDATE " + printed + " SET document = 'y'", false},
        {"DELETE FROM " + printed, false},
        {"TRUNCATE " + printed, false},
        // The posting journal is the posting run's.
        {"INSERT INTO " + journal + "(block) VALUES ('x')", false},
        {"SELECT count(*) FROM " + journal, false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(testing::run_sql_on(as_clerk, "BEGIN; " + c.sql + "; ROLLBACK", &why),
                  c.clerk_may)
            << c.sql << ": " << why;
    }
    std::string why;
    FileStatus opened;
    bool queued = false;
    auto clerk_engine = engine_from_setting(folder.path(), as_clerk.c_str(), opened);
    ASSERT_NE(clerk_engine, nullptr);
    std::string r = testing::queue_record("000124", "920302", '1', "000124", "01110", "00001200");
    EXPECT_TRUE(clerk_engine->append_queue({r}, io::LockWait(), queued).success());
    // A posting run under the clerk's login is refused and changes nothing.
    auto before = testing::all_history(db);
    // Each login a workstation of its own.
    TempDir clerk_desk(as_clerk), night_desk(as_night);
    std::string last_words;
    PostingSummary s;
    EXPECT_FALSE(testing::post_without_terminal(clerk_desk, &s, PostingMethod::TakenFromAccountKeys,
                                                &last_words));
    EXPECT_NE(last_words.find("permission denied"), std::string::npos) << last_words;
    EXPECT_EQ(testing::all_history(db), before);
    // The posting login posts both queued walkouts, into a new year too.
    std::string r93 = testing::queue_record("000124", "930105", '1', "000124", "01110", "00001300");
    EXPECT_TRUE(clerk_engine->append_queue({r93}, io::LockWait(), queued).success());
    EXPECT_TRUE(testing::post_without_terminal(night_desk, &s, PostingMethod::TakenFromAccountKeys,
                                               &last_words))
        << last_words;
    EXPECT_EQ(s.posted, 3u);
    EXPECT_EQ(testing::queue_bytes(db), transaction::empty_queue_record());
    // Its block is in the database's journal, which it cannot change.
    EXPECT_TRUE(s.journal_kept);
    std::string text;
    ASSERT_TRUE(db.engine()->read_journal(text).success());
    EXPECT_NE(text.find("posting run by "), std::string::npos) << text;
    for (const std::string& sql :
         {"UPDATE " + journal + " SET block = ''", "DELETE FROM " + journal})
        EXPECT_FALSE(testing::run_sql_on(as_night, "BEGIN; " + sql + "; ROLLBACK", &why)) << sql;
    // The front desk reads the year the posting login made.
    EXPECT_TRUE(testing::run_sql_on(
        as_clerk, "SELECT count(*) FROM " + db.schema()->name() + ".\"HISTRY93.DAT\"", &why))
        << why;
    for (const std::string& role : {clerk, night, desk, post})
        testing::run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
}

}  // namespace
}  // namespace orv
