// The timed pause on the injected clock, the age, and the printer error box.
#include <gtest/gtest.h>

#include "history/history.h"
#include "records/amount.h"
#include "records/layouts.h"
#include "runtime/base/clock.h"
#include "screens/lookup_dialog.h"
#include "screens/printer_check.h"
#include "screens/timed_pause.h"
#include "tests/support/fixture.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

// The clock is set to another time of day while the pause waits.
class SteppedClock : public ManualClock {
  public:
    SteppedClock(const std::string& start, const char* step_to)
        : ManualClock("920315", start), step_to_(step_to) {}
    void wait_briefly() override {
        if (step_to_) set_time(step_to_);
        step_to_ = nullptr;
        ManualClock::wait_briefly();
    }

  private:
    const char* step_to_;
};

TEST(Clock, TimeOfDayInHundredths) {
    struct {
        const char* hhmmsshh;
        long want;
    } cases[] = {{"00000000", 0},
                 {"00000001", 1},
                 {"00000100", 100},
                 {"00010000", 6000},
                 {"10000000", 3600L * 100 * 10},
                 {"23595999", 24L * 3600 * 100 - 1}};
    for (const auto& c : cases) EXPECT_EQ(hundredths_of_day(c.hhmmsshh), c.want) << c.hhmmsshh;
    ManualClock clock("921231", "12345678");
    EXPECT_EQ(clock.accept_time(), "12345678");
}

TEST(TimedPause, LastsItsRoundedSecondsWhateverTheTimeOfDayDoes) {
    struct Case {
        const char* start;
        int seconds;
        const char* step_to;  // the time of day set during the pause, or none
        long waited;          // hundredths
    } cases[] = {
        {"10155870", 3, nullptr, 280},     // rounded to 10:15:59, ends at 10:16:01.50
        {"10155820", 3, nullptr, 230},     // rounded down to 10:15:58, ends at 10:16:00.50
        {"23595800", 3, nullptr, 0},       // the target is past midnight: ends at once
        {"10595900", 2, "09595900", 150},  // set back an hour
        {"10595900", 2, "11595900", 150},  // set forward an hour
        {"23595000", 3, "00000000", 250},  // set to midnight
    };
    for (const Case& c : cases) {
        SteppedClock clock(c.start, c.step_to);
        timed_pause(clock, c.seconds);
        EXPECT_EQ(clock.waited_hundredths(), c.waited)
            << c.start << " " << (c.step_to ? c.step_to : "-");
    }
}

TEST(Age, AlgorithmOfTheLookup) {
    struct Case {
        const char* today;
        const char* birth;
        const char* age;
    } cases[] = {{"920315", "540316", "37"},
                 {"920315", "950601", "96"},
                 {"920315", "920315", "00"},
                 {"920315", "920316", "01"},
                 {"920315", "540315", "38"}};
    for (const auto& c : cases) EXPECT_EQ(compute_age(c.today, c.birth), c.age) << c.birth;
}

