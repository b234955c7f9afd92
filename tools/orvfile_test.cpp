// orvfile load and dump: byte-for-byte round trips and all-or-nothing
// refusals; check on a sound and a broken practice.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "records/layouts.h"
#include "runtime/storage/engines.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

class OrvfileOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(OrvfileOnEachEngine, LoadThenDumpGivesTheLinesBack) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    for (const char* name :
         {"PATIENT.DAT", "PATNAME.DAT", "PATCHART.DAT", "PROCEDUR.DAT", "STATIC.DAT"}) {
        auto lines = testing::dump(dir, name);
        TempDir copy(GetParam());
        testing::load(copy, name, lines);
        EXPECT_EQ(testing::dump(copy, name), lines) << name;
    }
    EXPECT_TRUE(testing::check(dir).empty());
}

TEST_P(OrvfileOnEachEngine, RefusedInputNamesTheLineAndWritesNothing) {
    struct Case {
        const char* file;
        std::vector<std::string> lines;
        const char* says;
    } cases[] = {
        {"PATCHART.DAT", {"00012300001", "00012300002"}, "line 2: duplicate key '000123'"},
        {"PATCHART.DAT", {"000123000011"}, "line 1: is 12 characters"},
        {"PATIENT.DAT", {"00000 x"}, "line 1: bad slot"},
        {"PATIENT.DAT", {"12a45 x"}, "line 1: bad slot"},
        {"HISTRY92.DAT", {"caf\xc3\xa9"}, "line 1: holds a character"},
        {"ARTRANS.DAT",
         {"000123920203100012300150000010000", "0001233/0203100012300150000010000"},
         "line 2: is not a record of the queue's layout: transaction_date is not 6 digits"},
    };
    for (const auto& c : cases) {
        TempDir dir(GetParam());
        testing::load(dir, c.file, {});
        for (bool append : {true, false}) {
            std::string error;
            EXPECT_FALSE(testing::try_load(dir, c.file, c.lines, append, error));
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
            EXPECT_TRUE(testing::dump(dir, c.file).empty());
        }
    }
}

// The commands that act on the run's engine: the same answers on both.
TEST(Orvfile, PracticeExportAndCheckAnswerTheSameOnBothEngines) {
    std::map<testing::EngineKind, std::string> csv, shown;
    for (testing::EngineKind kind : testing::kEveryEngine) {
        TempDir dir(kind);
        testing::make_practice(dir);
        tools::use_engine(dir.engine());
        std::string file =
            kind == testing::EngineKind::Folder ? dir.file("PROCEDUR.DAT") : "PROCEDUR.DAT";
        EXPECT_EQ(tools::cmd_practice({"--posting", "off", "--phone", "312-555-0199"}), 0);
        std::string error;
        std::ostringstream out;
        EXPECT_TRUE(tools::export_csv(file, out, error, tools::ExportForm::Fields, 2026)) << error;
        csv[kind] = out.str();
        EXPECT_TRUE(testing::check(dir).empty());
        shown[kind] = testing::dump(dir, "STATIC.DAT")[1];
        tools::use_engine(folder_engine("."));
    }
    EXPECT_EQ(practice::posting_switch.of(shown[testing::EngineKind::Folder]), " ");
    EXPECT_EQ(practice::phone_exchange.of(shown[testing::EngineKind::Folder]), "555");
    EXPECT_EQ(shown[testing::EngineKind::Database], shown[testing::EngineKind::Folder]);
    EXPECT_NE(csv[testing::EngineKind::Folder].find("PROPHYLAXIS - ADULT"), std::string::npos);
    EXPECT_EQ(csv[testing::EngineKind::Database], csv[testing::EngineKind::Folder]);
}

