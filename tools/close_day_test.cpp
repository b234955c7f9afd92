// Closing the day: the day sheet against its golden file, a failed
// statement reprinted byte for byte from its kept copy, who may read the
// kept copies, and check naming every kind of tampering with a history file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "history/history.h"
#include "posting/history_seal.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"
#include "tests/support/test_server.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/daysheet.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

void post(const TempDir& dir) {
    ASSERT_TRUE(testing::post_without_terminal(dir));
}

// A chart's kept copies, as orvfile reprint finds them on the practice's
// engine.
std::vector<KeptDocument> kept_in(const TempDir& dir, const std::string& chart) {
    std::string error;
    std::vector<KeptDocument> kept = tools::kept_documents(*dir.engine(), chart, error);
    EXPECT_EQ(error, "");
    return kept;
}

class CloseDayOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(CloseDayOnEachEngine, DaySheetOfQueuedAndPostedWithTotalsByTypeMatchesTheGoldenFile) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    // Posted on 03/14/92 and before; then the day's walkouts still queued.
    testing::set_queue(
        dir, testing::queue_record("000123", "920314", '1', "000124", "01110", "00009000") +
                 testing::queue_record("000123", "920314", '2', "000123", "     ", "00005000") +
                 testing::queue_record("000130", "920313", '1', "000130", "00150", "00008500"));
    post(dir);
    testing::set_queue(
        dir, transaction::empty_queue_record() +
                 testing::queue_record("000150", "920314", '1', "000150", "02140", "00013500") +
                 testing::queue_record("000150", "920314", '3', "000150", "     ", "0000100p") +
                 testing::queue_record("000130", "920315", '1', "000130", "01110", "00009000"));
    ManualClock clock("920314", "18051200", 1992);
    std::string sheet, error;
    ASSERT_TRUE(tools::day_sheet(*dir.engine(), "920314", clock, sheet, error)) << error;
    EXPECT_EQ(sheet, testing::golden("daysheet.txt", sheet));

    // --print goes through the printer as the programs print: one document
    // ending in a form feed.
    PrintDevice printer(dir.file("LPT1.PRN"));
    ASSERT_TRUE(tools::print_text(printer, sheet, error)) << error;
    std::string printed = testing::read_bytes(dir.file("LPT1.PRN"));
    EXPECT_EQ(printed, sheet.substr(0, sheet.size() - 1) + "\f");
    PrintDevice off(dir.file("no such folder/LPT1.PRN"));
    EXPECT_FALSE(tools::print_text(off, sheet, error));
    EXPECT_NE(error.find("is not ready"), std::string::npos);
}

