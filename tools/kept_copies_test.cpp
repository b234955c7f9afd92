// The kept copies of printed documents and the posting journal as a
// practice's records that are never changed: carried whole by copy-practice
// and backup (each copy checked on the way), and on a database refused any
// change by their owner too.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "records/layouts.h"
#include "runtime/base/clock.h"
#include "runtime/base/sha256.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/daysheet.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::TempDir;

// Prints a document through the engine's keeper, as the programs do, and
// answers the bytes that went to the printer.
std::string print_kept(Engine& engine, const TempDir& dir, const std::string& chart,
                       const std::string& text, const std::string& time) {
    ManualClock clock("920315", time, 1992);
    PrintDevice printer(dir.file("ORIGINAL.PRN"));
    printer.keep_copies([&](const KeptDocument& doc,
                            const std::string& bytes) { return engine.keep_printed(doc, bytes); },
                        "KLV03016", clock);
    printer.set_chart(chart);
    EXPECT_TRUE(printer.open_output().success());
    EXPECT_TRUE(printer.write_after(text, 1).success());
    EXPECT_TRUE(printer.write_before("", PrintDevice::kPage).success());
    EXPECT_TRUE(printer.close_file().success());
    EXPECT_TRUE(printer.keep_failure().success()) << printer.keep_failure().describe();
    std::string printed = testing::read_bytes(dir.file("ORIGINAL.PRN"));
    std::filesystem::remove(dir.file("ORIGINAL.PRN"));
    return printed;
}

// A practice with two kept statements of one chart and one of another.
struct KeptPractice {
    std::string first, second, other;
};
KeptPractice make_kept_practice(const TempDir& dir) {
    testing::make_practice(dir);
    testing::set_queue(dir, transaction::empty_queue_record());
    auto engine = dir.engine();
    KeptPractice p;
    p.first = print_kept(*engine, dir, "000123", "SMITH, JOHN   PROPHYLAXIS", "10000000");
    p.second = print_kept(*engine, dir, "000123", "SMITH, JOHN   PAYMENT", "10300000");
    p.other = print_kept(*engine, dir, "000130", "LEE, ANNA     X-RAYS", "11000000");
    return p;
}

// What orvfile reprint sends for a chart's kept copies on a practice.
std::string reprinted(Engine& engine, const TempDir& scratch, const std::string& chart) {
    std::string error;
    std::vector<KeptDocument> docs = tools::kept_documents(engine, chart, error);
    EXPECT_EQ(error, "");
    std::string out = scratch.file("REPRINT-" + chart + ".PRN");
    std::filesystem::remove(out);
    PrintDevice printer(out);
    EXPECT_TRUE(tools::reprint(engine, docs, printer, error)) << error;
    return testing::read_bytes(out);
}

// A kept copy's bytes changed where they are kept, behind the engine's back.
void damage_kept_copy(const TempDir& dir, const KeptDocument& doc) {
    if (dir.kind() == EngineKind::Folder) {
        std::string path = dir.file("PRINTED/" + doc.file);
        ::chmod(path.c_str(), 0644);
        ASSERT_TRUE(io::replace_file(path, "NOT WHAT WAS PRINTED\f").success());
        return;
    }
    std::string table = dir.schema()->name() + ".orv_printed";
    std::string why;
    ASSERT_TRUE(testing::run_sql("ALTER TABLE " + table + " DISABLE TRIGGER orv_insert_only; " +
                                     "UPDATE " + table + " SET document = 'NOT WHAT WAS PRINTED' " +
                                     "WHERE name = '" + doc.file + "'; ALTER TABLE " + table +
                                     " ENABLE TRIGGER orv_insert_only",
                                 &why))
        << why;
}

