// The importers, export and backup as an administrator meets them: real CSV,
// refused rows that name their line and field and leave the files as they
// were, round trips, and a backup taken while a posting run writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "posting/posting.h"
#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "tests/support/fixture.h"
#include "tools/backup.h"
#include "tools/commands.h"
#include "tools/csv.h"
#include "tools/import.h"

namespace orv {
namespace {

using testing::TempDir;

const char* kHeader =
    "chart_number,last_name,first_name,middle_initial,address_line_1,address_line_2,birth_date,"
    "account_number,responsible_chart\n";

TEST(Csv, ReadsWhatSpreadsheetsWrite) {
    struct Case {
        std::string text;
        std::vector<std::vector<std::string>> rows;
        std::vector<size_t> lines;
    } cases[] = {
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {1, 2}},
        {"\xEF\xBB\xBF"
         "a\n\n\"x, y\"\n",
         {{"a"}, {"x, y"}},
         {1, 3}},
        {"a,b\n\"say \"\"hi\"\"\",\"two\nlines\"\nlast,\n",
         {{"a", "b"}, {"say \"hi\"", "two\nlines"}, {"last", ""}},
         {1, 2, 4}},
        {"a,b", {{"a", "b"}}, {1}},
    };
    for (const Case& c : cases) {
        std::vector<tools::CsvRow> rows;
        std::string error;
        ASSERT_TRUE(tools::parse_csv(c.text, rows, error)) << error;
        ASSERT_EQ(rows.size(), c.rows.size()) << c.text;
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].fields, c.rows[i]) << c.text;
            EXPECT_EQ(rows[i].line, c.lines[i]) << c.text;
        }
    }
    for (const char* bad : {"a\n\"open", "a\nx\"y\n", "a\n\"q\"x\n"}) {
        std::vector<tools::CsvRow> rows;
        std::string error;
        EXPECT_FALSE(tools::parse_csv(bad, rows, error)) << bad;
        EXPECT_NE(error.find("line 2"), std::string::npos) << error;
    }
    EXPECT_EQ(tools::csv_field("O'BRIEN, \"PAT\""), "\"O'BRIEN, \"\"PAT\"\"\"");
    EXPECT_EQ(tools::csv_field("PLAIN"), "PLAIN");
}

// What orvfile check says about the three patient files.
std::vector<std::string> patient_problems(const TempDir& dir) {
    std::vector<std::string> found;
    for (const std::string& p : tools::check_folder(dir.path()))
        if (p.rfind("PATIENT.DAT", 0) == 0 || p.rfind("PATCHART.DAT", 0) == 0 ||
            p.rfind("PATNAME.DAT", 0) == 0)
            found.push_back(p);
    return found;
}

TEST(Import, PatientsBuildThreeConsistentFiles) {
    TempDir dir;
    std::string csv = std::string(kHeader) +
                      "000123,Smith,John,Q,12 ELM STREET,\"SPRINGFIELD, IL 62701\",540316,,\r\n"
                      "000124,SMITH,MARY,A,12 ELM STREET,,1956-08-12,,000123\r\n"
                      "000150,SMITH,Joan,,,,,004711,000150\r\n";
    auto out = tools::import_patients(dir.path(), "p.csv", csv, false);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.imported, 3u);
    EXPECT_EQ(testing::dump(dir, "PATCHART.DAT"),
              (std::vector<std::string>{"00012300001", "00012400002", "00015000003"}));
    // Name keys upper-cased; one sequence per key, from 01, in file order.
    EXPECT_EQ(testing::dump(dir, "PATNAME.DAT"),
              (std::vector<std::string>{"SMITH     J0100001", "SMITH     J0200003",
                                        "SMITH     M0100002"}));
    auto master = testing::dump(dir, "PATIENT.DAT");
    ASSERT_EQ(master.size(), 3u);
    std::string second = master[1].substr(6);
    EXPECT_EQ(patient::birth_date.of(second), "560812");
    EXPECT_EQ(patient::responsible_chart.of(second), "000123");
    EXPECT_EQ(patient::account_number.of(master[0].substr(6)), "000000");
    EXPECT_EQ(patient::address_line_2.of(master[0].substr(6)), "SPRINGFIELD, IL 62701         ");
    EXPECT_EQ(patient_problems(dir), std::vector<std::string>{});

    // --append: new slots, the next free sequence of a shared key, and a
    // responsible party already on file.
    out = tools::import_patients(dir.path(), "more.csv",
                                 "last_name,first_name,chart_number,responsible_chart\n"
                                 "SMITH,JUDY,000160,000123\n",
                                 true);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(testing::dump(dir, "PATNAME.DAT")[2], "SMITH     J0300004");
    EXPECT_EQ(testing::dump(dir, "PATCHART.DAT").back(), "00016000004");
    EXPECT_EQ(patient_problems(dir), std::vector<std::string>{});
}

