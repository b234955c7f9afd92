// The main menu on the virtual terminal: its choices, the help screens and
// their keys, and the first look at where it was started, on both engines.
#include "menu/menu.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "menu/help_pages.h"
#include "menu/practice_check.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::EngineKind;
using testing::ProgramRun;
using testing::TempDir;

std::string screen_line(const std::string& screen, int line) {
    size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = screen.find('\n', pos) + 1;
    return screen.substr(pos, screen.find('\n', pos) - pos);
}

// The screen a key script leaves the menu waiting at, whole.
std::string screen_after(const std::string& keys) {
    TempDir dir;
    testing::make_practice(dir);
    ProgramRun run(dir, keys);
    run.go(run_menu);
    EXPECT_TRUE(run.script_ended) << keys;
    return run.term.screen_text();
}

// The menu's screen and the help's, whole, as the golden files hold them:
// the main menu, the topics, and every page of every topic.
TEST(Menu, TheMenuAndEveryHelpScreenAsTheGoldenFilesShowThem) {
    std::string shown = screen_after("");
    EXPECT_EQ(shown, testing::golden("menu-main.txt", shown));
    shown = screen_after("7{ENTER}");
    EXPECT_EQ(shown, testing::golden("menu-help.txt", shown));
    const auto& topics = help_topics();
    for (size_t t = 0; t < topics.size(); ++t) {
        std::string keys = "7{ENTER}" + std::to_string(t + 1) + "{ENTER}";
        for (size_t p = 0; p < topics[t].pages.size(); ++p, keys += "{F2}") {
            std::string name = "menu-help-" + std::to_string(t + 1) + "-" + std::to_string(p + 1);
            shown = screen_after(keys);
            EXPECT_EQ(shown, testing::golden(name + ".txt", shown)) << name;
            EXPECT_EQ(
                screen_line(shown, 24).substr(33, 11),
                "PAGE " + std::to_string(p + 1) + " OF " + std::to_string(topics[t].pages.size()));
        }
    }
}

// Every line of help fits the screen between the subtitle and the key line.
TEST(Menu, EveryHelpPageFitsItsLines) {
    for (const HelpTopic& t : help_topics()) {
        EXPECT_LE(t.title.size(), 25u) << t.title;
        ASSERT_FALSE(t.pages.empty()) << t.title;
        for (const auto& page : t.pages) {
            EXPECT_LE(page.size(), static_cast<size_t>(kHelpLastLine - kHelpFirstLine + 1))
                << t.title;
            for (const std::string& line : page) EXPECT_LE(line.size(), kHelpWidth) << line;
        }
    }
}

// Within a topic F2 and Enter page on and F3 back, neither past the end;
// a key the pages do not use changes nothing; Esc goes back a step at a
// time, and a choice that is no topic shows the topics again.
TEST(Menu, HelpPagesTurnWithTheirKeysAndEscGoesBackAStep) {
    TempDir dir;
    testing::make_practice(dir);
    // Topic 3, the walkout, has two pages. The screen is taken at every
    // key, a typed selection too.
    ProgramRun run(dir, "7{ENTER}9{ENTER}3{ENTER}{F3}{F2}{F2}{ENTER}x{F3}{ESC}{ESC}{ESC}");
    run.go(run_menu);
    EXPECT_EQ(run.code, 0);
    std::vector<std::string> pages;
    for (const std::string& s : run.term.snapshots())
        pages.push_back(screen_line(s, 3).find("WALKOUT STATEMENT") != std::string::npos
                            ? screen_line(s, 24).substr(33, 11)
                        : s.find("PRINTER AND FILE ERRORS") != std::string::npos ? "topics"
                        : s.find("MAIN  MENU") != std::string::npos              ? "menu"
                                                                                 : "?");
    // clang-format off
    EXPECT_EQ(pages, (std::vector<std::string>{
                         "menu", "menu",                               // 7, Enter
                         "topics", "topics", "topics", "topics",       // 9, Enter, 3, Enter
                         "PAGE 1 OF 2", "PAGE 1 OF 2",                 // F3 stays, F2
                         "PAGE 2 OF 2", "PAGE 2 OF 2", "PAGE 2 OF 2",  // F2, Enter, x stay
                         "PAGE 2 OF 2", "PAGE 1 OF 2",                 // F3, Esc
                         "topics", "menu"}));                          // Esc, Esc
    // clang-format on
}

// 1, 2 and 3 start the programs by name; the help starts none; another
// selection shows the menu again.
TEST(Menu, EachChoiceStartsItsProgram) {
    struct Case {
        const char* keys;
        std::vector<std::string> calls;
    } cases[] = {
        {"1{ENTER}", {"KLV03016"}},
        {"2{ENTER}", {"KLV03015"}},
        {"3{ENTER}", {"KLV03014"}},
        {"4{ENTER}9{ENTER}{ENTER}7{ENTER}{ESC}{ESC}", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        ProgramRun run(dir, c.keys);
        run.go(run_menu);
        EXPECT_EQ(run.rt.calls(), c.calls) << c.keys;
    }
}

class PracticeCheckOnEachEngine : public ::testing::TestWithParam<EngineKind> {};

// A practice passes; no practice at all, or a practice with files missing,
// is one line saying what to do.
TEST_P(PracticeCheckOnEachEngine, NamesWhatIsMissingAndWhatToDo) {
    TempDir empty(GetParam());
    std::string answer = practice_answer(*empty.engine());
    EXPECT_EQ(answer.rfind("no practice in ", 0), 0u) << answer;
    EXPECT_NE(answer.find(GetParam() == EngineKind::Folder ? "orvfile demo DIR"
                                                           : "orvfile copy-practice"),
              std::string::npos)
        << answer;
    EXPECT_NE(answer.find("man orvantic"), std::string::npos) << answer;
    EXPECT_EQ(answer.find('\n'), std::string::npos);

    TempDir whole(GetParam());
    testing::make_practice(whole);
    EXPECT_EQ(practice_answer(*whole.engine()), "");
}

TEST(PracticeCheck, AFolderLackingSomeFilesNamesThem) {
    TempDir dir;
    testing::make_practice(dir);
    std::filesystem::remove(dir.file("PATCHART.DAT"));
    std::filesystem::remove(dir.file("STATIC.DAT"));
    std::string answer = practice_answer(*dir.engine());
    EXPECT_NE(answer.find("lacks STATIC.DAT, PATCHART.DAT: run orvfile check"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find(std::filesystem::absolute(dir.path()).lexically_normal().string()),
              std::string::npos)
        << answer;
}

INSTANTIATE_TEST_SUITE_P(Engines, PracticeCheckOnEachEngine,
                         ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace orv