TEST(Orvfile, LoadIntoAMissingFolderIsRefused) {
    std::string error;
    EXPECT_FALSE(
        tools::load_lines("/nonexistent/PATCHART.DAT", "", "", "", {"00012300001"}, true, error));
    EXPECT_NE(error.find("35"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Engines, OrvfileOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// Runs work in a child whose standard input, output and error are the
// given descriptors (-1: closed); its exit code, and what it wrote on
// standard error.
int in_child(int in, int out, const std::function<int()>& work, std::string& said) {
    int err[2];
    if (::pipe(err) != 0) return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(err[0]);
        in < 0 ? ::close(0) : ::dup2(in, 0);
        if (out >= 0) ::dup2(out, 1);
        ::dup2(err[1], 2);
        ::_exit(work());
    }
    ::close(err[1]);
    said.clear();
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    ::close(err[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(Orvfile, LoadWritesNothingWhenItsInputCannotBeReadOrIsEmpty) {
    struct Case {
        const char* file;
        const char* input;  // "folder", "closed", or the input's text
        std::vector<std::string> options;
        int code;
        const char* says;  // on standard error; "" when nothing
        bool emptied;
    } cases[] = {
        {"PATIENT.DAT", "folder", {}, 1, "cannot be read after line 0: Is a directory", false},
        {"STATIC.DAT", "closed", {}, 1, "standard input is closed", false},
        {"PATCHART.DAT", "closed", {"--append"}, 1, "standard input is closed", false},
        {"HISTRY92.DAT",
         "",
         {},
         1,
         "holds no records; to empty the file give --allow-empty",
         false},
        {"STATIC.DAT", "", {}, 1, "holds no records", false},
        {"HISTRY92.DAT", "", {"--append"}, 0, "", false},
        {"HISTRY92.DAT", "", {"--allow-empty"}, 0, "", true},
        {"STATIC.DAT", "", {"--allow-empty"}, 0, "", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        testing::load(dir, "HISTRY92.DAT",
                      {history::header_record("000123"), history::trailer_record("000123")});
        std::string before = testing::read_bytes(dir.file(c.file));
        std::string input_path = dir.file("input.txt");
        { std::ofstream(input_path) << c.input; }
        int in = std::string(c.input) == "closed"   ? -1
                 : std::string(c.input) == "folder" ? ::open(dir.path().c_str(), O_RDONLY)
                                                    : ::open(input_path.c_str(), O_RDONLY);
        tools::Args args = {dir.file(c.file)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        std::string said;
        int code = in_child(
            in, -1, [&] { return tools::cmd_load(args); }, said);
        if (in >= 0) ::close(in);
        std::string what = std::string(c.file) + " from " + c.input;
        EXPECT_EQ(code, c.code) << what << ": " << said;
        if (*c.says) {
            EXPECT_NE(said.find(c.says), std::string::npos) << what << ": " << said;
            EXPECT_NE(said.find("nothing was written"), std::string::npos) << said;
        }
        if (c.emptied)
            EXPECT_TRUE(testing::dump(dir, c.file).empty()) << what;
        else
            EXPECT_EQ(testing::read_bytes(dir.file(c.file)), before) << what;
    }
}

// Every command's standard output is checked: to a full disk each exits
// non-zero and says so, instead of stopping short with success.
TEST(Orvfile, OutputToAFullDiskIsAFailure) {
    TempDir dir;
    testing::make_practice(dir);
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    std::string orvfile = std::string(ORV_BIN_DIR) + "/orvfile";
    const std::vector<std::string> calls[] = {
        {"dump", "PATIENT.DAT"},
        {"dump", "STATIC.DAT"},
        {"export", "PATIENT.DAT", "--csv"},
        {"check"},
        {"practice"},
        {"--help"},
        {"load", "--help"},
    };
    for (const auto& call : calls) {
        std::string said, shown;
        for (const auto& a : call) shown += " " + a;
        int code = in_child(
            -1, full,
            [&] {
                if (::chdir(dir.path().c_str()) != 0) return 3;
                std::vector<char*> argv = {const_cast<char*>(orvfile.c_str())};
                for (const auto& a : call) argv.push_back(const_cast<char*>(a.c_str()));
                argv.push_back(nullptr);
                ::execv(orvfile.c_str(), argv.data());
                return 4;
            },
            said);
        EXPECT_EQ(code, 1) << "orvfile" << shown << ": " << said;
        EXPECT_NE(said.find("No space left on device"), std::string::npos)
            << "orvfile" << shown << ": " << said;
    }
    ::close(full);
}

TEST(Orvfile, CheckNamesTheFileTheRecordAndTheField) {
    std::string entry = "000123260104101000123001500000850" + std::string(27, ' ');
    struct Case {
        const char* file;
        std::vector<std::string> lines;
        const char* says;
    } cases[] = {
        {"PATCHART.DAT",
         {"00012300009", "00012400002", "00012500003", "00013000005", "00015000004"},
         "PATCHART.DAT: chart 000123: record_number points to an empty slot"},
        {"PATCHART.DAT",
         {"0001231X002", "00012400002", "00012500003", "00013000005", "00015000004"},
         "PATCHART.DAT: chart 000123: record_number '1X002' is not a slot 00001 to 99999"},
        {"HISTRY26.DAT",
         {history::header_record("000123"), entry.replace(21, 5, "09999"),
          history::trailer_record("000123")},
         "HISTRY26.DAT: key 000123260104101: procedure_code '09999' is not in PROCEDUR.DAT"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        testing::load(dir, c.file, c.lines);
        auto problems = tools::check_folder(dir.path());
        ASSERT_FALSE(problems.empty()) << c.says;
        EXPECT_EQ(problems[0].substr(0, std::string(c.says).size()), c.says);
    }
}

// Chains of responsible parties are named, and history entries filed
// under an account that no patient's history leads to (as a walkout of
// the old rule filed a chain's middle party's visits).
TEST(Orvfile, CheckNamesChainsOfResponsiblePartiesAndEntriesNoHistoryShows) {
    TempDir dir;
    testing::make_practice(dir);
    testing::add_chains(dir);
    auto entry = [](const std::string& account, const std::string& patient) {
        std::string r = account + "920110201" + patient + "     00001000";
        r.resize(history::kLength, ' ');
        return r;
    };
    testing::load(dir, "HISTRY92.DAT",
                  {history::header_record("000301"), entry("000301", "000300"),
                   history::trailer_record("000301"), history::header_record("000302"),
                   entry("000302", "000300"), history::trailer_record("000302"),
                   history::header_record("000402"), entry("000402", "000400"),
                   history::trailer_record("000402"), history::header_record("000999"),
                   entry("000999", "000999"), history::trailer_record("000999")});
    EXPECT_EQ(
        tools::check_folder(dir.path()),
        (std::vector<std::string>{
            "PATIENT.DAT: slot 00017: responsible_chart 000777 is not on file",
            "PATIENT.DAT: slot 00019: responsible_chart 000779 is not on file",
            "PATIENT.DAT: slot 00010: a chain of responsible parties, 000300 -> 000301 -> 000302: "
            "the walkout and the history program bill its visits to 000302",
            "PATIENT.DAT: slot 00013: a chain of responsible parties, 000400 -> 000401 -> 000402: "
            "the walkout and the history program bill its visits to 000402; 000402's own "
            "responsible party 000403 is not followed",
            "PATIENT.DAT: slot 00014: a chain of responsible parties, 000401 -> 000402 -> 000403: "
            "the walkout and the history program bill its visits to 000403",
            "PATIENT.DAT: slot 00018: a chain of responsible parties, 000600 -> 000601 -> 000779: "
            "the walkout and the history program bill its visits to 000779, which is not on file",
            "HISTRY92.DAT: account 000301: 1 entry filed under an account no patient's history "
            "leads to (000301 is billed to 000302): the history program never shows it",
            "HISTRY92.DAT: account 000999: 1 entry filed under an account no patient's history "
            "leads to (000999 is not on file): the history program never shows it",
        }));
}

TEST(Orvfile, DemoPracticeIsSound) {
    TempDir dir;
    EXPECT_EQ(tools::cmd_demo({dir.file("demo")}), 0);
    EXPECT_TRUE(tools::check_folder(dir.file("demo")).empty());
    EXPECT_EQ(tools::cmd_demo({dir.file("demo")}), 1);  // never over an existing practice
}

TEST(Orvfile, DemoRefusesAFolderHoldingAnyDataFile) {
    for (const char* name : {"ARTRANS.DAT", "HISTRY26.DAT", "HISTRY91.DAT", "PROCEDUR.DAT",
                             "PATNAME.DAT", "PATIENT.DAT", "STATIC.DAT"}) {
        TempDir dir;
        EXPECT_TRUE(io::replace_file(dir.file(name), "a practice's own records").success());
        EXPECT_EQ(tools::cmd_demo({dir.path()}), 1) << name;
        EXPECT_EQ(testing::read_bytes(dir.file(name)), "a practice's own records") << name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "demo wrote beside " << name;
    }
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// orvfile with ORVANTIC_DATABASE set, as a shell runs it: a folder-only
// command refuses and touches nothing; a server that cannot be reached is
// named by host and database, never with its password.
TEST(Orvfile, WithADatabaseSetFolderCommandsRefuseAndFailuresHideThePassword) {
    TempDir dir(testing::EngineKind::Database), missing;
    std::string orvfile = std::string(ORV_BIN_DIR) + "/orvfile";
    // before: what the shell does first (a cd, another setting).
    auto run = [&](const std::string& setting, const std::string& args, std::string& said,
                   const std::string& before = "") {
        std::string cmd = before + "ORVANTIC_DATABASE=\"" + setting + "\" " + orvfile + " " + args +
                          " </dev/null 2>&1";
        std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
        said.clear();
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p.get())) said.append(buf, n);
        int status = ::pclose(p.release());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string said;
    std::string setting = dir.database();  // its options' quotes sit inside the double quotes
    EXPECT_EQ(run(setting, "demo " + missing.file("demo"), said), 1);
    EXPECT_NE(said.find("works on a folder only"), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(missing.file("demo")));
    std::string unreachable =
        "host=" + missing.path() + " dbname=smithdental user=clerk password=s3cret-Word";
    EXPECT_EQ(run(unreachable, "dump PATIENT.DAT", said), 1);
    EXPECT_NE(said.find("dbname=smithdental"), std::string::npos) << said;
    EXPECT_EQ(said.find("s3cret"), std::string::npos) << said;
    // And the same commands act on the database when it can be reached.
    testing::make_practice(dir);
    EXPECT_EQ(run(setting, "dump PROCEDUR.DAT", said), 0) << said;
    EXPECT_NE(said.find("PROPHYLAXIS - ADULT"), std::string::npos) << said;
    // A walkout on one workstation; the day sheet and the statement's
    // reprint from another, whose folder holds nothing of the practice.
    testing::ProgramRun walkout(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}");
    walkout.go(run_walkout);
    ASSERT_NE(walkout.printed().find("PROPHYLAXIS - ADULT"), std::string::npos);
    TempDir elsewhere;
    std::string in_elsewhere =
        "cd " + elsewhere.path() + " && ORVANTIC_LPT1=" + elsewhere.file("LPT1.PRN") + " ";
    auto there = [&](const std::string& args, std::string& out) {
        return run(setting, args, out, in_elsewhere);
    };
    EXPECT_EQ(there("daysheet --date 03/15/92", said), 0) << said;
    EXPECT_NE(said.find("000123   000123   charge      01110"), std::string::npos) << said;
    EXPECT_EQ(there("reprint --list --chart 123", said), 0) << said;
    EXPECT_NE(said.find("KLV03016  000123"), std::string::npos) << said;
    EXPECT_EQ(there("reprint --chart 123 --last", said), 0) << said;
    EXPECT_EQ(testing::read_bytes(elsewhere.file("LPT1.PRN")), walkout.printed());
    EXPECT_FALSE(std::filesystem::exists(elsewhere.file("PRINTED")));
}

// A connection string that cannot be read, holding a password, as a hand
// typing it in a hurry leaves it: no program and no command quotes it, and
// copy-practice's guard against a password on the command line holds on
// what the string would mean, read or not.
TEST(Orvfile, AMalformedSettingIsNeverEchoedAndItsPasswordNeverShown) {
    TempDir dir;
    testing::make_practice(dir);
    const std::string bin = ORV_BIN_DIR;
    auto run = [&](const std::string& cmd, std::string& said) {
        std::unique_ptr<FILE, int (*)(FILE*)> p(::popen((cmd + " </dev/null 2>&1").c_str(), "r"),
                                                ::pclose);
        said.clear();
        char buf[512];
        while (size_t n = std::fread(buf, 1, sizeof buf, p.get())) said.append(buf, n);
        int status = ::pclose(p.release());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const std::string& setting :
         {std::string("postgresql://anna:S3cret@[::1"),
          std::string("postgresql://anna:S3cret@server:port5432/practice"),
          std::string("host=server dbname password=S3cret"),
          std::string("host=server password='S3cret")}) {
        std::string quoted = "'", said;
        for (char c : setting) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        quoted += "'";
        bool readable = setting.find("port5432") != std::string::npos;
        for (const std::string& cmd :
             {"cd " + dir.path() + " && ORVANTIC_DATABASE=" + quoted + " " + bin +
                  "/orvfile dump PATIENT.DAT",
              "cd " + dir.path() + " && ORVANTIC_DATABASE=" + quoted + " " + bin + "/KLV03014"}) {
            EXPECT_NE(run(cmd, said), 0) << cmd;
            EXPECT_EQ(said.find("S3cret"), std::string::npos) << cmd << ": " << said;
            if (!readable) {
                EXPECT_NE(said.find("cannot be read as a connection string"), std::string::npos)
                    << cmd << ": " << said;
            }
        }
        EXPECT_EQ(run(bin + "/orvfile copy-practice " + dir.path() + " " + quoted, said), 1);
        EXPECT_NE(said.find("a password on the command line is refused"), std::string::npos)
            << setting << ": " << said;
        EXPECT_EQ(said.find("S3cret"), std::string::npos) << said;
    }
}

}  // namespace
}  // namespace orv