class KeptCopies : public ::testing::TestWithParam<EngineKind> {};
INSTANTIATE_TEST_SUITE_P(Engines, KeptCopies, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// copy-practice carries every kept copy to the other engine and back, and
// orvfile reprint on each side sends what was printed, byte for byte.
TEST_P(KeptCopies, CopyPracticeCarriesThemBothWaysAndReprintIsTheSame) {
    EngineKind there = GetParam() == EngineKind::Folder ? EngineKind::Database : EngineKind::Folder;
    TempDir source(GetParam()), target(there), back(GetParam());
    KeptPractice p = make_kept_practice(source);
    auto where = [](const TempDir& d, const std::string& name) {
        return d.kind() == EngineKind::Database ? d.database() : d.file(name);
    };
    std::string from = source.kind() == EngineKind::Database ? source.database() : source.path();
    std::string error;
    ASSERT_TRUE(tools::copy_practice(from, where(target, "practice"), error)) << error;
    ASSERT_TRUE(tools::copy_practice(where(target, "practice"), where(back, "practice"), error))
        << error;
    auto engine_of = [](const TempDir& d, const std::string& name) {
        return d.kind() == EngineKind::Database ? d.engine() : folder_engine(d.file(name));
    };
    auto source_engine = source.engine();
    for (auto* side : {&target, &back}) {
        auto engine = engine_of(*side, "practice");
        std::vector<KeptDocument> all, want;
        ASSERT_TRUE(engine->kept_printed("", all).success());
        ASSERT_TRUE(source_engine->kept_printed("", want).success());
        ASSERT_EQ(all.size(), 3u);
        for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].file, want[i].file);
        EXPECT_EQ(reprinted(*engine, *side, "000123"), p.first + p.second);
        EXPECT_EQ(reprinted(*engine, *side, "000130"), p.other);
    }
    EXPECT_TRUE(tools::check_folder(GetParam() == EngineKind::Folder ? back.file("practice")
                                                                     : target.file("practice"))
                    .empty());
}

// A kept copy that no longer matches its SHA-256 is named, and stops the
// copy: nothing of the practice reaches the target.
TEST_P(KeptCopies, ADamagedCopyStopsCopyPracticeAndNothingIsCopied) {
    EngineKind there = GetParam() == EngineKind::Folder ? EngineKind::Database : EngineKind::Folder;
    TempDir source(GetParam()), target(there);
    make_kept_practice(source);
    std::vector<KeptDocument> docs;
    ASSERT_TRUE(source.engine()->kept_printed("000130", docs).success());
    ASSERT_EQ(docs.size(), 1u);
    damage_kept_copy(source, docs[0]);
    std::string from = source.kind() == EngineKind::Database ? source.database() : source.path();
    std::string to = there == EngineKind::Database ? target.database() : target.file("practice");
    std::string error;
    EXPECT_FALSE(tools::copy_practice(from, to, error));
    EXPECT_NE(error.find(docs[0].file + " no longer matches its SHA-256"), std::string::npos)
        << error;
    EXPECT_NE(error.find("nothing was copied"), std::string::npos) << error;
    if (there == EngineKind::Folder) {
        EXPECT_FALSE(std::filesystem::exists(to));
        EXPECT_FALSE(std::filesystem::exists(to + ".copying"));
    } else {
        auto engine = target.engine();
        std::vector<std::string> names;
        std::vector<KeptDocument> kept;
        ASSERT_TRUE(engine->list_files(names).success());
        EXPECT_TRUE(names.empty());
        ASSERT_TRUE(engine->kept_printed("", kept).success());
        EXPECT_TRUE(kept.empty());
    }
}

