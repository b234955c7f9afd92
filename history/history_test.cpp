// The history program: request form, paging, family names and the annual
// statement.
#include "history/history.h"

#include <gtest/gtest.h>

#include "records/amount.h"
#include "records/layouts.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::ProgramRun;
using testing::TempDir;

// Runs the whole history program from scripted keystrokes against small practices in temporary
// folders, and judges it by its screens, its printed text and the program it calls next. entry
// builds one history record and make_history a file of numbered charges, so that an amount tells
// which entry is on the screen; make_practice supplies the other files. ProgramRun plays the keys,
// and the checks read its snapshots, transcript or printed output once go has returned. The
// storage engine is the test parameter and reaches the files through TempDir.
std::string entry(const std::string& date, char type, const std::string& seq,
                  const std::string& patient, const std::string& proc, long cents, char ins = ' ') {
    // The fields are found by position: account at offset 0, date at 6, type at 12, sequence at
    // 13, patient at 15, procedure at 21, amount at 26 and insurance flag at 34. An entry without
    // a procedure must pass five blanks, or the amount and the flag would shift.
    std::string r = "000123" + date + type + seq + patient + proc + encode_signed(cents, 8) + ins;
    r.resize(60, ' ');
    return r;
}

// charges must stay below 100, because the sequence has two digits and a third would shift the
// fields behind it. With 0 the account is just a header and a trailer.
void make_history(const TempDir& dir, int charges) {
    std::vector<std::string> recs = {history::header_record("000123")};
    for (int i = 1; i <= charges; ++i) {
        char seq[16];
        std::snprintf(seq, sizeof seq, "%02d", i);
        // Entries 5, 10, 15 and so on belong to the family member 000124, the rest to the holder.
        // Entry i is worth i dollars, which is what first_entry_on relies on.
        recs.push_back(
            entry("920101", '1', seq, i % 5 == 0 ? "000124" : "000123", "01110", 100 * i));
    }
    recs.push_back(history::trailer_record("000123"));
    // A later account follows, so the file goes on after the trailer and the display has to stop
    // by itself.
    recs.push_back(history::header_record("000130"));
    recs.push_back(history::trailer_record("000130"));
    testing::load(dir, "HISTRY92.DAT", recs);
}

int first_entry_on(const std::string& screen) {
    // Amount of the first line (line 8) tells which entry it is: entry i is i.00.
    size_t pos = 0;
    for (int i = 1; i < 8; ++i) pos = screen.find('\n', pos) + 1;
    std::string line = screen.substr(pos, 80);
    // Offset 51 is screen column 52, where the amount starts. stoi skips the leading blanks and
    // stops at the decimal point, so 11.00 gives 11; a page without entries would make it throw.
    return std::stoi(line.substr(51, 7));
}

class HistoryOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(HistoryOnEachEngine, PagesTwentyFiveEntriesAsTheWorkedExample) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    make_history(dir, 25);
    // Chart 124 leads to the account holder 000123.
    ProgramRun run(dir, "2{ENTER}124{ENTER}{TAB}92{ENTER}{F2}{F2}{F2}{F3}{F3}x{ESC}{ESC}");
    run.go(run_history);
    std::vector<std::string> s;  // the pages shown, each once
    for (const auto& shot : run.term.snapshots())
        if (shot.find("BILLING NAME") != std::string::npos && (s.empty() || s.back() != shot))
            s.push_back(shot);
    // The last "x" only shows in the scratch field: the page is not repainted.
    std::vector<int> firsts;
    for (const auto& page : s) firsts.push_back(first_entry_on(page));
    // Three F2 lead from 1 to 11, 21 and then 24, since past the end the last two entries are
    // shown. The first F3 takes first_ from 26 to 6, and the second from 16 to below 1, which is
    // held at 1. The seventh value is that same page with the typed x on it.
    EXPECT_EQ(firsts, (std::vector<int>{1, 11, 21, 24, 6, 1, 1}));
    EXPECT_NE(s[0].find("BILLING NAME SMITH, JOHN  Q"), std::string::npos);
    EXPECT_NE(s[0].find("MARY          1/01/92 PROPHYLAXIS - ADULT"), std::string::npos);
    // The holder's own lines leave the name column blank. Fourteen blanks before the date cannot
    // match one of MARY's lines, which has ten.
    EXPECT_NE(s[0].find("              1/01/92 PROPHYLAXIS - ADULT"), std::string::npos);
    // The first Esc leaves the display for the patient lookup, and the second leaves the program,
    // which calls the menu.
    EXPECT_EQ(run.rt.calls(), (std::vector<std::string>{"KLV03000"}));
}