TEST(Import, ARefusedRowNamesItsLineAndFieldAndWritesNothing) {
    struct Case {
        const char* rows;  // after the header (or a whole file when it starts with '!')
        const char* says;
    } cases[] = {
        {"!chart_number,last_name,first_name,shoe_size\n", "line 1: unknown column 'shoe_size'"},
        {"!chart_number,last_name\n", "line 1: the required column 'first_name' is missing"},
        {"!chart_number,last_name,first_name,last_name\n",
         "line 1: column 'last_name' is named twice"},
        {"000200,LEE,ANNA\n", "line 2: has 3 fields, the header 9"},
        {"12345,LEE,ANNA,,,,,,\n", "line 2: chart_number: '12345' is not 6 digits"},
        {"999999,LEE,ANNA,,,,,,\n", "line 2: chart_number: '999999' is not 6 digits"},
        {"000200,LEE,ANNA,,,,,,\n000200,LEE,AL,,,,,,\n",
         "line 3: chart_number: 000200 is already in this file"},
        {"000123,LEE,ANNA,,,,,,\n", "line 2: chart_number: 000123 is already on file"},
        {"000200,LEE,ANNA,,,,560231,,\n", "line 2: birth_date: '560231' is not a date"},
        {"000200,LEE,ANNA,,,,5602,,\n", "line 2: birth_date: '5602' is not 6 digits"},
        {"000200,LEE,ANNA,,,,,,000777\n", "line 2: responsible_chart: 000777 is neither on file"},
        {"000200,LEEWARD-HAMPTON-SMYTHE,ANNA,,,,,,\n",
         "line 2: last_name: 'LEEWARD-HAMPTON-SMYTHE' is 22 characters, the field holds 20"},
        {"000200,L\xC3\x89VESQUE,ANNA,,,,,,\n",
         "line 2: last_name: holds a character outside plain ASCII"},
        {"000200,,ANNA,,,,,,\n", "line 2: last_name: is required"},
        {"000200,\"LEE,ANNA,,,,,,\n", "line 2: a quoted field is not closed"},
        {"000200,LEE,ANNA,,,,,,\n000201,LEE,AL,XY,,,,,\n",
         "line 3: middle_initial: 'XY' is 2 characters"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        std::vector<std::vector<std::string>> before;
        for (const char* f : {"PATIENT.DAT", "PATCHART.DAT", "PATNAME.DAT"})
            before.push_back(testing::dump(dir, f));
        std::string csv =
            c.rows[0] == '!' ? std::string(c.rows + 1) : kHeader + std::string(c.rows);
        auto out = tools::import_patients(dir.path(), "p.csv", csv, true);
        EXPECT_NE(out.error.find(std::string("p.csv: ") + c.says), std::string::npos)
            << "wanted: " << c.says << "\ngot: " << out.error;
        size_t i = 0;
        for (const char* f : {"PATIENT.DAT", "PATCHART.DAT", "PATNAME.DAT"})
            EXPECT_EQ(testing::dump(dir, f), before[i++]) << f << " changed for " << c.says;
    }
    // Without --append an existing practice is never replaced.
    TempDir dir;
    testing::make_practice(dir);
    auto out = tools::import_patients(dir.path(), "p.csv",
                                      std::string(kHeader) + "000200,LEE,ANNA,,,,,,\n", false);
    EXPECT_NE(out.error.find("already holds 5 patients"), std::string::npos) << out.error;
}

TEST(Import, ExportGivesTheImportedValuesBack) {
    TempDir dir;
    std::string header = kHeader;
    header.insert(header.size() - 1, "\r");
    std::string patients = header +
                           "000123,SMITH,JOHN,Q,\"12 ELM STREET, REAR\",SPRINGFIELD IL,1954-03-16,"
                           "000000,000000\r\n"
                           "000124,O'BRIEN,MARY,A,\"THE \"\"OLD\"\" MILL\",,2015-08-12,004711,"
                           "000123\r\n";
    ASSERT_EQ(tools::import_patients(dir.path(), "p.csv", patients, false).error, "");
    std::string procedures =
        "procedure_code,description_1,description_2,standard_fee\r\n"
        "00150,COMPREHENSIVE ORAL EXAM,NEW OR ESTABLISHED PAT.,85.00\r\n"
        "02750,\"CROWN, PORCELAIN/METAL\",,1100.50\r\n";
    ASSERT_EQ(tools::import_procedures(dir.path(), "f.csv", procedures, false).error, "");
    std::string csv, error;
    ASSERT_TRUE(tools::export_csv(dir.file("PATIENT.DAT"), csv, error)) << error;
    EXPECT_EQ(csv, patients);
    ASSERT_TRUE(tools::export_csv(dir.file("PROCEDUR.DAT"), csv, error)) << error;
    EXPECT_EQ(csv, procedures);

    // Amounts as signed decimals, dates as ISO dates, control records as they are.
    io::replace_file(dir.file("ARTRANS.DAT"), std::string("000123") + "920203" + "3" + "000123" +
                                                  "     " + "0000100q" + " ");
    testing::load(dir, "HISTRY92.DAT", {history::header_record("000123")});
    ASSERT_TRUE(tools::export_csv(dir.file("ARTRANS.DAT"), csv, error)) << error;
    EXPECT_NE(csv.find("\r\n000123,1992-02-03,3,000123,,-10.01,\r\n"), std::string::npos) << csv;
    ASSERT_TRUE(tools::export_csv(dir.file("HISTRY92.DAT"), csv, error)) << error;
    EXPECT_NE(csv.find("000123,000000,0,00,000000,00000,0.00,0"), std::string::npos) << csv;
}

TEST(Import, ProceduresRefuseBadCodesAndFees) {
    struct Case {
        const char* row;
        const char* says;
    } cases[] = {
        {"0015,EXAM,,10.00", "line 2: procedure_code: '0015' is not 5 digits or capital letters"},
        {"00150,EXAM,,12.345", "line 2: standard_fee: '12.345' is not a fee"},
        {"00150,EXAM,,-1.00", "line 2: standard_fee: '-1.00' is not a fee"},
        {"00150,EXAM,,10000.00", "line 2: standard_fee: '10000.00' is not a fee"},
        {"00150,EXAM,,1,234.00", "line 2: has 5 fields"},
        {"00150,,,10.00", "line 2: description_1: is required"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string csv =
            "procedure_code,description_1,description_2,standard_fee\n" + std::string(c.row) + "\n";
        auto out = tools::import_procedures(dir.path(), "f.csv", csv, false);
        EXPECT_NE(out.error.find(c.says), std::string::npos) << out.error;
        EXPECT_FALSE(std::filesystem::exists(dir.file("PROCEDUR.DAT")));
    }
}

// The copy is taken while a posting run is part-way through writing the
// history files; it must be whole and check clean.
TEST(Backup, ACopyTakenWhilePostingIsWholeAndChecksClean) {
    TempDir dir;
    ASSERT_EQ(tools::cmd_demo({dir.file("p")}), 0);
    std::string practice = dir.file("p");
    std::string queue;
    for (int i = 0; i < 3000; ++i) {
        char rec[40];
        std::snprintf(rec, sizeof rec, "000123%02d%02d%02d1000124001100000%04d ", 25 + i % 2,
                      1 + i % 12, 1 + i % 28, i % 10000);
        queue += rec;
    }
    io::replace_file(practice + "/ARTRANS.DAT", queue);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        int posted = 0;
        set_posting_checkpoint([&] {
            if (++posted == 100) {  // part-way: tell the parent to start the backup
                char c = 'x';
                if (::write(ready[1], &c, 1) != 1) ::_exit(3);
            }
        });
        VirtualTerminal term;
        term.set_interactive(false);
        ManualClock clock("261231", "10000000");
        PrintDevice printer(practice + "/LPT1.PRN");
        Runtime rt(term, clock, printer, practice, [](const std::string&) { return 0; });
        PostingSummary s;
        ::_exit(post_queue(rt, s) ? 0 : 1);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    std::string error;
    std::vector<std::string> copied;
    ASSERT_TRUE(tools::backup_folder(practice, dir.file("copy"), error, copied)) << error;
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(copied.size(), 8u);
    EXPECT_EQ(tools::check_manifest(dir.file("copy")), std::vector<std::string>{});
    EXPECT_EQ(tools::check_folder(dir.file("copy")), std::vector<std::string>{});
    // The copy holds all of the run or none of it: here, all (it waited).
    EXPECT_EQ(testing::read_bytes(dir.file("copy/ARTRANS.DAT")), transaction::empty_queue_record());

    // A changed byte, a missing file and a stray file are named.
    {
        std::fstream f(dir.file("copy/STATIC.DAT"),
                       std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(3);
        f.put('#');
    }
    std::filesystem::remove(dir.file("copy/PATNAME.DAT"));
    io::replace_file(dir.file("copy/HISTRY99.DAT.bak"), "x");
    auto problems = tools::check_manifest(dir.file("copy"));
    EXPECT_EQ(problems,
              (std::vector<std::string>{"PATNAME.DAT: listed in the manifest but missing",
                                        "STATIC.DAT: its SHA-256 differs from the manifest's"}));
    EXPECT_FALSE(tools::backup_folder(practice, dir.file("copy"), error, copied));
    EXPECT_NE(error.find("already holds"), std::string::npos) << error;
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The import commands on the run's engine: the same files on both, an
// append too, and a refused row writing nothing on either.
TEST(Import, TheCommandsGiveTheSameFilesOnBothEngines) {
    testing::TempDir csvs;
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(csvs.file(name)) << text;
        return csvs.file(name);
    };
    std::string patients = write(
        "p.csv", std::string(kHeader) +
                     "000123,SMITH,JOHN,Q,12 ELM STREET,SPRINGFIELD IL 62701,540316,,\n"
                     "000124,SMITH,MARY,A,12 ELM STREET,SPRINGFIELD IL 62701,560812,,000123\n");
    std::string more =
        write("more.csv",
              std::string(kHeader) + "000130,LEE,ANNA,K,400 OAK AVENUE,CHATHAM IL,800101,,\n");
    std::string bad = write(
        "bad.csv", std::string(kHeader) + "000140,GARCIA,ROSA,M,9 MAPLE COURT,CHATHAM,650231,,\n");
    std::string fees = write("f.csv",
                             "procedure_code,description_1,description_2,standard_fee\n"
                             "01110,PROPHYLAXIS - ADULT,,90.00\n");
    std::map<testing::EngineKind, std::vector<std::string>> files;
    for (testing::EngineKind kind : testing::kEveryEngine) {
        TempDir dir(kind);
        tools::use_engine(dir.engine());
        EXPECT_EQ(tools::cmd_import_procedures({fees}), 0);
        EXPECT_EQ(tools::cmd_import_patients({patients}), 0);
        EXPECT_EQ(tools::cmd_import_patients({more, "--append"}), 0);
        EXPECT_EQ(tools::cmd_import_patients({bad, "--append"}), 1);
        tools::use_engine(folder_engine("."));
        for (const char* name : {"PATIENT.DAT", "PATCHART.DAT", "PATNAME.DAT", "PROCEDUR.DAT"})
            for (const std::string& line : testing::dump(dir, name))
                files[kind].push_back(std::string(name) + ":" + line);
    }
    EXPECT_EQ(files[testing::EngineKind::Folder].size(), 3u * 3 + 1);
    EXPECT_EQ(files[testing::EngineKind::Database], files[testing::EngineKind::Folder]);
}

}  // namespace
}  // namespace orv