// backup writes every kept copy into the backup's PRINTED folder under its
// own name, the manifest covers each, and check finds a changed, a missing
// or an extra copy; a damaged copy in the practice stops the backup.
TEST_P(KeptCopies, BackupWritesThemAndItsCheckCoversThem) {
    TempDir source(GetParam()), out;
    KeptPractice p = make_kept_practice(source);
    auto engine = source.engine();
    std::string error;
    std::vector<std::string> copied;
    ASSERT_TRUE(tools::backup_practice(*engine, out.file("b"), error, copied)) << error;
    EXPECT_TRUE(tools::check_manifest(out.file("b")).empty());
    std::vector<KeptDocument> docs;
    ASSERT_TRUE(engine->kept_printed("", docs).success());
    ASSERT_EQ(docs.size(), 3u);
    for (const KeptDocument& d : docs) {
        EXPECT_NE(std::find(copied.begin(), copied.end(), "PRINTED/" + d.file), copied.end());
        std::string bytes;
        ASSERT_TRUE(engine->read_printed(d, bytes).success());
        EXPECT_EQ(testing::read_bytes(out.file("b/PRINTED/" + d.file)), bytes);
    }
    auto backup = folder_engine(out.file("b"));
    EXPECT_EQ(reprinted(*backup, out, "000123"), p.first + p.second);

    std::string changed = out.file("b/PRINTED/" + docs[0].file);
    std::string missing = out.file("b/PRINTED/" + docs[1].file);
    ::chmod(changed.c_str(), 0644);
    ASSERT_TRUE(io::replace_file(changed, "CHANGED\f").success());
    std::filesystem::remove(missing);
    ASSERT_TRUE(io::replace_file(out.file("b/PRINTED/planted.PRN"), "X").success());
    std::vector<std::string> want = {
        "PRINTED/" + docs[0].file + ": 8 bytes, the manifest says " +
            std::to_string(p.first.size()),
        "PRINTED/" + docs[1].file + ": listed in the manifest but missing",
        "PRINTED/planted.PRN: not in the manifest"};
    std::vector<std::string> found = tools::check_manifest(out.file("b"));
    std::sort(found.begin(), found.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);

    damage_kept_copy(source, docs[2]);
    copied.clear();
    EXPECT_FALSE(tools::backup_practice(*engine, out.file("c"), error, copied));
    EXPECT_NE(error.find(docs[2].file + " no longer matches its SHA-256"), std::string::npos)
        << error;
    EXPECT_NE(error.find("is not complete"), std::string::npos) << error;
}

// On a database both tables are insert-only for every role, their owner's
// too: an update, a delete or a truncate is refused, an insert and a read
// go on, and reprint still verifies what was kept.
TEST(InsertOnlyTables, TheOwnerCannotChangeKeptCopiesOrTheJournal) {
    TempDir dir(EngineKind::Database);
    KeptPractice p = make_kept_practice(dir);
    auto engine = dir.engine();
    ASSERT_TRUE(engine->append_journal("posting run by night\n").success());
    std::string printed = dir.schema()->name() + ".orv_printed";
    std::string journal = dir.schema()->name() + ".orv_journal";
    // The test server's owner is a superuser: more than any owner.
    const std::string& owner = dir.database();
    struct Case {
        std::string sql;
        bool allowed;
    } cases[] = {
        {"UPDATE " + printed + " SET document = 'y'", false},
        {"UPDATE " + printed + " SET chart = chart WHERE false", false},
        {"DELETE FROM " + printed, false},
        {"TRUNCATE " + printed, false},
        {"UPDATE " + journal + " SET block = ''", false},
        {"DELETE FROM " + journal, false},
        {"TRUNCATE " + journal, false},
        {"INSERT INTO " + printed + "(name, program, chart, document) VALUES ('" +
             testing::kept_name("x") + "', 'KLV03016', '000123', 'x')",
         true},
        {"INSERT INTO " + journal + "(block) VALUES ('x')", true},
        {"SELECT count(*) FROM " + printed, true},
        {"SELECT count(*) FROM " + journal, true},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(testing::run_sql_on(owner, "BEGIN; " + c.sql + "; ROLLBACK", &why), c.allowed)
            << c.sql << ": " << why;
        if (!c.allowed) {
            EXPECT_NE(why.find("is only ever added to"), std::string::npos) << why;
        }
    }
    EXPECT_EQ(reprinted(*engine, dir, "000123"), p.first + p.second);
    std::string text;
    ASSERT_TRUE(engine->read_journal(text).success());
    EXPECT_EQ(text, "posting run by night\n");
}

