// The importers, export and backup as an administrator meets them: real CSV,
// refused rows that name their line and field and leave the files as they
// were, round trips, and a backup taken while a posting run writes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "posting/posting.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"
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

// The commands work in the current folder: a test moves into the
// practice's for as long as it lives.
class InFolder {
  public:
    explicit InFolder(const std::string& dir) : was_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(was_); }

  private:
    std::filesystem::path was_;
};

// What a command writes on standard error.
std::string stderr_of(const std::function<int()>& run, int& exit_code) {
    std::ostringstream err;
    std::streambuf* was = std::cerr.rdbuf(err.rdbuf());
    exit_code = run();
    std::cerr.rdbuf(was);
    return err.str();
}

// export_csv into a string.
bool export_to(const std::string& path, std::string& csv, std::string& error,
               tools::ExportForm form, int year_now) {
    std::ostringstream out;
    bool ok = tools::export_csv(path, out, error, form, year_now);
    csv = out.str();
    return ok;
}

// The three patient files' records, to show that a refusal changed none.
std::vector<std::vector<std::string>> patient_files(const TempDir& dir) {
    std::vector<std::vector<std::string>> files;
    for (const char* f : {"PATIENT.DAT", "PATCHART.DAT", "PATNAME.DAT"})
        files.push_back(testing::dump(dir, f));
    return files;
}

TEST(Import, PatientsBuildThreeConsistentFiles) {
    TempDir dir;
    std::string csv = std::string(kHeader) +
                      "000123,Smith,John,Q,12 ELM STREET,\"SPRINGFIELD, IL 62701\",540316,,\r\n"
                      "000124,SMITH,MARY,A,12 ELM STREET,,1956-08-12,,000123\r\n"
                      "000150,SMITH,Joan,,,,,004711,000150\r\n";
    auto out = tools::import_patients(dir.path(), "p.csv", csv, false, 2026);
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
                                 true, 2026);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(testing::dump(dir, "PATNAME.DAT")[2], "SMITH     J0300004");
    EXPECT_EQ(testing::dump(dir, "PATCHART.DAT").back(), "00016000004");
    EXPECT_EQ(patient_problems(dir), std::vector<std::string>{});
}