TEST(PrinterCheck, BoxWithBellWhileOffThenPrintingOnceTheFolderExists) {
    testing::TempDir dir;
    VirtualTerminal term("{ENTER}{ENTER}");
    ManualClock clock("920315", "10000000");
    PrintDevice printer(dir.file("spool/LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    try {
        printer_check(rt);
        FAIL() << "returned while the printer was off";
    } catch (const ScriptEnded&) {
    }
    ASSERT_EQ(term.snapshots().size(), 3u);
    EXPECT_EQ(term.bells(), 3);
    std::string box = term.snapshots()[0];
    std::istringstream lines(box);
    std::vector<std::string> l;
    for (std::string s; std::getline(lines, s);) l.push_back(s);
    EXPECT_EQ(
        l[4].substr(10), "\u2554" + [] {
            std::string s;
            for (int i = 0; i < 57; ++i) s += "\u2550";
            return s;
        }() + "\u2557" + std::string(11, ' '));
    EXPECT_NE(l[5].find("   PRINTER  ERROR"), std::string::npos);
    EXPECT_NE(l[8].find("Your printer is turned off, off-line, or out of"), std::string::npos);
    EXPECT_NE(l[14].find("[Esc] to exit program."), std::string::npos);
    EXPECT_EQ(term.cursor_line(), 15);
    EXPECT_EQ(term.cursor_column(), 38);

    std::filesystem::create_directory(dir.file("spool"));
    VirtualTerminal term2("{ENTER}");
    Runtime rt2(term2, clock, printer, dir.path(), [](const std::string&) { return 0; });
    printer_check(rt2);
    EXPECT_EQ(term2.screen_text().find_first_not_of(" \n"), std::string::npos);  // cleared
}

// The answer field keeps what was typed into it last, also when the box
// comes back for another document in the same run.
TEST(PrinterCheck, TheAnswerIsKeptAcrossTheRun) {
    testing::TempDir dir;
    VirtualTerminal term("z{ENTER}");
    ManualClock clock("920315", "10000000");
    PrintDevice printer(dir.file("off/LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    EXPECT_THROW(printer_check(rt), ScriptEnded);
    term.type("{ENTER}");
    EXPECT_THROW(printer_check(rt), ScriptEnded);
    const auto& shots = term.snapshots();
    ASSERT_EQ(shots.size(), 5u);
    auto answer = [](const std::string& shot) {
        std::istringstream in(shot);
        std::string line;
        for (int i = 0; i < 15; ++i) std::getline(in, line);
        // Columns count characters; the frame's are three bytes each.
        return line.substr(line.find("program.") + 10, 1);
    };
    EXPECT_EQ(answer(shots[0]), " ");
    EXPECT_EQ(answer(shots[2]), "z");
    EXPECT_EQ(answer(shots[3]), "z");
}

TEST(PrinterCheck, EscInTheBoxCallsTheMainMenuByItsFileName) {
    testing::TempDir dir;
    VirtualTerminal term("{ESC}");
    ManualClock clock("920315", "10000000");
    PrintDevice printer(dir.file("off/LPT1.PRN"));
    std::vector<std::string> started;
    Runtime rt(term, clock, printer, dir.path(), [&](const std::string& n) {
        started.push_back(n);
        return 0;
    });
    EXPECT_THROW(printer_check(rt), RunEnd);
    EXPECT_EQ(started, (std::vector<std::string>{"KLV03000"}));
    EXPECT_EQ(rt.calls(), (std::vector<std::string>{"KLV03000"}));
}

std::string screen_line(const std::string& screen, int line) {
    std::istringstream lines(screen);
    std::string text;
    for (int i = 0; i < line; ++i) std::getline(lines, text);
    return text.erase(text.find_last_not_of(' ') + 1);
}

// Each patient's visit is queued under the account whose page the history
// program shows for that patient, by the one rule both follow.
class AccountHolderOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(AccountHolderOnEachEngine, TheWalkoutQueuesWhereTheHistoryProgramShows) {
    struct Case {
        const char* chart;
        const char* queued_under;
        // Lines 5 on of the history page; or, for a party not on file, the
        // chart the history program says does not exist.
        std::vector<std::string> page;
    } cases[] = {
        {"124", "000123", {"BILLING NAME SMITH, JOHN  Q"}},
        {"130", "000130", {"BILLING NAME LEE, ANNA  K"}},  // names itself
        {"300",
         "000302",
         {"BILLING NAME WHITE, ANN  C",
          "NAME         DATE     DESCRIPTION                  AMOUNT     INS", "",
          "PAT           1/10/92 PROPHYLAXIS - ADULT              90.00",
          "SAM           1/10/92 PAYMENT                          20.00",
          "              1/11/92 COMPREHENSIVE ORAL EXAM          85.00"}},
        {"301", "000302", {"BILLING NAME WHITE, ANN  C"}},
        {"302", "000302", {"BILLING NAME WHITE, ANN  C"}},
        // Two steps and no further: 000403 is not followed.
        {"400",
         "000402",
         {"BILLING NAME BLACK, CY  F",
          "NAME         DATE     DESCRIPTION                  AMOUNT     INS", "",
          "AL            1/12/92 PAYMENT                          15.00"}},
        // A responsible party not on file: the walkout bills the account it
        // names; the history program says it does not exist.
        {"500", "000777", {"000777"}},
        {"600", "000779", {"000779"}},
    };
    for (const Case& c : cases) {
        testing::TempDir dir(GetParam());
        testing::make_practice(dir);
        testing::add_chains(dir);
        std::string chart = std::string("2{ENTER}") + c.chart + "{ENTER}";
        testing::ProgramRun walkout(dir, chart + "{TAB}{TAB}{TAB}01110{ENTER}{F4}");
        walkout.go(run_walkout);
        std::string queue = testing::queue_bytes(dir);
        ASSERT_EQ(queue.size(), transaction::kLength) << c.chart;
        EXPECT_EQ(transaction::account_chart.of(queue), c.queued_under) << c.chart;
        EXPECT_EQ(transaction::patient_chart.of(queue), "000" + std::string(c.chart)) << c.chart;

        testing::ProgramRun history(dir, chart + "{TAB}92{ENTER}");
        history.go(run_history);
        if (c.page.size() == 1 && c.page[0].find("BILLING") == std::string::npos) {
            EXPECT_NE(history.term.transcript().find("CHART \n" + c.page[0] + "\n DOES NOT EXIST"),
                      std::string::npos)
                << c.chart;
            EXPECT_EQ(history.term.transcript().find("BILLING NAME"), std::string::npos) << c.chart;
            continue;
        }
        std::string shown = history.term.screen_text();
        for (size_t i = 0; i < c.page.size(); ++i)
            EXPECT_EQ(screen_line(shown, 5 + static_cast<int>(i)), c.page[i])
                << c.chart << " line " << 5 + i;
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, AccountHolderOnEachEngine,
                         ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

// The account stays the patient's account holder's when the request form
// comes back (a year not on file, year 00), not one step further each time.
TEST(AccountHolder, TheRequestFormComingBackKeepsTheAccount) {
    testing::TempDir dir;
    testing::make_practice(dir);
    testing::add_chains(dir);
    testing::ProgramRun run(dir,
                            "2{ENTER}400{ENTER}{TAB}93{ENTER}{ENTER}{TAB}00{ENTER}{TAB}92{ENTER}");
    run.go(run_history);
    EXPECT_NE(run.term.transcript().find("REQUESTED FILE NOT AVAILABLE"), std::string::npos);
    EXPECT_EQ(screen_line(run.term.screen_text(), 5), "BILLING NAME BLACK, CY  F");
    EXPECT_EQ(screen_line(run.term.screen_text(), 8),
              "AL            1/12/92 PAYMENT                          15.00");
}

}  // namespace
}  // namespace orv