// A row an earlier version took with a "/" in its program's part: it is
// no kept copy's name, so reprints, backups and copies leave it out rather
// than fail on it every night (the server refuses such a name since).
TEST(KeptCopies, ARowNamedOutsideTheFormStopsNoBackupOrCopy) {
    TempDir dir(EngineKind::Database), out;
    KeptPractice p = make_kept_practice(dir);
    std::string schema = dir.schema()->name(), sha = sha256_hex("ACCOUNT PAID IN FULL");
    testing::as_an_earlier_version_made_it(schema);
    std::string error;
    ASSERT_TRUE(
        testing::run_sql("INSERT INTO " + schema +
                             ".orv_printed(name, kept_at, program, chart, sha256, document) VALUES "
                             "('20991231-23595999-KLV/../../x-000123-" +
                             sha + ".PRN', '20991231-23595999', 'KLV/../../x', '000123', '" + sha +
                             "', convert_to('ACCOUNT PAID IN FULL', 'UTF8'))",
                         &error))
        << error;
    auto engine = dir.engine();
    std::vector<std::string> copied;
    EXPECT_TRUE(tools::backup_practice(*engine, out.file("b"), error, copied)) << error;
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
        EXPECT_EQ(e.path().filename().string().find("x-000123"), std::string::npos) << e.path();
    EXPECT_EQ(tools::check_folder(out.file("b")), std::vector<std::string>{});
    EXPECT_TRUE(tools::copy_practice(dir.database(), out.file("folder"), error)) << error;
    EXPECT_EQ(reprinted(*engine, dir, "000123"), p.first + p.second);
    for (const auto& e : std::filesystem::recursive_directory_iterator(out.path()))
        EXPECT_EQ(e.path().filename().string().find("x-000123"), std::string::npos) << e.path();
}

// A practice whose tables were made before the triggers: a front-desk
// login goes on keeping copies without them, and the owner's next run
// that keeps a copy brings the practice to the rules (the triggers among
// them); orvfile roles does so too.
TEST(InsertOnlyTables, AnOlderPracticeGetsTheTriggersFromItsOwner) {
    TempDir dir(EngineKind::Database);
    make_kept_practice(dir);
    std::string schema = dir.schema()->name();
    testing::as_an_earlier_version_made_it(schema);
    ASSERT_TRUE(testing::run_sql("DROP TRIGGER orv_insert_only ON " + schema +
                                 ".orv_printed; DROP TRIGGER orv_insert_only ON " + schema +
                                 ".orv_journal; DROP FUNCTION " + schema + ".orv_insert_only()"));
    std::string suffix = std::to_string(::getpid());
    std::string desk = "keptdesk_" + suffix, post = "keptpost_" + suffix,
                clerk = "keptclerk_" + suffix;
    {
        ASSERT_TRUE(testing::run_sql("CREATE ROLE " + desk + " NOLOGIN; CREATE ROLE " + post +
                                     " NOLOGIN; CREATE ROLE " + clerk + " LOGIN IN ROLE " + desk));
        testing::grant_as_an_earlier_version(schema, desk, post);
        TempDir desk_dir(dir.schema()->setting_as(clerk));
        auto clerk_engine = desk_dir.engine();
        ASSERT_NE(clerk_engine, nullptr);
        print_kept(*clerk_engine, desk_dir, "000150", "SMITH, JOAN", "12000000");
    }
    std::string why;
    EXPECT_TRUE(testing::run_sql("BEGIN; DELETE FROM " + schema + ".orv_printed; ROLLBACK", &why))
        << "no trigger yet: " << why;
    // The owner keeps a copy: both tables are guarded from then on.
    auto engine = dir.engine();
    print_kept(*engine, dir, "000150", "SMITH, JOAN", "12300000");
    for (const char* table : {".orv_printed", ".orv_journal"})
        EXPECT_FALSE(testing::run_sql("BEGIN; DELETE FROM " + schema + table + "; ROLLBACK", &why))
            << table;
    std::vector<KeptDocument> docs;
    ASSERT_TRUE(engine->kept_printed("000150", docs).success());
    EXPECT_EQ(docs.size(), 2u);
    // orvfile roles on such a practice grants, and adds them too.
    testing::as_an_earlier_version_made_it(schema);
    ASSERT_TRUE(testing::run_sql("DROP TRIGGER orv_insert_only ON " + schema +
                                 ".orv_printed; DROP TRIGGER orv_insert_only ON " + schema +
                                 ".orv_journal"));
    EXPECT_TRUE(engine->grant_roles(desk, post).success());
    for (const char* table : {".orv_printed", ".orv_journal"})
        EXPECT_FALSE(testing::run_sql("BEGIN; TRUNCATE " + schema + table + "; ROLLBACK", &why))
            << table;
    for (const std::string& role : {clerk, desk, post})
        testing::run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
}

}  // namespace
}  // namespace orv