TEST(DaySheet, TypedDatesAreCalendarDatesOnly) {
    struct Case {
        const char* typed;
        const char* yymmdd;
    } cases[] = {{"03/14/92", "920314"}, {"02/29/92", "920229"}, {"02/29/93", ""}, {"3/14/92", ""},
                 {"03-14-92", ""},       {"13/01/92", ""},       {"03/14/9x", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(tools::parse_typed_date(c.typed, 1992), c.yymmdd) << c.typed;
}

// Chart 123, one charge and a payment, F4.
const std::string kWalkout =
    "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{TAB}{TAB}{TAB}{TAB}"
    "20.00{F2}{F4}";

TEST_P(CloseDayOnEachEngine, AStatementWhosePrintingFailedIsReprintedByteForByte) {
    TempDir good, failed(GetParam());
    testing::make_practice(good);
    testing::make_practice(failed);
    testing::ProgramRun reference(good, kWalkout);
    reference.go(run_walkout);
    std::string should_have_been = reference.printed();
    ASSERT_NE(should_have_been.find("TOTAL CHARGES FOR TODAY"), std::string::npos);

    // The printer takes the job and then fails (a full spool): the
    // operator is told, presses a key, and the walkout goes on.
    auto full_spool =
        testing::scoped_hook(io::set_write_fault, [](std::string_view path, std::string_view) {
            return path.ends_with("LPT1.PRN") ? ENOSPC : 0;
        });
    testing::ProgramRun broken(failed, kWalkout + "{ENTER}");
    broken.go(run_walkout);
    full_spool.end();
    EXPECT_EQ(broken.printed(), "");
    bool told = false;
    for (const std::string& shot : broken.term.snapshots())
        told = told || shot.find("FILE ERROR ON LPT1") != std::string::npos;
    EXPECT_TRUE(told);

    std::vector<KeptDocument> kept = kept_in(failed, "000123");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].program, "KLV03016");
    EXPECT_EQ(kept[0].when, "19920315-10000000");
    PrintDevice printer(failed.file("LPT1.PRN"));
    std::string error;
    ASSERT_TRUE(tools::reprint(*failed.engine(), kept, printer, error)) << error;
    EXPECT_EQ(testing::read_bytes(failed.file("LPT1.PRN")), should_have_been);

    // Kept where the engine keeps them, and nowhere else.
    EXPECT_EQ(std::filesystem::exists(failed.file("PRINTED")),
              GetParam() == testing::EngineKind::Folder);
    // A kept copy that was changed is not printed as if it were the original.
    if (GetParam() == testing::EngineKind::Folder) {
        std::string path = failed.file("PRINTED/" + kept[0].file);
        ::chmod(path.c_str(), 0644);
        EXPECT_TRUE(io::replace_file(path, should_have_been + "X").success());
        EXPECT_FALSE(tools::reprint(*failed.engine(), kept, printer, error));
        EXPECT_NE(error.find("no longer matches its SHA-256"), std::string::npos) << error;
    }
    // Other charts' copies are not listed.
    EXPECT_TRUE(kept_in(failed, "000124").empty());
    // A family member's statement is kept under the member's own chart,
    // not the account holder's.
    testing::ProgramRun mary(failed, "2{ENTER}124{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}");
    mary.go(run_walkout);
    EXPECT_EQ(kept_in(failed, "000124").size(), 1u);
    EXPECT_EQ(kept_in(failed, "000123").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Engines, CloseDayOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

TEST(Reprint, AnAnnualStatementIsKeptUnderItsAccountHolder) {
    TempDir dir;
    testing::make_practice(dir);
    testing::load(dir, "HISTRY92.DAT",
                  {history::header_record("000123"),
                   "000123920110101000124011100000900 " + std::string(25, ' '),
                   history::trailer_record("000123")});
    // Chart 124 is billed to 000123: the statement is the account holder's.
    testing::ProgramRun run(dir, "2{ENTER}124{ENTER}P{TAB}92{ENTER}{ESC}", "261231");
    run.go(run_history);
    std::vector<KeptDocument> kept = kept_in(dir, "000123");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].program, "KLV03015");
    EXPECT_EQ(testing::read_bytes(dir.file("PRINTED/" + kept[0].file)), run.printed());
    EXPECT_NE(run.printed().find("ANNUAL STATEMENT"), std::string::npos);
}

TEST(Reprint, KeptCopiesFollowTheUmaskLikeTheDataFilesAndAreNeverRewritten) {
    for (mode_t mask : {mode_t(002), mode_t(027)}) {
        TempDir dir;
        testing::make_practice(dir);
        mode_t old = ::umask(mask);
        testing::ProgramRun run(dir, kWalkout);
        run.go(run_walkout);
        ::umask(old);
        struct stat folder, copy;
        ASSERT_EQ(::stat(dir.file("PRINTED").c_str(), &folder), 0);
        EXPECT_EQ(folder.st_mode & 0777, 0777 & ~mask);
        std::vector<KeptDocument> kept = kept_in(dir, "000123");
        ASSERT_FALSE(kept.empty());
        ASSERT_EQ(::stat(dir.file("PRINTED/" + kept[0].file).c_str(), &copy), 0);
        EXPECT_EQ(copy.st_mode & 0777, 0666 & ~mask);
        // Nothing is created over an existing copy.
        EXPECT_TRUE(io::create_new_file(dir.file("PRINTED/" + kept[0].file), "other").is("22"));
        EXPECT_EQ(kept_in(dir, "000123")[0].sha256, kept[0].sha256);
    }
}