// A spreadsheet drops the leading zeros of 001001: the importer puts them
// back, as the forms do for a chart number typed short, in each of the
// three columns that hold one, and finds the short and the long form to be
// the same patient.
TEST(Import, ShortChartNumbersArePaddedAsTheFormsPadThem) {
    TempDir dir;
    std::string csv = std::string(kHeader) +
                      "1001,LEE,ANNA,,,,,,\n"       // the account holder
                      "7,LEE,ALBERT,,,,,45,1001\n"  // billed to 001001, account 000045
                      "000008,LEE,AMY,,,,,,01001\n"
                      "999998,LEE,AL,,,,,,\n";
    auto out = tools::import_patients(dir.path(), "p.csv", csv, false, 2026);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(
        testing::dump(dir, "PATCHART.DAT"),
        (std::vector<std::string>{"00000700002", "00000800003", "00100100001", "99999800004"}));
    auto master = testing::dump(dir, "PATIENT.DAT");
    ASSERT_EQ(master.size(), 4u);
    struct Want {
        const char* chart;
        const char* responsible;
        const char* account;
    } want[] = {{"001001", "000000", "000000"},
                {"000007", "001001", "000045"},
                {"000008", "001001", "000000"},
                {"999998", "000000", "000000"}};
    for (size_t i = 0; i < master.size(); ++i) {
        std::string record = master[i].substr(6);
        EXPECT_EQ(patient::chart_number.of(record), want[i].chart);
        EXPECT_EQ(patient::responsible_chart.of(record), want[i].responsible);
        EXPECT_EQ(patient::account_number.of(record), want[i].account);
    }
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
        {"1234567,LEE,ANNA,,,,,,\n",
         "line 2: chart_number: '1234567' is 7 characters, the field holds 6"},
        {"12A45,LEE,ANNA,,,,,,\n", "line 2: chart_number: '12A45' is not 1 to 6 digits"},
        {"-12,LEE,ANNA,,,,,,\n", "line 2: chart_number: '-12' is not 1 to 6 digits"},
        {"999999,LEE,ANNA,,,,,,\n", "line 2: chart_number: '999999' is not 1 to 6 digits"},
        {"0,LEE,ANNA,,,,,,\n", "line 2: chart_number: '0' is not 1 to 6 digits from 1 to"},
        {"200,LEE,ANNA,,,,,,\n000200,LEE,AL,,,,,,\n",
         "line 3: chart_number: 000200 is already in this file"},
        {"123,LEE,ANNA,,,,,,\n", "line 2: chart_number: 000123 is already on file"},
        {"000200,LEE,ANNA,,,,,,\n000200,LEE,AL,,,,,,\n",
         "line 3: chart_number: 000200 is already in this file"},
        {"000123,LEE,ANNA,,,,,,\n", "line 2: chart_number: 000123 is already on file"},
        {"000200,LEE,ANNA,,,,560231,,\n", "line 2: birth_date: '560231' is not a date"},
        {"000200,LEE,ANNA,,,,5602,,\n",
         "line 2: birth_date: '5602' is not a date; use YYMMDD, YYYY-MM-DD or MM/DD/YYYY"},
        {"000200,LEE,ANNA,,,,1990-02-30,,\n",
         "line 2: birth_date: '1990-02-30' is not a date; use YYMMDD, YYYY-MM-DD or MM/DD/YYYY"},
        {"000200,LEE,ANNA,,,,,1234567,\n",
         "line 2: account_number: '1234567' is 7 characters, the field holds 6"},
        {"000200,LEE,ANNA,,,,,12 45,\n", "line 2: account_number: '12 45' is not 1 to 6 digits"},
        {"000200,LEE,ANNA,,,,,,000777\n", "line 2: responsible_chart: 000777 is neither on file"},
        {"000200,LEE,ANNA,,,,,,777\n", "line 2: responsible_chart: 000777 is neither on file"},
        {"000200,LEE,ANNA,,,,,,1.5\n", "line 2: responsible_chart: '1.5' is not 1 to 6 digits"},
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
        auto before = patient_files(dir);
        std::string csv =
            c.rows[0] == '!' ? std::string(c.rows + 1) : kHeader + std::string(c.rows);
        auto out = tools::import_patients(dir.path(), "p.csv", csv, true, 2026);
        EXPECT_NE(out.error.find(std::string("p.csv: ") + c.says), std::string::npos)
            << "wanted: " << c.says << "\ngot: " << out.error;
        EXPECT_EQ(patient_files(dir), before) << "a patient file changed for " << c.says;
    }
    // Without --append an existing practice is never replaced.
    TempDir dir;
    testing::make_practice(dir);
    auto out = tools::import_patients(
        dir.path(), "p.csv", std::string(kHeader) + "000200,LEE,ANNA,,,,,,\n", false, 2026);
    EXPECT_NE(out.error.find("already holds 5 patients"), std::string::npos) << out.error;
}

// A refused field of any size is quoted by its first 80 characters and
// its length: the report stays a line; and no control character typed in a
// field reaches the terminal.
TEST(Import, ARefusedFieldIsQuotedAtMost80CharactersWithItsLength) {
    TempDir dir;
    testing::make_practice(dir);
    std::string huge(100000, 'A');
    auto out = tools::import_patients(dir.path(), "p.csv",
                                      std::string(kHeader) + "000200," + huge + ",ANNA,,,,,,\n" +
                                          "000201,LEE,\x1b[2JANNA,,,,,,\n",
                                      true, 2026);
    EXPECT_NE(out.error.find("line 2: last_name: '" + std::string(80, 'A') +
                             "...' (100000 characters) is 100000 characters, the field holds 20"),
              std::string::npos)
        << out.error.substr(0, 400);
    EXPECT_LT(out.error.size(), 1000u);
    EXPECT_EQ(out.error.find('\x1b'), std::string::npos);
}

