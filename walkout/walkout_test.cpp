// The walkout program driven with key scripts on the virtual terminal.
#include "walkout/walkout.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "records/amount.h"
#include "records/layouts.h"
#include "records/suite_files.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// Keys: to the procedure field from the month field, and to the amount.
const std::string kToProcedure = "{TAB}{TAB}{TAB}";
const std::string kToAmount = "{TAB}{TAB}{TAB}{TAB}";

std::string screen_line(const std::string& screen, int line) {
    size_t pos = 0;
    for (int i = 1; i < line; ++i) pos = screen.find('\n', pos) + 1;
    return screen.substr(pos, screen.find('\n', pos) - pos);
}

class WalkoutOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(WalkoutOnEachEngine, MainRoadScreensStatementAndQueue) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    // Chart 124 (MARY, billed to 000123): three charges, one with a second
    // line, the last taking the amount typed last, a payment, an adjustment
    // of 10.00-, then F4.
    std::string keys = "2{ENTER}124{ENTER}" + kToProcedure + "01110{ENTER}" + kToProcedure +
                       "00150{TAB}12.00{ENTER}" + kToProcedure + "01110{ENTER}" + kToAmount +
                       "50{F2}" + kToAmount + "10.00-{F3}{F4}";
    ProgramRun run(dir, keys);
    run.go(run_walkout);
    ASSERT_TRUE(run.script_ended);
    const auto& shots = run.term.snapshots();
    // The entry screen before F4.
    std::string before_f4 = shots[shots.size() - 2];
    EXPECT_EQ(screen_line(before_f4, 4),
              "    NAME: SMITH, MARY A.                              CHART: 000124             ");
    EXPECT_EQ(screen_line(before_f4, 8).substr(9, 55),
              " 3/15/92       PROPHYLAXIS - ADULT               90.00 ");
    EXPECT_EQ(screen_line(before_f4, 9).substr(9, 55),
              " 3/15/92       COMPREHENSIVE ORAL EXAM           12.00 ");
    EXPECT_EQ(screen_line(before_f4, 10).substr(9, 55),
              "               NEW OR ESTABLISHED PAT.                 ");
    EXPECT_EQ(screen_line(before_f4, 12).substr(9, 55),
              " 3/15/92       PAYMENT - THANK YOU               50.00 ");
    EXPECT_EQ(screen_line(before_f4, 13).substr(9, 55),
              " 3/15/92       ADJUSTMENT                        10.00-");
    EXPECT_EQ(screen_line(before_f4, 20).substr(9),
              "TOTAL TODAYS CHARGES                             54.00                 ");
    // The selection menu comes back for the next patient.
    EXPECT_NE(shots.back().find("LOCATE BY CHART NUMBER"), std::string::npos);

    EXPECT_EQ(run.printed(),
              "                          SPRINGFIELD FAMILY DENTISTRY\n"
              "                            1200 WEST MONROE STREET\n"
              "                              SPRINGFIELD IL 62704\n"
              "                             Phone: (217) 555-0142\n\n\n"
              "MARY A SMITH\n"
              "12 ELM STREET\n"
              "SPRINGFIELD IL 62701\n\n"
              "ACCOUNT # 000124\n\n\n"
              "          DATE                DESCRIPTION                      AMOUNT\n\n\n"
              "           3/15/92            PROPHYLAXIS - ADULT               90.00\n"
              "           3/15/92            COMPREHENSIVE ORAL EXAM           12.00\n"
              "                              NEW OR ESTABLISHED PAT.\n"
              "           3/15/92            PROPHYLAXIS - ADULT               12.00\n"
              "           3/15/92            PAYMENT - THANK YOU               50.00\n"
              "           3/15/92            ADJUSTMENT                        10.00-\n\n"
              "                              TOTAL CHARGES FOR TODAY           54.00\f");
    EXPECT_EQ(testing::queue_bytes(dir),
              "000123"
              "920315"
              "1"
              "000124"
              "01110"
              "00009000"
              " "
              "000123"
              "920315"
              "1"
              "000124"
              "00150"
              "00001200"
              " "
              "000123"
              "920315"
              "1"
              "000124"
              "01110"
              "00001200"
              " "
              "000123"
              "920315"
              "2"
              "000124"
              "     "
              "00005000"
              " "
              "000123"
              "920315"
              "3"
              "000124"
              "     "
              "0000100p"
              " ");
}