TEST_P(HistoryOnEachEngine, RequestFormYearAndMissingFile) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    make_history(dir, 1);
    // Year 00 shows the form again; 93 is not on file; a slash is no file.
    ProgramRun run(dir, "2{ENTER}123{ENTER}{ENTER}{TAB}93{ENTER}{TAB}/a{ENTER}{ESC}{ESC}");
    // The bare Enter sends year 00, Tab skips the answer field for the two years that follow, and
    // the closing Escs leave the form and then the lookup.
    run.go(run_history);
    const std::string& t = run.term.transcript();
    size_t first = t.find("REQUESTED FILE NOT AVAILABLE");
    ASSERT_NE(first, std::string::npos);
    // The second message belongs to the year /a, which is turned down before a file is opened.
    EXPECT_NE(t.find("REQUESTED FILE NOT AVAILABLE", first + 1), std::string::npos);
    std::string screens;
    for (const auto& shot : run.term.snapshots()) screens += shot;
    EXPECT_NE(screens.find("YEAR TO PROCESS 00"), std::string::npos);
    // After the missing file the form shows the year just typed.
    size_t after = t.find("REQUESTED FILE NOT AVAILABLE");
    EXPECT_NE(t.find("93", after), std::string::npos);
}

TEST_P(HistoryOnEachEngine, AnnualStatementHeadingsEntriesAndTotals) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    // One entry of each kind the totals keep apart: a personal charge, an insurance charge for a
    // family member, a payment and a negative adjustment.
    testing::load(
        dir, "HISTRY92.DAT",
        {history::header_record("000123"), entry("920110", '1', "01", "000123", "00150", 8500),
         entry("920110", '1', "02", "000124", "01110", 9000, '1'),
         entry("920110", '2', "01", "000123", "     ", 5000),
         entry("920110", '3', "01", "000123", "     ", -1500), history::trailer_record("000123")});
    // The last argument is the run's date, which the heading shows as 12/31/26. One Esc is enough
    // here, because a finished statement goes back to the lookup and not to the form.
    ProgramRun run(dir, "2{ENTER}123{ENTER}P{TAB}92{ENTER}{ESC}", "261231");
    run.go(run_history);
    // The charge with the insurance flag is totalled apart from the personal one, and -1500 cents
    // prints as 15.00 with the minus behind it.
    EXPECT_EQ(run.printed(),
              "                         SPRINGFIELD FAMILY DENTISTRY\n"
              "                         1200 WEST MONROE STREET\n"
              "                         SPRINGFIELD IL 62704\n"
              "12/31/26                 (217) 555-0142                          PAGE  1\n\n\n"
              "          JOHN Q SMITH                              1992 ANNUAL STATEMENT\n"
              "          12 ELM STREET\n"
              "          SPRINGFIELD IL 62701\n\n\n"
              "NAME           DATE   DESCRIPTION                     AMOUNT  INS\n" +
                  std::string(80, '=') +
                  "\n\n"
                  "              1/10/92 COMPREHENSIVE ORAL EXAM          85.00\n"
                  "                      NEW OR ESTABLISHED PAT.\n"
                  "MARY          1/10/92 PROPHYLAXIS - ADULT              90.00   *\n"
                  "              1/10/92 PAYMENT                          50.00\n"
                  "              1/10/92 ADJUSTMENT                       15.00-\n\n"
                  "                      TOTAL PERSONAL CHARGES           85.00\n"
                  "                      TOTAL INSURANCE CHARGES          90.00\n"
                  "                      TOTAL PERSONAL PAYMENTS          50.00\n"
                  "                      TOTAL ADJUSTMENTS                15.00-\f");
}

TEST_P(HistoryOnEachEngine, AnAccountWithoutEntriesAndTheTooManyMessage) {
    TempDir dir(GetParam());
    testing::make_practice(dir);
    make_history(dir, 0);
    // F2 on the empty page must just paint it again, and F4 must still print a statement.
    ProgramRun run(dir, "2{ENTER}123{ENTER}{TAB}92{ENTER}{F2}{F4}{ESC}", "261231");
    run.go(run_history);
    EXPECT_NE(run.printed().find("PAGE  1"), std::string::npos);
    // A statement without entries has its heading but no total lines.
    EXPECT_EQ(run.printed().find("TOTAL"), std::string::npos);
    TempDir big(GetParam());
    testing::make_practice(big);
    std::vector<std::string> recs = {history::header_record("000123")};
    // Ten days of 100 payments make 1000 entries, above the 998 the display takes. They are spread
    // over days because two digits give no more than 100 sequences a day, and payments need no
    // procedure record.
    for (int d = 1; d <= 10; ++d)
        for (int i = 1; i <= 100; ++i) {
            char date[16], seq[16];
            std::snprintf(date, sizeof date, "9201%02d", d);
            // The hundredth entry of a day becomes 00, which keeps the sequence at two digits and
            // the keys distinct.
            std::snprintf(seq, sizeof seq, "%02d", i % 100);
            recs.push_back(entry(date, '2', seq, "000123", "     ", 100));
        }
    recs.push_back(history::trailer_record("000123"));
    testing::load(big, "HISTRY92.DAT", recs);
    ProgramRun many(big, "2{ENTER}123{ENTER}{TAB}92{ENTER}{ESC}");
    many.go(run_history);
    EXPECT_NE(many.term.transcript().find("TOO MANY ITEMS - PRINT ONLY"), std::string::npos);
}