// A link planted where the kept copies go is not followed: the statement
// is printed, the operator is told no copy was kept, and the link's target
// stays empty.
TEST(Reprint, APlantedLinkInPlaceOfTheFolderIsNotFollowed) {
    TempDir dir;
    testing::make_practice(dir);
    std::filesystem::create_directory(dir.file("elsewhere"));
    std::filesystem::create_directory_symlink(dir.file("elsewhere"), dir.file("PRINTED"));
    testing::ProgramRun run(dir, kWalkout + "{ENTER}");
    run.go(run_walkout);
    EXPECT_NE(run.printed().find("TOTAL CHARGES FOR TODAY"), std::string::npos);
    bool told = false;
    for (const std::string& shot : run.term.snapshots())
        told = told || shot.find("NO COPY OF THE STATEMENT WAS KEPT") != std::string::npos;
    EXPECT_TRUE(told);
    // The statement did print: the clerk is not told otherwise.
    for (const std::string& shot : run.term.snapshots())
        EXPECT_EQ(shot.find("WAS NOT PRINTED"), std::string::npos) << shot;
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")).size(), 2 * transaction::kLength);
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("elsewhere")));
}

// The sqlite3 shell's view of a history file, for changing it behind the
// programs' backs.
void tamper(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "") << " in " << sql;
    sqlite3_free(err);
    sqlite3_close(db);
}

// Rewrites every seal consistently over what the file now holds, as
// someone who knows the format could.
void reseal(const std::string& path) {
    tamper(path, "DELETE FROM meta WHERE name LIKE 'seal%'");
    auto engine = folder_engine(std::filesystem::path(path).parent_path().string());
    IndexedFile h = history_file(*engine, std::filesystem::path(path).filename().string());
    ASSERT_TRUE(h.open_io().success());
    SealBuilder all(h);
    EXPECT_TRUE(
        h.each_record([&](std::string_view k, std::string_view r) { all.add(k, r); }).success());
    Seal s;
    ASSERT_TRUE(all.seal("1992-03-15 10:00:00", false, s).success());
    EXPECT_TRUE(h.close_file().success());
}