TEST_P(WalkoutOnEachEngine, FinishWithoutChargesOrWithPostingOffQueuesNothing) {
    struct Case {
        bool posting_on;
        const char* finish;
        bool message;
    } cases[] = {{true, "{F5}{F5}", true}, {false, "{F4}", false}, {false, "{F5}", false}};
    for (const auto& c : cases) {
        TempDir dir(GetParam());
        testing::make_practice(dir, c.posting_on);
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}" + c.finish);
        run.go(run_walkout);
        EXPECT_FALSE(dir.engine()->exists("ARTRANS.DAT")) << c.finish;
        EXPECT_EQ(
            run.term.transcript().find(" CREATING POSTING TRANSACTIONS ") != std::string::npos,
            c.message);
        EXPECT_NE(run.printed().find("PROPHYLAXIS - ADULT"), std::string::npos);
    }
}

TEST(Walkout, FortyLinesAtMostAndTheSecondDescriptionLineDropsAtForty) {
    TempDir dir;
    testing::make_practice(dir);
    std::string keys = "2{ENTER}130{ENTER}" + kToProcedure + "01110";
    for (int i = 0; i < 39; ++i) keys += "{ENTER}";
    keys += kToProcedure + "00150{ENTER}" + kToAmount + "5{F2}{F4}";
    ProgramRun run(dir, keys);
    run.go(run_walkout);
    const std::string& t = run.term.transcript();
    EXPECT_NE(t.find("MAXIMUM ENTRIES EXCEEDED - LIMIT IS 40 ENTRIES"), std::string::npos);
    std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
    ASSERT_EQ(queue.size(), 40u * 33);
    EXPECT_EQ(queue.substr(39 * 33 + 19, 5), "00150");  // line 40, its second line dropped

    EXPECT_EQ(run.printed().find("NEW OR ESTABLISHED PAT."), std::string::npos);
}

// A master record edited by hand with ESC and BEL in the name: the
// statement prints them as the screen shows them, "?", on the paper and in
// the kept copy; check goes on naming the record.
TEST(Walkout, ControlCharactersInARecordPrintAsTheScreenShowsThem) {
    TempDir dir;
    testing::make_practice(dir);
    auto engine = dir.engine();
    std::vector<std::pair<std::string, std::string>> master;
    for (const std::string& line : testing::dump(dir, "PATIENT.DAT"))
        master.emplace_back(line.substr(0, 5), line.substr(6));
    master[0].second =
        testing::patient_record("000123", "SMITH\x1b[2J", "JOHN\x07", "Q").substr(0, 537);
    FileShape shape{false, suite_file_kind("PATIENT.DAT")->layout};
    ASSERT_TRUE(engine->write_whole("PATIENT.DAT", shape, master, false).success());
    testing::ProgramRun run(dir, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}");
    run.rt.keep_printed("KLV03016");
    run.go(run_walkout);
    std::string printed = run.printed();
    EXPECT_NE(printed.find("\nJOHN? Q SMITH?[2J\n"), std::string::npos) << printed;
    std::string kept;
    for (const auto& e : std::filesystem::directory_iterator(dir.file("PRINTED")))
        kept = testing::read_bytes(e.path().string());
    EXPECT_EQ(kept, printed);
    for (char c : printed + kept)
        EXPECT_TRUE(c == '\n' || c == '\f' || c == '\r' || (c >= 32 && c <= 126))
            << "byte " << int(static_cast<unsigned char>(c));
    bool named = false;
    for (const std::string& p : testing::check(dir))
        named = named || p.rfind("PATIENT.DAT: record 00001", 0) == 0;
    EXPECT_TRUE(named) << ::testing::PrintToString(testing::check(dir));
}

TEST(Walkout, RefusedLinesAddNothing) {
    TempDir dir;
    testing::make_practice(dir);
    // 02/30/92 is no date; 99999 no procedure (Enter closes the box).
    std::string keys = "2{ENTER}123{ENTER}02{TAB}30{TAB}92{TAB}01110{ENTER}" +
                       std::string("03{TAB}15{TAB}{TAB}99999{ENTER}{ENTER}") + "{F4}";
    ProgramRun run(dir, keys);
    run.go(run_walkout);
    const std::string& t = run.term.transcript();
    EXPECT_NE(t.find("INVALID DATE"), std::string::npos);
    EXPECT_NE(t.find("     PROCEDURE NOT ON FILE     "), std::string::npos);
    EXPECT_GE(run.clock.waited_hundredths(), 250);  // the date message stood its 3 seconds
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), "");
    EXPECT_NE(run.printed().find("TOTAL CHARGES FOR TODAY            0.00"), std::string::npos);
}