// The page heading of an annual statement of 1992 printed on 12/31/26.
std::string statement_heading(const std::string& name) {
    // The statement title starts in column 53 whatever the length of the name, so the name is
    // padded to 52 characters.
    std::string h5 = "          " + name;
    h5.resize(52, ' ');
    // The text ends right after the rule. The blank line before the first entry is left to the
    // caller, because a statement that stops before any entry is printed does not have it.
    return "                         SPRINGFIELD FAMILY DENTISTRY\n"
           "                         1200 WEST MONROE STREET\n"
           "                         SPRINGFIELD IL 62704\n"
           "12/31/26                 (217) 555-0142                          PAGE  1\n\n\n" +
           h5 +
           "1992 ANNUAL STATEMENT\n"
           "          12 ELM STREET\n"
           "          SPRINGFIELD IL 62701\n\n\n"
           "NAME           DATE   DESCRIPTION                     AMOUNT  INS\n" +
           std::string(80, '=') + "\n";
}

// An annual statement that stops part-way: what it printed reaches the
// printer with its last line ended and its page ejected, so the next
// document starts on a page of its own, whether the statement gave up for
// a family member not on file (the menu comes next) or a fatal error ended
// the run.
TEST_P(HistoryOnEachEngine, AStatementThatStopsPartWayIsEndedWithItsPageEjected) {
    // Starts with the blank line below the heading and has no line end of its own: the line end
    // that closes a broken-off statement is part of what the cases check.
    const std::string exam =
        "\n              1/10/92 COMPREHENSIVE ORAL EXAM          85.00\n"
        "                      NEW OR ESTABLISHED PAT.";
    // In each case the account has a good first charge, 00150, and a second entry that varies.
    // Without a procedure file the first charge already fails, since the program does not test
    // that open and meets status 47 on its first read.
    struct Case {
        const char* what;
        const char* answer;          // P prints; D shows the page, which stops the same way
        bool procedures;             // PROCEDUR.DAT on file
        std::string second_patient;  // 000199 not on file, or 000123
        std::string second_code;
        std::vector<std::string> said;  // on the screen, in order
        bool run_ended;
        std::string printed;
    } cases[] = {
        {"a family member not on file",
         "P",
         true,
         "000199",
         "01110",
         {"CHART \n000199\n DOES NOT EXIST"},
         false,
         // The next statement, LEE's, printed after the box in the same run.
         statement_heading("JOHN Q SMITH") + exam + "\n\f" + statement_heading("ANNA K LEE") +
             "\n              2/01/92 PAYMENT                          20.00\n\n"
             "                      TOTAL PERSONAL PAYMENTS          20.00\f"},
        {"a procedure not on file",
         "P",
         true,
         "000123",
         "09999",
         {"ERROR IN PROCEDURE FILE - STATUS = 23", "SEEKING PROCEDURE NUMBER - 09999"},
         true,
         statement_heading("JOHN Q SMITH") + exam + "\n\f"},
        {"no procedure file",
         "P",
         false,
         "000123",
         "01110",
         {"ERROR IN PROCEDURE FILE - STATUS = 47", "SEEKING PROCEDURE NUMBER - 00150"},
         true,
         statement_heading("JOHN Q SMITH") + "\f"},
        {"no procedure file, on the page",
         "D",
         false,
         "000123",
         "01110",
         {"ERROR IN PROCEDURE FILE - STATUS = 47", "SEEKING PROCEDURE NUMBER - 00150"},
         true,
         ""},
    };
    for (const Case& c : cases) {
        TempDir dir(GetParam());
        testing::make_practice(dir, true, c.procedures);
        testing::load(
            dir, "HISTRY92.DAT",
            {history::header_record("000123"), entry("920110", '1', "01", "000123", "00150", 8500),
             entry("920111", '1', "01", c.second_patient, c.second_code, 9000),
             history::trailer_record("000123"), history::header_record("000130"),
             [] {
                 // entry always writes account 000123, so the first six characters are replaced to
                 // give this payment to 000130.
                 std::string r = entry("920201", '2', "01", "000130", "     ", 2000);
                 return r.replace(0, 6, "000130");
             }(),
             history::trailer_record("000130")});
        // The second request, for chart 130, is reached only if the first statement returns to the
        // menu. It types no P: the form still holds the answer from the first request.
        ProgramRun run(dir,
                       std::string("2{ENTER}123{ENTER}") + c.answer +
                           "{TAB}92{ENTER}2{ENTER}130{ENTER}{TAB}92{ENTER}",
                       "261231");
        run.go(run_history);
        const std::string& t = run.term.transcript();
        size_t at = 0;
        for (const std::string& said : c.said) {
            // Searching on from the last match checks the order of the messages as well as their
            // presence.
            at = t.find(said, at);
            EXPECT_NE(at, std::string::npos) << c.what << ": " << said;
        }
        // A fatal error stops the run with keys still unplayed; otherwise the program goes on
        // until the script runs out.
        EXPECT_EQ(!run.script_ended, c.run_ended) << c.what;
        EXPECT_EQ(run.printed(), c.printed) << c.what;
        EXPECT_EQ(run.rt.last_words.find("LPT1"), std::string::npos) << run.rt.last_words;
    }
}

// Each engine gets its own copy of every test above, with the engine's name in the test's name so
// that a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Engines, HistoryOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace orv