TEST(Seal, CheckNamesEveryPostedRecordChangedAddedOrRemovedOutsideAPostingRun) {
    const std::string payment = "000123920314201";
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> change;
        std::vector<std::string> named;
        std::string queue_after = "";  // a later posting run, after the change
    } cases[] = {
        {"untouched", [](const std::string&) {}, {}},
        {"changed amount",
         [&](const std::string& p) {
             tamper(p,
                    "UPDATE records SET record = substr(record, 1, 26) || '00000500' || "
                    "substr(record, 35) WHERE key = CAST('" +
                        payment + "' AS BLOB)");
         },
         {"HISTRY92.DAT: key 000123920314201: changed after batch 1 sealed it"}},
        {"deleted entry",
         [&](const std::string& p) {
             tamper(p, "DELETE FROM records WHERE key = CAST('" + payment + "' AS BLOB)");
         },
         {"HISTRY92.DAT: key 000123920314201: removed after batch 1 sealed it"}},
        {"inserted entry",
         [](const std::string& p) {
             tamper(p,
                    "INSERT INTO records VALUES(CAST('000123920314202' AS BLOB), CAST('"
                    "000123920314202000123     00005000 " +
                        std::string(25, ' ') + "' AS BLOB))");
         },
         {"HISTRY92.DAT: key 000123920314202: added outside a posting run (no batch sealed it)"}},
        {"changed header",
         [](const std::string& p) {
             tamper(p,
                    "UPDATE records SET record = substr(record, 1, 15) || '00000001' || "
                    "substr(record, 24) WHERE key = CAST('000123000000000' AS BLOB)");
         },
         {"HISTRY92.DAT: key 000123000000000: changed after batch 1 sealed it"}},
        {"seal edited to hide a change",
         [&](const std::string& p) {
             tamper(p,
                    "UPDATE meta SET value = replace(value, 'payments=1/50.00', "
                    "'payments=1/5.00') WHERE name = 'seal 000001'");
         },
         {"HISTRY92.DAT: batch 1: its seal was altered"}},
        {"seals removed",
         [](const std::string& p) { tamper(p, "DELETE FROM meta WHERE name LIKE 'seal%'"); },
         {"HISTRY92.DAT: batch 1, which POSTING.LOG records, is not in the file"}},
        {"changed and every seal rewritten",
         [&](const std::string& p) {
             tamper(p, "DELETE FROM records WHERE key = CAST('" + payment + "' AS BLOB)");
             reseal(p);
         },
         {"HISTRY92.DAT: batch 1 differs from the seal POSTING.LOG records"}},
        // The entry and the file's seals taken out, then an ordinary
        // walkout and the night's run: the run does not seal the file
        // afresh as "earlier unsealed" but follows the journal's batch.
        {"deleted entry and its seals, then a walkout and a posting run",
         [&](const std::string& p) {
             tamper(p, "DELETE FROM records WHERE key = CAST('" + payment +
                           "' AS BLOB); DELETE FROM meta WHERE name LIKE 'seal%'");
         },
         {"HISTRY92.DAT: batch 1: its seal is missing",
          "HISTRY92.DAT: key 000123000000000: added outside a posting run (no batch sealed it)",
          "HISTRY92.DAT: key 000123920314101: added outside a posting run (no batch sealed it)",
          "HISTRY92.DAT: key 000123999999999: added outside a posting run (no batch sealed it)",
          "HISTRY92.DAT: batch 1, which POSTING.LOG records, is not in the file"},
         testing::queue_record("000123", "920316", '1', "000123", "01110", "00009000")},
        // A journal that records one batch under two chains: the seals were
        // begun afresh after being taken out (as an earlier version's run did).
        {"a batch the journal records under two chains",
         [](const std::string& p) {
             std::string log = std::filesystem::path(p).parent_path() / "POSTING.LOG";
             ASSERT_TRUE(io::append_synced(log,
                                           "2026-12-31 22:30:00  posting run by frontdesk\n"
                                           "  sealed HISTRY92.DAT batch 1 chain " +
                                               std::string(64, 'f') + "\n\n")
                             .success());
         },
         {"HISTRY92.DAT: batch 1: POSTING.LOG records two different seals for it (chains "
          "35b881ba... and ffffffff...): the file was sealed afresh after its seals were "
          "removed"}},
        {"deleted entry whose number a later run posts under",
         [&](const std::string& p) {
             tamper(p, "DELETE FROM records WHERE key = CAST('" + payment + "' AS BLOB)");
         },
         {"HISTRY92.DAT: key 000123920314201: removed after batch 1 sealed it (batch 2 posted "
          "under its number again)"},
         testing::queue_record("000123", "920314", '2', "000123", "     ", "00001000")},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        EXPECT_TRUE(
            io::replace_file(
                dir.file("ARTRANS.DAT"),
                testing::queue_record("000123", "920314", '1', "000124", "01110", "00009000") +
                    testing::queue_record("000123", "920314", '2', "000123", "     ", "00005000"))
                .success());
        post(dir);
        c.change(dir.file("HISTRY92.DAT"));
        if (!c.queue_after.empty()) {
            EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), c.queue_after).success());
            post(dir);
        }
        EXPECT_EQ(tools::check_folder(dir.path()), c.named) << c.what;
    }
}