TEST(Walkout, PrinterOffShowsTheBoxAndEscLeavesWithoutPrintingOrQueueing) {
    TempDir dir;
    testing::make_practice(dir);
    VirtualTerminal* term;
    ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}{ENTER}{ESC}");
    term = &run.term;
    PrintDevice off(dir.file("missing/LPT1.PRN"));
    Runtime rt(*term, run.clock, off, dir.path(), [](const std::string&) { return 0; });
    try {
        run_walkout(rt);
    } catch (const RunEnd&) {
    }
    EXPECT_EQ(rt.calls(), (std::vector<std::string>{"KLV03000"}));
    EXPECT_EQ(term->bells(), 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("ARTRANS.DAT")));
}

TEST(Walkout, LookupByNameStepsThroughDuplicatesToTheNotFoundBox) {
    TempDir dir;
    testing::make_practice(dir);
    // smith j: JOHN (01), JAMES (02), JOAN (03), then not found.
    ProgramRun run(dir, "1{ENTER}smith{TAB}j{ENTER}N{ENTER}{ENTER}{ENTER}{ESC}");
    run.go(run_walkout);
    std::vector<std::string> shown;  // first name and age of each confirmation
    for (const auto& s : run.term.snapshots()) {
        size_t at = s.find("FIRST NAME: ");
        if (at == std::string::npos) continue;
        std::string who = s.substr(at + 12, 12) + s.substr(s.find("AGE: ") + 5, 2);
        if (shown.empty() || shown.back() != who) shown.push_back(who);
    }
    EXPECT_EQ(shown,
              (std::vector<std::string>{"JOHN        37", "JAMES        6", "JOAN        21"}));
    // The box after the last "N" names the patient shown last.
    const std::string& t = run.term.transcript();
    EXPECT_NE(t.find("NAME NOT ON FILE"), std::string::npos);
    EXPECT_NE(t.find("SMITH               \nInitial:"), std::string::npos);
    EXPECT_EQ(run.rt.calls(), (std::vector<std::string>{"KLV03000"}));
}

TEST(Walkout, InvalidAndMissingChartNumbers) {
    TempDir dir;
    testing::make_practice(dir);
    ProgramRun run(dir, "2{ENTER}0{ENTER}2{ENTER}999999{ENTER}2{ENTER}777{ENTER}{ESC}");
    run.go(run_walkout);
    const std::string& t = run.term.transcript();
    size_t first = t.find("INVALID CHART NUMBER");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(t.find("INVALID CHART NUMBER", first + 1), std::string::npos);
    EXPECT_NE(t.find("000777\n  NOT ON FILE"), std::string::npos);
    EXPECT_EQ(run.term.bells(), 1);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// A file that cannot be read at all ends the walkout with its report,
// rather than billing a blank patient or charging a blank fee.
TEST(Walkout, AnUnreadableMasterOrProcedureFileEndsTheRunWithItsReport) {
    struct Case {
        const char* file;
        bool missing;  // else damaged
        const char* message;
    } cases[] = {
        {"PATIENT.DAT", false, "BAD MASTER FILE"},
        {"PATCHART.DAT", false, "PROBLEM IN CHART NUMBER FILE"},
        {"PROCEDUR.DAT", false, "PROBLEM IN PROCEDURE FILE"},
        {"PROCEDUR.DAT", true, "PROBLEM IN PROCEDURE FILE"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
        if (c.missing) {
            std::filesystem::remove(dir.file(c.file));
        } else {
            EXPECT_TRUE(io::replace_file(dir.file(c.file), "not a database any more").success());
        }
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}{ENTER}");
        run.go(run_walkout);
        EXPECT_FALSE(run.script_ended) << c.file;
        EXPECT_NE(run.term.screen_text().find(c.message), std::string::npos) << c.file;
        EXPECT_NE(run.term.screen_text().find("STATUS = 47"), std::string::npos)
            << run.term.screen_text();
        EXPECT_NE(run.rt.last_words.find("its open failed"), std::string::npos)
            << run.rt.last_words;
        EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), queue) << c.file;
    }
}

