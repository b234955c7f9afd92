// orvfile load and dump: byte-for-byte round trips and all-or-nothing
// refusals; check on a sound and a broken practice.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"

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
        EXPECT_TRUE(tools::export_csv(file, csv[kind], error)) << error;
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

TEST(Orvfile, CheckNamesTheFileTheRecordAndTheField) {
    TempDir dir;
    testing::make_practice(dir);
    testing::load(dir, "PATCHART.DAT",
                  {"00012300009", "00012400002", "00012500003", "00013000005", "00015000004"});
    auto problems = tools::check_folder(dir.path());
    ASSERT_FALSE(problems.empty());
    EXPECT_EQ(problems[0], "PATCHART.DAT: chart 000123: record_number points to an empty slot");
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
        io::replace_file(dir.file(name), "a practice's own records");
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