// A batch too big for one note is written in parts as it is gathered;
// each part is covered by the batch's hash.
TEST(Seal, ABatchInPartsVerifiesAndAMissingPartIsNamed) {
    TempDir dir;
    auto engine = dir.engine();
    IndexedFile h = history_file(*engine, "HISTRY92.DAT");
    ASSERT_TRUE(h.open_new().success());
    SealBuilder batch(h, 3);
    for (int i = 1; i <= 10; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "000123920105%c%02d", i % 2 ? '1' : '2', i);
        std::string rec = std::string(key) + "000123011100000900 ";
        rec.resize(history::kLength, ' ');
        h.record() = rec;
        ASSERT_TRUE(h.write_record().success());
        batch.add(key, rec);
    }
    Seal made;
    ASSERT_TRUE(batch.seal("1992-01-05 18:00:00", false, made).success());
    ASSERT_TRUE(h.commit_unit().success());
    EXPECT_TRUE(h.close_file().success());
    ASSERT_TRUE(h.open_input().success());
    SealCheck c = verify_seals(h);
    EXPECT_TRUE(h.close_file().success());
    EXPECT_TRUE(c.problems.empty()) << c.problems[0];
    ASSERT_EQ(c.seals.size(), 1u);
    EXPECT_EQ(c.seals[0].parts, 4);
    EXPECT_EQ(c.seals[0].records, 10u);
    EXPECT_EQ(c.seals[0].totals[TypeTotals::Charge], (TypeTotal{5, 45000}));
    EXPECT_EQ(c.seals[0].totals[TypeTotals::Payment], (TypeTotal{5, 45000}));
    tamper(dir.file("HISTRY92.DAT"), "DELETE FROM meta WHERE name = 'seal 000001 part 000004'");
    ASSERT_TRUE(h.open_input().success());
    c = verify_seals(h);
    EXPECT_EQ(c.problems,
              (std::vector<std::string>{
                  "batch 1: its list of entries was altered",
                  "key 000123920105210: added outside a posting run (no batch sealed it)"}));
}

// A backup carries the journal beside the history files, so a copy is
// checked against the seals it recorded too.
TEST(Seal, ABackupCarriesTheJournalAndIsCheckedAgainstIt) {
    TempDir dir;
    testing::make_practice(dir);
    EXPECT_TRUE(io::replace_file(
                    dir.file("ARTRANS.DAT"),
                    testing::queue_record("000123", "920314", '2', "000123", "     ", "00005000"))
                    .success());
    post(dir);
    std::string error;
    std::vector<std::string> copied;
    ASSERT_TRUE(tools::backup_folder(dir.path(), dir.file("copy"), error, copied)) << error;
    EXPECT_EQ(testing::read_bytes(dir.file("copy/POSTING.LOG")),
              testing::read_bytes(dir.file("POSTING.LOG")));
    EXPECT_TRUE(tools::check_manifest(dir.file("copy")).empty());
    EXPECT_TRUE(tools::check_folder(dir.file("copy")).empty());
    tamper(dir.file("copy/HISTRY92.DAT"),
           "DELETE FROM records WHERE key = CAST('000123920314201' AS BLOB)");
    reseal(dir.file("copy/HISTRY92.DAT"));
    EXPECT_EQ(tools::check_folder(dir.file("copy")),
              (std::vector<std::string>{
                  "HISTRY92.DAT: batch 1 differs from the seal POSTING.LOG records"}));
}