// A spreadsheet user fixes the file once: every refused row is named in
// one run, each with all of its faults, and nothing is written.
TEST(Import, EveryRefusedRowIsNamedInOneRun) {
    TempDir dir;
    testing::make_practice(dir);
    auto before = patient_files(dir);
    std::string csv = std::string(kHeader) +
                      "000200,LEE,ANNA,,,,,,\n"                    // line 2: sound
                      "0020l,LEE,BO,,,,1990-02-30,,\n"             // line 3: two faults
                      "000202,LEE,CY,,,,,,000999\n"                // line 4
                      "000203,,DI,,,,,,\n"                         // line 5
                      "000200,LEE,ED,,,,,,\n"                      // line 6: twice in the file
                      "000204,LEE,FA,,,,\"13/01/1990\",,000200\n"  // line 7
                      "000205,LEE,GUS,,,,03/01/1990,,000204\n";    // line 8: sound
    auto out = tools::import_patients(dir.path(), "p.csv", csv, true, 2026);
    EXPECT_EQ(out.refused_rows, 5u);
    EXPECT_EQ(out.error,
              "p.csv: line 3: chart_number: '0020l' is not 1 to 6 digits from 1 to 999998; "
              "birth_date: '1990-02-30' is not a date; use YYMMDD, YYYY-MM-DD or MM/DD/YYYY\n"
              "p.csv: line 4: responsible_chart: 000999 is neither on file nor in this file\n"
              "p.csv: line 5: last_name: is required\n"
              "p.csv: line 6: chart_number: 000200 is already in this file\n"
              "p.csv: line 7: birth_date: '13/01/1990' is not a date; use YYMMDD, YYYY-MM-DD "
              "or MM/DD/YYYY");
    EXPECT_EQ(out.imported, 0u);
    EXPECT_EQ(patient_files(dir), before);

    // A file of many bad rows: the first 100 in full, the rest counted.
    std::string many = kHeader;
    for (int r = 0; r < 150; ++r) many += "1234567,LEE,ANNA,,,,,,\n";
    out = tools::import_patients(dir.path(), "p.csv", many, true, 2026);
    EXPECT_EQ(out.refused_rows, 150u);
    std::vector<std::string> lines;
    for (size_t a = 0, b; a < out.error.size(); a = b + 1) {
        b = out.error.find('\n', a);
        if (b == std::string::npos) b = out.error.size();
        lines.push_back(out.error.substr(a, b - a));
    }
    ASSERT_EQ(lines.size(), tools::kShownRefusedRows + 1);
    EXPECT_EQ(lines[99].rfind("p.csv: line 101: chart_number: '1234567'", 0), 0u) << lines[99];
    EXPECT_EQ(lines[100], "p.csv: and 50 more refused rows");
}

// The command as the administrator meets it: the warning, each refused
// row on a line of its own, the count, exit 1; a wrong call exits 2.
TEST(Import, TheCommandSaysEveryRefusalAndWritesNothing) {
    TempDir dir;
    testing::make_practice(dir);
    InFolder in_practice(dir.path());
    auto before = patient_files(dir);
    EXPECT_TRUE(
        io::replace_file("p.csv", std::string(kHeader) + "000200,LEE,ANNA,,,,1925-03-01,,\n" +
                                      "000201,LEE,BO,,,,02/30/1990,,\n" + "000123,LEE,CY,,,,,,\n")
            .success());
    int code = 0;
    std::string said = stderr_of(
        [] {
            return tools::cmd_import_patients({"p.csv", "--append"});
        },
        code);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(said,
              "orvfile: warning: p.csv: birth_date: the patient file keeps the last two digits "
              "of a year, read back as the latest year not after this one that ends in them; "
              "these birth dates will read as another century: line 2 '1925-03-01' as 2025\n"
              "orvfile: p.csv: line 3: birth_date: '02/30/1990' is not a date; use YYMMDD, "
              "YYYY-MM-DD or MM/DD/YYYY\n"
              "orvfile: p.csv: line 4: chart_number: 000123 is already on file\n"
              "orvfile: 2 rows refused; nothing was written\n");
    EXPECT_EQ(patient_files(dir), before);
    stderr_of([] { return tools::cmd_export({"HISTRY26.DAT"}); }, code);
    EXPECT_EQ(code, 2);
}