// A practice file that is there but cannot be read would leave posting
// off without a word, and every walkout of the run unqueued: the run ends
// with its report instead. A missing one is a practice without posting.
TEST(Walkout, APracticeFileThatCannotBeReadEndsTheRunBeforeAnyWalkout) {
    TempDir dir;
    testing::make_practice(dir);
    std::filesystem::rename(dir.file("STATIC.DAT"), dir.file("static.real"));
    std::filesystem::create_symlink(dir.file("static.real"), dir.file("STATIC.DAT"));
    ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}{ENTER}");
    run.go(run_walkout);
    EXPECT_FALSE(run.script_ended);
    EXPECT_NE(run.term.screen_text().find("PROBLEM IN PRACTICE DATA FILE"), std::string::npos)
        << run.term.screen_text();
    EXPECT_EQ(run.printed(), "");
    std::filesystem::remove(dir.file("STATIC.DAT"));
    ProgramRun without(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}{ESC}{ESC}");
    without.go(run_walkout);
    EXPECT_NE(without.printed().find("DENTAL OFFICE"), std::string::npos);
    EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), "");
}

INSTANTIATE_TEST_SUITE_P(Engines, WalkoutOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// The amounts of the queued records, in queue order.
std::vector<int64_t> queued_amounts(const TempDir& dir) {
    std::string queue = testing::read_bytes(dir.file("ARTRANS.DAT"));
    std::vector<int64_t> out;
    for (size_t at = 0; at + transaction::kLength <= queue.size(); at += transaction::kLength)
        out.push_back(signed_value(transaction::amount.of(queue.substr(at, transaction::kLength))));
    return out;
}

// What is typed into the amount field is billed exactly, or refused with
// "INVALID AMOUNT" and left in the field for correction, nothing added.
TEST(Walkout, TypedAmountsAreBilledExactlyOrRefused) {
    struct Case {
        const char* typed;
        const char* key;  // {ENTER} a charge of 01110 (fee 90.00), {F2} a payment
        std::optional<int64_t> billed;
    } cases[] = {
        {"12.50", "{ENTER}", 1250},
        {"12.5", "{ENTER}", 1250},
        {"12", "{ENTER}", 1200},
        {"1,234.50", "{ENTER}", 123450},
        {"12,345", "{ENTER}", 1234500},
        {"99,999.99", "{ENTER}", 9999999},
        {"99999.99", "{F2}", 9999999},
        {"10.00-", "{F2}", -1000},
        {"-10", "{ENTER}", -1000},
        {".75", "{F2}", 75},
        {".5", "{F2}", 50},
        {"5.", "{ENTER}", 500},
        {"-5.", "{F2}", -500},
        {"0", "{ENTER}", 9000},  // zero takes the fee
        {"45,00", "{ENTER}", std::nullopt},
        {"50.000", "{ENTER}", std::nullopt},
        {"100000", "{ENTER}", std::nullopt},
        {"123456.78", "{F2}", std::nullopt},
        {"12-50", "{ENTER}", std::nullopt},
        {"1,23", "{F2}", std::nullopt},
        {"1,2345", "{ENTER}", std::nullopt},
        {",", "{ENTER}", std::nullopt},
        {"-", "{F2}", std::nullopt},
        {".", "{ENTER}", std::nullopt},
        {"100,000.00", "{ENTER}", std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        ProgramRun run(
            dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{TAB}" + c.typed + c.key + "{F4}");
        run.go(run_walkout);
        const std::string& t = run.term.transcript();
        if (c.billed) {
            EXPECT_EQ(queued_amounts(dir), std::vector<int64_t>{*c.billed}) << c.typed;
            EXPECT_EQ(t.find("INVALID AMOUNT"), std::string::npos) << c.typed;
            continue;
        }
        EXPECT_NE(t.find("INVALID AMOUNT"), std::string::npos) << c.typed;
        EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), "") << c.typed;
        // The screen after the refusal: no line, and the field as typed.
        const std::string& again = run.term.snapshots()[run.term.snapshots().size() - 2];
        EXPECT_EQ(screen_line(again, 8).find_first_not_of(' '), std::string::npos) << c.typed;
        std::string field = c.typed;
        field.resize(10, ' ');
        EXPECT_EQ(screen_line(again, 22).substr(54, 10), field) << c.typed;
        EXPECT_EQ(screen_line(again, 23).substr(9, 63),
                  "ENTER DATE AND AMOUNT - PRESS F2 FOR PAYMENT, F3 FOR ADJUSTMENT");
    }
}

// A line's date is a calendar date from year 01 up to today: a date after
// today (a year typed as 27 in 2026) or in year 00 is refused as a date
// that is no date is. The date fields come back with the date typed last,
// their zeros shown as blanks.
TEST(Walkout, EntryDatesUpToTodayAreTakenOthersRefused) {
    struct Case {
        const char* today;
        const char* date;    // typed as MM/DD/YY; "" leaves the fields as loaded
        const char* queued;  // the transaction's date; "" when refused
        const char* fields;  // the date fields after the refusal, columns 10-17 of line 22
    } cases[] = {
        {"920315", "", "920315", ""},           {"920315", "02/29/92", "920229", ""},
        {"920315", "12/31/91", "911231", ""},   {"920315", "01/01/01", "010101", ""},
        {"260316", "03/16/25", "250316", ""},   {"920315", "03/16/92", "", " 3/16/92"},  // tomorrow
        {"920315", "01/01/93", "", " 1/ 1/93"}, {"260316", "01/01/27", "", " 1/ 1/27"},
        {"920315", "02/30/92", "", " 2/30/92"}, {"920315", "00/15/92", "", "  /15/92"},
        {"920315", "03/00/92", "", " 3/  /92"}, {"920315", "03/15/00", "", " 3/15/  "},
        {"000305", "", "", " 3/ 5/  "},  // on 5 March 2000 today itself is in year 00
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        std::string date = c.date;
        std::string keys = date.empty() ? kToProcedure
                                        : date.substr(0, 2) + "{TAB}" + date.substr(3, 2) +
                                              "{TAB}" + date.substr(6, 2) + "{TAB}";
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + keys + "01110{ENTER}{F4}", c.today);
        run.go(run_walkout);
        bool refused = run.term.transcript().find("INVALID DATE") != std::string::npos;
        std::string queue = testing::queue_bytes(dir);
        if (*c.queued) {
            EXPECT_FALSE(refused) << c.today << " " << c.date;
            ASSERT_EQ(queue.size(), transaction::kLength) << c.today << " " << c.date;
            EXPECT_EQ(transaction::transaction_date.of(queue), c.queued);
            continue;
        }
        EXPECT_TRUE(refused) << c.today << " " << c.date;
        EXPECT_EQ(queue, "") << c.today << " " << c.date;
        const std::string& again = run.term.snapshots()[run.term.snapshots().size() - 2];
        EXPECT_EQ(screen_line(again, 22).substr(9, 8), c.fields) << c.today << " " << c.date;
    }
}