// On a database the journal is the database's: a posting run from any
// workstation writes its block there, and check holds the file's seals to
// it, whichever folder check runs in.
TEST(Seal, OnADatabaseCheckComparesTheSealsWithTheDatabasesJournal) {
    TempDir dir(testing::EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(
        dir, testing::queue_record("000123", "920314", '1', "000124", "01110", "00009000"));
    post(dir);
    EXPECT_FALSE(std::filesystem::exists(dir.file("POSTING.LOG")));
    std::string journal;
    ASSERT_TRUE(dir.engine()->read_journal(journal).success());
    EXPECT_NE(journal.find("sealed HISTRY92.DAT batch 1 chain "), std::string::npos) << journal;
    EXPECT_EQ(testing::check(dir), std::vector<std::string>{});
    // The seals taken out of the file behind the programs' backs.
    ASSERT_TRUE(testing::run_sql("DELETE FROM " + dir.schema()->name() +
                                 ".orv_notes WHERE file = 'HISTRY92.DAT' AND name LIKE 'seal%'"));
    std::vector<std::string> problems = testing::check(dir);
    EXPECT_NE(std::find(problems.begin(), problems.end(),
                        "HISTRY92.DAT: batch 1, which the posting journal records, is not in the "
                        "file"),
              problems.end())
        << ::testing::PrintToString(problems);
}

// The database's case of the seal table: an entry and the file's seal
// rows taken out on the server (the owner's own rights, the insert-only
// trigger set aside), then an ordinary walkout and the night's run. The
// run follows the journal's batch instead of sealing the file afresh, so
// check goes on naming what is gone.
TEST(Seal, OnADatabaseSealsTakenOutWithAnEntryAreNotBegunAfreshByTheNextRun) {
    TempDir dir(testing::EngineKind::Database);
    testing::make_practice(dir);
    testing::set_queue(
        dir, testing::queue_record("000123", "920314", '1', "000124", "01110", "00009000") +
                 testing::queue_record("000123", "920314", '2', "000123", "     ", "00005000"));
    post(dir);
    std::string s = dir.schema()->name(), error;
    ASSERT_TRUE(testing::run_sql(
        "SET session_replication_role = replica; DELETE FROM " + s +
            ".\"HISTRY92.DAT\" WHERE key = convert_to('000123920314201', 'UTF8'); DELETE FROM " +
            s + ".orv_notes WHERE file = 'HISTRY92.DAT' AND name LIKE 'seal%'",
        &error))
        << error;
    testing::ProgramRun walkout(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ESC}{ESC}",
                                "920316");
    walkout.go(run_walkout);
    post(dir);
    EXPECT_EQ(
        testing::check(dir),
        (std::vector<std::string>{
            "HISTRY92.DAT: batch 1: its seal is missing",
            "HISTRY92.DAT: key 000123000000000: added outside a posting run (no batch sealed it)",
            "HISTRY92.DAT: key 000123920314101: added outside a posting run (no batch sealed it)",
            "HISTRY92.DAT: key 000123999999999: added outside a posting run (no batch sealed it)",
            "HISTRY92.DAT: batch 1, which the posting journal records, is not in the file"}));
}

TEST(Seal, AFileFromBeforeSealsIsSealedOnceAndSaysWhatIsNotProven) {
    TempDir dir;
    testing::make_practice(dir);
    testing::load(dir, "HISTRY92.DAT",
                  {history::header_record("000130"),
                   "000130920105101000130011100000900 " + std::string(25, ' '),
                   history::trailer_record("000130")});
    std::vector<std::string> notices;
    EXPECT_TRUE(tools::check_folder(dir.path(), &notices).empty());
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "HISTRY92.DAT: not sealed yet; the next posting run into it seals the "
                           "records it holds"}));
    EXPECT_TRUE(io::replace_file(
                    dir.file("ARTRANS.DAT"),
                    testing::queue_record("000130", "920314", '2', "000130", "     ", "00001000"))
                    .success());
    post(dir);
    EXPECT_TRUE(tools::check_folder(dir.path(), &notices).empty());
    EXPECT_EQ(notices, (std::vector<std::string>{
                           "HISTRY92.DAT: batch 1 sealed the 3 records the file held on "
                           "2026-12-31; what came before is not sealed"}));
    // From then on the old entries are watched as well.
    tamper(dir.file("HISTRY92.DAT"),
           "DELETE FROM records WHERE key = CAST('000130920105101' AS BLOB)");
    EXPECT_EQ(tools::check_folder(dir.path()),
              (std::vector<std::string>{
                  "HISTRY92.DAT: key 000130920105101: removed after batch 1 sealed it"}));
}

}  // namespace
}  // namespace orv