// The second pass builds all three files beside the old ones and puts
// them in place only when all are built: a disk that fails while any of
// them is built leaves the old files as they were and no building behind.
TEST(Import, AFileThatCannotBeBuiltLeavesEveryOldFile) {
    testing::install_fault_vfs();
    struct Case {
        io::Op op;
        const char* on;
    } cases[] = {
        {io::Op::Write, "PATIENT.DAT.new"},
        {io::Op::Sync, "PATCHART.DAT.new"},
        {io::Op::Write, "PATNAME.DAT.new"},
        {io::Op::Sync, "PATNAME.DAT.new"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        auto before = patient_files(dir);
        size_t failed = 0;
        auto fault = testing::scoped_hook(
            io::set_fault, [&](io::Op op, std::string_view path, std::string_view) {
                if (op != c.op || path.find(c.on) == std::string_view::npos) return 0;
                ++failed;
                return c.op == io::Op::Write ? ENOSPC : EIO;
            });
        auto out = tools::import_patients(
            dir.path(), "p.csv", std::string(kHeader) + "000200,LEE,ANNA,,,,,,\n", true, 2026);
        fault.end();
        EXPECT_GT(failed, 0u) << c.on;
        EXPECT_NE(out.error, "") << c.on;
        EXPECT_EQ(out.imported, 0u) << c.on;
        EXPECT_EQ(patient_files(dir), before) << c.on;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            EXPECT_EQ(entry.path().filename().string().find(".new"), std::string::npos)
                << entry.path() << " left behind for " << c.on;
    }
}

// The record keeps six digits of a birth date; the forms a spreadsheet
// writes are taken, and a four-digit year whose century the record cannot
// keep is warned of, once, naming every such row.
TEST(Import, BirthDatesAndTheirCenturies) {
    struct Case {
        const char* typed;
        const char* held;   // "" when refused
        const char* warns;  // the row as the warning names it, "" for none
    } cases[] = {
        {"540316", "540316", ""},
        {"1954-03-16", "540316", ""},
        {"03/16/1954", "540316", ""},
        {"3/1/1954", "540301", ""},
        {"", "000000", ""},
        {"2000-02-29", "000229", ""},
        {"1925-03-01", "250301", "line 2 '1925-03-01' as 2025"},
        {"2030-01-01", "300101", "line 2 '2030-01-01' as 1930"},
        {"12/31/1926", "261231", "line 2 '12/31/1926' as 2026"},
        {"1900-02-29", "", ""},
        {"1954/03/16", "", ""},
        {"16.03.1954", "", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string csv = std::string(kHeader) + "000200,LEE,ANNA,,,," + c.typed + ",,\n";
        auto out = tools::import_patients(dir.path(), "p.csv", csv, false, 2026);
        if (!*c.held) {
            EXPECT_NE(out.error.find(std::string("'") + c.typed + "' is not a date; use YYMMDD"),
                      std::string::npos)
                << c.typed << ": " << out.error;
            continue;
        }
        ASSERT_EQ(out.error, "") << c.typed;
        EXPECT_EQ(patient::birth_date.of(testing::dump(dir, "PATIENT.DAT")[0].substr(6)), c.held)
            << c.typed;
        if (*c.warns) {
            EXPECT_NE(out.warning.find(c.warns), std::string::npos) << out.warning;
        } else {
            EXPECT_EQ(out.warning, "") << c.typed;
        }
    }
    // Once for the file, naming each row.
    TempDir dir;
    auto out = tools::import_patients(dir.path(), "p.csv",
                                      std::string(kHeader) + "000200,LEE,ANNA,,,,1925-03-01,,\n" +
                                          "000201,LEE,BO,,,,1954-03-01,,\n" +
                                          "000202,LEE,CY,,,,1910-07-04,,\n",
                                      false, 2026);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.warning.find('\n'), std::string::npos) << out.warning;
    EXPECT_NE(out.warning.find("line 2 '1925-03-01' as 2025, line 4 '1910-07-04' as 2010"),
              std::string::npos)
        << out.warning;
}

// A patient whose responsible party has one of their own is warned of,
// once, naming each such row with its chain; the import goes through.
TEST(Import, ChainsOfResponsiblePartiesAreWarnedOf) {
    struct Case {
        bool append;  // onto make_practice's patients (000123 JOHN, 000124 MARY -> 000123)
        std::string rows;
        const char* warning;  // "" for none
    } cases[] = {
        {false,
         "000300,WHITE,PAT,,,,,,000301\n000301,WHITE,SAM,,,,,,000302\n000302,WHITE,ANN,,,,,,\n",
         "p.csv: responsible_chart: these patients' responsible parties have responsible parties "
         "of their own; the walkout and the history program bill such a patient to the second "
         "party along the chain, and orvfile check names each chain: line 2 000300 -> 000301 -> "
         "000302"},
        // A chain that goes on, and one that loops, each row named.
        {false,
         "000400,BLACK,AL,,,,,,000401\n000401,BLACK,BO,,,,,,000402\n000402,BLACK,CY,,,,,,"
         "000403\n000403,BLACK,DI,,,,,,\n000500,GREEN,ED,,,,,,000501\n000501,GREEN,FLO,,,,,,"
         "000500\n",
         "p.csv: responsible_chart: these patients' responsible parties have responsible parties "
         "of their own; the walkout and the history program bill such a patient to the second "
         "party along the chain, and orvfile check names each chain: line 2 000400 -> 000401 -> "
         "000402, line 3 000401 -> 000402 -> 000403, line 6 000500 -> 000501 -> 000500, line 7 "
         "000501 -> 000500 -> 000501"},
        // Through a responsible party already on file.
        {true, "000200,SMITH,TOM,,,,,,000124\n", "line 2 000200 -> 000124 -> 000123"},
        // One step, to a party on file or in the file, or the patient's own chart: no warning.
        {true,
         "000200,SMITH,TOM,,,,,,000123\n000201,LEE,UMA,,,,,,\n000202,LEE,VI,,,,,,000201\n"
         "000203,LEE,WES,,,,,,000203\n",
         ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.append) testing::make_practice(dir);
        auto out = tools::import_patients(dir.path(), "p.csv", kHeader + c.rows, c.append, 2026);
        EXPECT_EQ(out.error, "") << c.rows;
        EXPECT_GT(out.imported, 0u) << c.rows;
        if (!*c.warning)
            EXPECT_EQ(out.warning, "") << c.rows;
        else if (c.append)
            EXPECT_NE(out.warning.find(c.warning), std::string::npos) << out.warning;
        else
            EXPECT_EQ(out.warning, c.warning);
    }
}

TEST(Import, ExportGivesTheImportedValuesBack) {
    TempDir dir;
    std::string header = kHeader;
    header.insert(header.size() - 1, "\r");
    std::string patients = header +
                           "000123,SMITH,JOHN,Q,\"12 ELM STREET, REAR\",SPRINGFIELD IL,1954-03-16,"
                           "000000,000000\r\n"
                           "000124,O'BRIEN,MARY,A,\"THE \"\"OLD\"\" MILL\",,2015-08-12,004711,"
                           "000123\r\n"
                           "000125,O'BRIEN,PAT,,,,1925-03-01,,000123\r\n";
    ASSERT_EQ(tools::import_patients(dir.path(), "p.csv", patients, false, 2026).error, "");
    std::string procedures =
        "procedure_code,description_1,description_2,standard_fee\r\n"
        "00150,COMPREHENSIVE ORAL EXAM,NEW OR ESTABLISHED PAT.,85.00\r\n"
        "02750,\"CROWN, PORCELAIN/METAL\",,1100.50\r\n";
    ASSERT_EQ(tools::import_procedures(dir.path(), "f.csv", procedures, false, 2026).error, "");
    // A birth date as the record holds it, under a header that says so:
    // 1925 is not turned into 2025.
    std::string csv, error;
    ASSERT_TRUE(export_to(dir.file("PATIENT.DAT"), csv, error, tools::ExportForm::Accountant, 2026))
        << error;
    std::string exported =
        "chart_number,last_name,first_name,middle_initial,address_line_1,address_line_2,"
        "birth_date_yymmdd,account_number,responsible_chart\r\n"
        "000123,SMITH,JOHN,Q,\"12 ELM STREET, REAR\",SPRINGFIELD IL,540316,000000,000000\r\n"
        "000124,O'BRIEN,MARY,A,\"THE \"\"OLD\"\" MILL\",,150812,004711,000123\r\n"
        "000125,O'BRIEN,PAT,,,,250301,000000,000123\r\n";
    EXPECT_EQ(csv, exported);
    ASSERT_TRUE(export_to(dir.file("PROCEDUR.DAT"), csv, error, tools::ExportForm::Fields, 2026))
        << error;
    EXPECT_EQ(csv, procedures);
    // What export writes, import reads back to the same records.
    TempDir again;
    ASSERT_EQ(tools::import_patients(again.path(), "x.csv", exported, false, 2026).error, "");
    EXPECT_EQ(testing::dump(again, "PATIENT.DAT"), testing::dump(dir, "PATIENT.DAT"));

    // Field for field: amounts as signed decimals, dates as ISO dates,
    // control records as they are.
    EXPECT_TRUE(io::replace_file(dir.file("ARTRANS.DAT"), std::string("000123") + "920203" + "3" +
                                                              "000123" + "     " + "0000100q" + " ")
                    .success());
    testing::load(dir, "HISTRY92.DAT", {history::header_record("000123")});
    ASSERT_TRUE(export_to(dir.file("ARTRANS.DAT"), csv, error, tools::ExportForm::Fields, 2026))
        << error;
    EXPECT_NE(csv.find("\r\n000123,1992-02-03,3,000123,,-10.01,\r\n"), std::string::npos) << csv;
    ASSERT_TRUE(export_to(dir.file("HISTRY92.DAT"), csv, error, tools::ExportForm::Fields, 2026))
        << error;
    EXPECT_NE(csv.find("000123,000000,0,00,000000,00000,0.00,0"), std::string::npos) << csv;
}

// The accountant's columns: the entries only, each type and insurance
// flag as a word, signed amounts, the date with its century.
TEST(Export, TheAccountantGetsTheEntriesInWords) {
    TempDir dir;
    auto entry = [](const char* account, const char* date, char type, const char* seq,
                    const char* patient, const char* procedure, const char* amount, char flag) {
        std::string r =
            std::string(account) + date + type + seq + patient + procedure + amount + flag;
        return r + std::string(history::kLength - r.size(), ' ');
    };
    testing::load(dir, "HISTRY92.DAT",
                  {history::header_record("000123"),
                   entry("000123", "920203", '1', "01", "000124", "01110", "00004500", ' '),
                   entry("000123", "920203", '1', "02", "000123", "02140", "00012000", 'Y'),
                   entry("000123", "920204", '2', "01", "000123", "     ", "00002500", '1'),
                   entry("000123", "920205", '2', "01", "000124", "     ", "00001000", 'N'),
                   entry("000123", "920301", '3', "01", "000123", "     ", "0000150p", ' '),
                   entry("000123", "921231", '7', "01", "000123", "     ", "00000001", ' '),
                   history::trailer_record("000123")});
    std::string csv, error;
    ASSERT_TRUE(
        export_to(dir.file("HISTRY92.DAT"), csv, error, tools::ExportForm::Accountant, 2026))
        << error;
    EXPECT_EQ(csv,
              "account_chart,transaction_date,transaction_type,entry_sequence,patient_chart,"
              "procedure_code,amount,insurance_flag\r\n"
              "000123,1992-02-03,charge,01,000124,01110,45.00,personal\r\n"
              "000123,1992-02-03,charge,02,000123,02140,120.00,insurance\r\n"
              "000123,1992-02-04,payment,01,000123,,25.00,insurance\r\n"
              "000123,1992-02-05,payment,01,000124,,10.00,personal\r\n"
              "000123,1992-03-01,adjustment,01,000123,,-15.00,personal\r\n"
              "000123,1992-12-31,other,01,000123,,0.01,personal\r\n");
    // The field-for-field form keeps the header and trailer records.
    ASSERT_TRUE(export_to(dir.file("HISTRY92.DAT"), csv, error, tools::ExportForm::Fields, 2026))
        << error;
    EXPECT_NE(csv.find("\r\n000123,000000,0,00,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n000123,999999,9,99,"), std::string::npos) << csv;
    EXPECT_NE(csv.find("\r\n000123,1992-03-01,3,01,000123,,-15.00,\r\n"), std::string::npos) << csv;
    // A file without entries gives the header alone; one that cannot be
    // read gives nothing on the output, only the reason.
    testing::load(dir, "HISTRY93.DAT", {});
    ASSERT_TRUE(
        export_to(dir.file("HISTRY93.DAT"), csv, error, tools::ExportForm::Accountant, 2026));
    EXPECT_EQ(csv.find("\r\n"), csv.size() - 2) << csv;
    EXPECT_FALSE(
        export_to(dir.file("HISTRY94.DAT"), csv, error, tools::ExportForm::Accountant, 2026));
    EXPECT_EQ(csv, "");
    EXPECT_NE(error.find("HISTRY94.DAT"), std::string::npos) << error;
}

TEST(Import, ProceduresRefuseBadCodesAndFees) {
    struct Case {
        const char* row;
        const char* says;
    } cases[] = {
        {"0015,EXAM,,10.00", "line 2: procedure_code: '0015' is not 5 digits or capital letters"},
        {"00150,EXAM,,12.345", "line 2: standard_fee: '12.345' is not a fee"},
        {"00150,EXAM,,-1.00", "line 2: standard_fee: '-1.00' is not a fee"},
        {"00150,EXAM,,10.00-", "line 2: standard_fee: '10.00-' is not a fee"},
        {"00150,EXAM,,10000.00", "line 2: standard_fee: '10000.00' is not a fee"},
        {"00150,EXAM,,1O.00", "line 2: standard_fee: '1O.00' is not a fee"},
        {"00150,EXAM,,1000000000", "line 2: standard_fee: '1000000000' is not a fee"},
        {"00150,EXAM,,\"1,00.00\"", "line 2: standard_fee: '1,00.00' is not a fee"},
        {"00150,EXAM,,1,234.00", "line 2: has 5 fields"},
        {"00150,,,10.00", "line 2: description_1: is required"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string csv =
            "procedure_code,description_1,description_2,standard_fee\n" + std::string(c.row) + "\n";
        auto out = tools::import_procedures(dir.path(), "f.csv", csv, false, 2026);
        EXPECT_NE(out.error.find(c.says), std::string::npos) << out.error;
        EXPECT_FALSE(std::filesystem::exists(dir.file("PROCEDUR.DAT")));
    }
    // Fees typed as the walkout's amount field takes them.
    struct Fee {
        const char* typed;
        long cents;
    } fees[] = {{"1,100.00", 110000}, {"85", 8500}, {"12.5", 1250}, {"9,999.99", 999999}};
    for (const Fee& f : fees) {
        TempDir dir;
        std::string csv = "procedure_code,description_1,standard_fee\n00150,EXAM,\"" +
                          std::string(f.typed) + "\"\n";
        auto out = tools::import_procedures(dir.path(), "f.csv", csv, false, 2026);
        ASSERT_EQ(out.error, "") << f.typed;
        EXPECT_EQ(testing::dump(dir, "PROCEDUR.DAT")[0].substr(53, 6), encode_signed(f.cents, 6))
            << f.typed;
    }
}

// orvfile practice writes only what check accepts.
TEST(Practice, HeadingsOutsidePlainAsciiAreRefused) {
    TempDir dir;
    testing::make_practice(dir);
    auto in_practice = std::make_unique<InFolder>(dir.path());
    std::string before = testing::read_bytes("STATIC.DAT");
    struct Case {
        const char* heading;
        const char* says;  // "" when taken
    } cases[] = {
        {"CLINIQUE DENTAIRE L\xC3\x89VESQUE", "--heading-1 holds a character outside plain ASCII"},
        {"SMILE\tDENTAL", "--heading-1 holds a control character"},
        {"CAF\xE9 DENTAL", "--heading-1 holds a character outside plain ASCII"},
        {"SPRINGFIELD DENTAL", ""},
    };
    for (const Case& c : cases) {
        int code = 0;
        std::string said = stderr_of(
            [&] {
                return tools::cmd_practice({"--heading-1", c.heading});
            },
            code);
        EXPECT_EQ(code, *c.says ? 1 : 0) << c.heading;
        if (*c.says) {
            EXPECT_NE(said.find(c.says), std::string::npos) << said;
            EXPECT_EQ(testing::read_bytes("STATIC.DAT"), before) << c.heading;
        }
    }
    std::string after = testing::read_bytes("STATIC.DAT");
    in_practice.reset();
    EXPECT_EQ(after.substr(0, 18), "SPRINGFIELD DENTAL");
    EXPECT_EQ(tools::check_folder(dir.path()), std::vector<std::string>{});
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
    EXPECT_TRUE(io::replace_file(practice + "/ARTRANS.DAT", queue).success());
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        int posted = 0;
        set_posting_checkpoint([&](PostingStep) {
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
    EXPECT_EQ(copied.size(), 9u);  // the demo's eight data files and its POSTING.LOG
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
    EXPECT_TRUE(io::replace_file(dir.file("copy/HISTRY99.DAT.bak"), "x").success());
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