// The total on the screen carries its sign as the statement's does: a
// patient who overpays sees a credit, not a debt.
TEST(Walkout, TheScreensTotalShowsACreditsMinusAtColumn64) {
    struct Case {
        const char* lines;    // after the patient is selected
        const char* screen;   // line 20 from column 10
        const char* printed;  // the statement's total line
    } cases[] = {
        {"{TAB}{TAB}{TAB}01110{TAB}90{ENTER}{TAB}{TAB}{TAB}{TAB}105.00{F2}",
         "TOTAL TODAYS CHARGES                             15.00-                ",
         "                              TOTAL CHARGES FOR TODAY           15.00-"},
        {"{TAB}{TAB}{TAB}01110{TAB}90{ENTER}{TAB}{TAB}{TAB}{TAB}90{F2}",
         "TOTAL TODAYS CHARGES                              0.00                 ",
         "                              TOTAL CHARGES FOR TODAY            0.00"},
        {"{TAB}{TAB}{TAB}{TAB}99,999.99{F2}",
         "TOTAL TODAYS CHARGES                         99,999.99-                ",
         "                              TOTAL CHARGES FOR TODAY       99,999.99-"},
        {"{TAB}{TAB}{TAB}{TAB}1,234.50{F3}",
         "TOTAL TODAYS CHARGES                          1,234.50                 ",
         "                              TOTAL CHARGES FOR TODAY        1,234.50"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        ProgramRun run(dir, std::string("2{ENTER}123{ENTER}") + c.lines + "{F4}");
        run.go(run_walkout);
        const auto& shots = run.term.snapshots();
        EXPECT_EQ(screen_line(shots[shots.size() - 2], 20).substr(9), c.screen) << c.lines;
        std::string printed = run.printed();
        size_t total = printed.rfind("\n") + 1;
        EXPECT_EQ(printed.substr(total), std::string(c.printed) + "\f") << c.lines;
    }
}

// The screen as it stands while a message is shown.
class ScreenAtMessage : public VirtualTerminal {
  public:
    ScreenAtMessage(const std::string& keys, std::string message)
        : VirtualTerminal(keys), message_(std::move(message)) {}
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override {
        VirtualTerminal::put(line, column, text, attr, scheme);
        if (text == message_) shown.push_back(screen_text());
    }
    std::vector<std::string> shown;

  private:
    std::string message_;
};

// The amount field shows its edit as soon as the form is ended, also while
// a refused line's message stands, as the form paints it next.
TEST(Walkout, TheAmountFieldShowsItsEditWhileALineIsRefused) {
    struct Case {
        const char* typed;
        const char* field;  // columns 55-64 of line 22 while INVALID DATE stands
    } cases[] = {
        {"0", "     0.00 "}, {"12.5", "    12.50 "},  {"10.00-", "    10.00-"},
        {"", "     0.00 "},  {"12-50", "12-50     "},  // no amount: left as typed, to be corrected
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        ScreenAtMessage term(
            std::string("2{ENTER}123{ENTER}02{TAB}30{TAB}92{TAB}01110{TAB}") + c.typed + "{ENTER}",
            "INVALID DATE");
        ManualClock clock("920315", "10000000");
        PrintDevice printer(dir.file("LPT1.PRN"));
        Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
        EXPECT_THROW(run_walkout(rt), ScriptEnded);
        ASSERT_EQ(term.shown.size(), 1u) << c.typed;
        EXPECT_EQ(screen_line(term.shown[0], 22).substr(54, 10), c.field) << c.typed;
        // And as the form is painted again after the message.
        EXPECT_EQ(screen_line(term.screen_text(), 22).substr(54, 10), c.field) << c.typed;
    }
}

// The message of a refused line has line 23 to itself for its 3 seconds,
// then the prompt comes back whole.
TEST(Walkout, ARefusalBlanksLine23AndRestoresThePrompt) {
    TempDir dir;
    testing::make_practice(dir);
    ProgramRun run(dir, "2{ENTER}123{ENTER}02{TAB}30{TAB}92{TAB}01110{ENTER}");
    run.go(run_walkout);
    const std::string& t = run.term.transcript();
    size_t blank = t.find(std::string(80, ' ') + "\nINVALID DATE\n");
    ASSERT_NE(blank, std::string::npos) << t;
    EXPECT_NE(t.find(std::string(80, ' ') +
                         "\nENTER DATE AND AMOUNT - PRESS F2 FOR PAYMENT, F3 FOR ADJUSTMENT\n",
                     blank),
              std::string::npos);
    // 3 seconds from the time of day rounded to the second: at least 2.5.
    EXPECT_GE(run.clock.waited_hundredths(), 250);
}

// A line that would take the total past the 99,999.99 its field shows,
// either way, is refused like a malformed amount.
TEST(Walkout, TotalsPastTheFieldAreRefused) {
    struct Case {
        std::string keys;
        std::vector<int64_t> queued;
    } cases[] = {
        // An adjustment to the limit, then a charge at the fee: refused.
        {"99,999.99{F3}" + kToProcedure + "01110{TAB}0{ENTER}", {9999999}},
        // Two payments: the second would make it -100,000.00.
        {"99,999.99{F2}" + kToAmount + ".01{F2}", {9999999}},
        // Up to the limit exactly is taken.
        {"99,909.99{F3}" + kToProcedure + "01110{TAB}0{ENTER}", {9990999, 9000}},
        // A payment takes the total back below the limit again.
        {"99,999.99{F3}" + kToAmount + ".01{F2}" + kToAmount + ".01{F3}", {9999999, 1, 1}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir);
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToAmount + c.keys + "{F4}");
        run.go(run_walkout);
        std::vector<int64_t> queued = queued_amounts(dir);
        // Payments are queued with the amount as typed.
        EXPECT_EQ(queued, c.queued) << c.keys;
        bool refused = run.term.transcript().find("INVALID AMOUNT") != std::string::npos;
        EXPECT_EQ(refused, c.queued.size() == 1) << c.keys;
    }
}

// F5 prints without posting. With money on the table and posting on, the
// first F5 only says so; a second F5 prints, F4 posts.
TEST(Walkout, F5WithAnAmountWarnsFirst) {
    struct Case {
        bool posting_on;
        const char* keys;
        bool warned;
        bool printed;
        size_t queued;
    } cases[] = {
        {true, "{F5}", true, false, 0},
        {true, "{F5}{F5}", true, true, 0},
        {true, "{F5}{F4}", true, true, 1},
        {false, "{F5}", false, true, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testing::make_practice(dir, c.posting_on);
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToAmount + "200{F2}" + c.keys);
        run.go(run_walkout);
        bool warned = false;
        for (const std::string& shot : run.term.snapshots())
            warned |= screen_line(shot, 23).substr(9, 55) ==
                      "NOTHING WILL BE POSTED - F5 AGAIN PRINTS ONLY, F4 POSTS";
        EXPECT_EQ(warned, c.warned) << c.keys;
        EXPECT_EQ(run.printed().find("PAYMENT - THANK YOU") != std::string::npos, c.printed)
            << c.keys;
        EXPECT_EQ(queued_amounts(dir).size(), c.queued) << c.keys;
    }
    // Only lines without an amount: nothing to lose, no warning.
    TempDir dir;
    testing::make_practice(dir);
    ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToAmount + "0{F2}{F5}");
    run.go(run_walkout);
    EXPECT_NE(run.printed().find("PAYMENT - THANK YOU"), std::string::npos);
}

// A terminal whose clerk's screen, once it says the queue is held, sees
// the posting run finish: the test's lock on the queue is let go.
class PostingRunEnds : public VirtualTerminal {
  public:
    PostingRunEnds(const std::string& keys, int holder) : VirtualTerminal(keys), holder_(holder) {}
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override {
        VirtualTerminal::put(line, column, text, attr, scheme);
        if (text == kQueueBusyMessage && holder_ >= 0) {
            ::close(holder_);
            holder_ = -1;
        }
    }

  private:
    int holder_;
};

// F4 while a posting run holds the queue: line 23 says why the screen
// waits, what was typed meanwhile is dropped, and the walkout is queued
// once the queue is free.
TEST(Walkout, TheWaitForAHeldQueueIsSaid) {
    TempDir dir;
    testing::make_practice(dir);
    int holder = ::open(dir.file("ARTRANS.DAT").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    PostingRunEnds term("2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}", holder);
    ManualClock clock("920315", "10000000");
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    EXPECT_THROW(run_walkout(rt), ScriptEnded);
    const std::string& t = term.transcript();
    size_t said = t.find(std::string(80, ' ') + "\n" + kQueueBusyMessage + "\n");
    EXPECT_NE(said, std::string::npos) << t;
    EXPECT_GT(said, t.find(" CREATING POSTING TRANSACTIONS "));
    EXPECT_EQ(term.discards(), 1);
    EXPECT_EQ(queued_amounts(dir), std::vector<int64_t>{9000});
    // A free queue: nothing said, nothing dropped.
    VirtualTerminal free_term("2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}{F4}");
    Runtime rt2(free_term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    EXPECT_THROW(run_walkout(rt2), ScriptEnded);
    EXPECT_EQ(free_term.transcript().find(kQueueBusyMessage), std::string::npos);
    EXPECT_EQ(free_term.discards(), 0);
}

// The terminal going away mid-walkout ends the run as Esc would, with a
// non-zero status, nothing printed and nothing queued.
TEST(Walkout, TheTerminalGoingAwayDropsTheWalkout) {
    for (const char* where : {"{GONE}", "{F4}{GONE}"}) {
        TempDir dir;
        testing::make_practice(dir);
        ProgramRun run(dir, "2{ENTER}123{ENTER}" + kToProcedure + "01110{ENTER}" + where);
        PrintDevice off(dir.file("missing/LPT1.PRN"));  // the F4 case waits in the box
        Runtime rt(run.term, run.clock, off, dir.path(), [](const std::string&) { return 0; });
        int code = 0;
        try {
            run_walkout(rt);
        } catch (const TerminalGone& g) {
            code = g.code;
        }
        EXPECT_NE(code, 0) << where;
        EXPECT_TRUE(rt.calls().empty()) << where;
        EXPECT_EQ(testing::read_bytes(dir.file("ARTRANS.DAT")), "") << where;
    }
}

}  // namespace
}  // namespace orv
