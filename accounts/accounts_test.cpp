// What each account owes, on a worked example written out by hand: the
// SMITH family with charges over four months and two years (December 1991
// to March 1992), partial payments, an insurance payment, a credit
// adjustment and a walkout still queued; the LEE family in credit; SMITH
// JOAN paid up. Every expected line and page below was worked out by hand
// from the entries, not by the code under test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>

#include "accounts/aging_report.h"
#include "accounts/holders.h"
#include "accounts/statement_page.h"
#include "accounts/statement_run.h"
#include "records/layouts.h"
#include "records/statement_layout.h"
#include "runtime/engine_choice.h"
#include "runtime/storage/engines.h"
#include "tests/support/fixture.h"
#include "tests/support/kill_points.h"
#include "tests/support/scoped_hook.h"
#include "tools/commands.h"

namespace orv {
namespace {

using testing::killed_in_child;
using testing::TempDir;

std::string insured(std::string record) {
    record[transaction::insurance_flag.offset] = 'Y';
    return record;
}

// The entries of the example. Ages on 3/31/92: the exam of 12/10/91 is 112
// days old (over 90), MARY's cleaning of 1/15/92 76 (61-90), JAMES's
// filling of 2/12/92 48 (31-60), the cleanings of 3/05 and 3/25 current.
void make_worked_example(const TempDir& dir) {
    testing::make_practice(dir);
    using testing::queue_record;
    testing::set_queue(
        dir, queue_record("000123", "911210", '1', "000123", "00150", "00008500") +
                 queue_record("000123", "911210", '2', "000123", "     ", "00002000") +
                 queue_record("000123", "920115", '1', "000124", "01110", "00009000") +
                 insured(queue_record("000123", "920120", '2', "000123", "     ", "00005000")) +
                 insured(queue_record("000123", "920212", '1', "000125", "02140", "00013500")) +
                 queue_record("000123", "920214", '3', "000123", "     ", "0000100p") +
                 queue_record("000123", "920305", '1', "000123", "01110", "00009000") +
                 queue_record("000123", "920310", '2', "000124", "     ", "00003000") +
                 queue_record("000130", "920105", '1', "000130", "00150", "00008500") +
                 insured(queue_record("000130", "920110", '2', "000130", "     ", "00010000")) +
                 queue_record("000150", "920301", '1', "000150", "01110", "00009000") +
                 queue_record("000150", "920301", '2', "000150", "     ", "00009000"));
    ASSERT_TRUE(testing::post_without_terminal(dir));
    // MARY's walkout of 3/25, queued and not posted yet: owed all the same.
    testing::set_queue(dir,
                       transaction::empty_queue_record() +
                           queue_record("000123", "920325", '1', "000124", "01110", "00009000") +
                           queue_record("000123", "920325", '2', "000124", "     ", "00002500"));
}

// A page as the printer gets it, from text placed by line and column.
struct Placed {
    int line, column;
    std::string text;
};
std::string page_text(const std::vector<Placed>& placed) {
    std::vector<std::string> lines(66);
    for (const Placed& p : placed) {
        std::string& l = lines[p.line - 1];
        if (l.size() < p.column - 1 + p.text.size()) l.resize(p.column - 1 + p.text.size(), ' ');
        l.replace(p.column - 1, p.text.size(), p.text);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string l = lines[i];
        l.erase(l.find_last_not_of(' ') + 1);
        out += (i ? "\n" : "") + l;
    }
    return out + "\f";
}

// The heading, window fields and stub every page one of this practice's
// statements carries, with the account's own values. Amounts sit in
// columns whose digits end at column 57 (charges and the amount to pay),
// 69 (credits) and 74 (the stub's amount due, under the account number).
std::vector<Placed> statement_frame(const std::string& account_number, const std::string& chart,
                                    const std::string& date = " 3/31/92") {
    std::string tear;
    for (int i = 0; i < 40; ++i) tear += "- ";
    return {
        {2, 50, "S T A T E M E N T"},
        {4, 6, "SPRINGFIELD FAMILY DENTISTRY"},
        {4, 50, "STATEMENT DATE"},
        {4, 67, date},
        {5, 6, "1200 WEST MONROE STREET"},
        {5, 50, "ACCOUNT NUMBER"},
        {5, 69, account_number},
        {6, 6, "SPRINGFIELD IL 62704"},
        {6, 50, "CHART NUMBER"},
        {6, 69, chart},
        {7, 6, "(217) 555-0142"},
        {7, 50, "PAGE"},
        {7, 74, "1"},
        {19, 1, "NAME"},
        {19, 16, "DATE"},
        {19, 23, "DESCRIPTION"},
        {19, 51, "CHARGES"},
        {19, 63, "CREDITS"},
        {19, 72, "INS"},
        {20, 1, std::string(80, '=')},
        {45, 23, "NEW BALANCE"},
        {47, 6, "+-------------+-------------+-------------+-------------+"},
        {48, 6, "|   CURRENT   |  31-60 DAYS |  61-90 DAYS | OVER 90 DAYS|"},
        {50, 6, "+-------------+-------------+-------------+-------------+"},
        {52, 23, "PLEASE PAY THIS AMOUNT"},
        {55, 1, tear},
        {56, 20, "PLEASE DETACH AND RETURN THIS PORTION WITH YOUR PAYMENT"},
        {58, 6, "SPRINGFIELD FAMILY DENTISTRY"},
        {58, 50, "ACCOUNT NUMBER"},
        {58, 69, account_number},
        {59, 6, "1200 WEST MONROE STREET"},
        {59, 50, "STATEMENT DATE"},
        {59, 67, date},
        {60, 6, "SPRINGFIELD IL 62704"},
        {60, 50, "AMOUNT DUE"},
        {62, 50, "AMOUNT ENCLOSED"},
        {62, 66, "$__________"},
    };
}

std::string smith_statement() {
    std::vector<Placed> p = statement_frame("000123", "000123");
    std::vector<Placed> body = {
        {14, 6, "JOHN Q SMITH"},
        {15, 6, "12 ELM STREET"},
        {16, 6, "SPRINGFIELD IL 62701"},
        // Before 2/01/92: 85.00 + 90.00 charged, 20.00 + 50.00 paid.
        {21, 14, " 2/01/92"},
        {21, 23, "BALANCE FORWARD"},
        {21, 52, "105.00"},
        {22, 1, "JAMES"},
        {22, 14, " 2/12/92"},
        {22, 23, "AMALGAM - ONE SURFACE"},
        {22, 52, "135.00"},
        {22, 73, "*"},
        {23, 23, "PRIMARY OR PERMANENT"},
        {24, 14, " 2/14/92"},
        {24, 23, "ADJUSTMENT"},
        {24, 65, "10.00"},
        {25, 14, " 3/05/92"},
        {25, 23, "PROPHYLAXIS - ADULT"},
        {25, 53, "90.00"},
        {26, 1, "MARY"},
        {26, 14, " 3/10/92"},
        {26, 23, "PAYMENT"},
        {26, 65, "30.00"},
        {27, 1, "MARY"},
        {27, 14, " 3/25/92"},
        {27, 23, "PROPHYLAXIS - ADULT"},
        {27, 53, "90.00"},
        {28, 1, "MARY"},
        {28, 14, " 3/25/92"},
        {28, 23, "PAYMENT"},
        {28, 65, "25.00"},
        // 105.00 + 135.00 - 10.00 + 90.00 - 30.00 + 90.00 - 25.00
        {45, 52, "355.00"},
        {49, 6, "|      180.00 |      135.00 |       40.00 |        0.00 |"},
        {52, 52, "355.00"},
        {60, 69, "355.00"},
        {64, 6, "JOHN Q SMITH"},
    };
    p.insert(p.end(), body.begin(), body.end());
    return page_text(p);
}

std::string lee_statement() {
    std::vector<Placed> p = statement_frame("000130", "000130");
    std::vector<Placed> body = {
        {14, 6, "ANNA K LEE"},
        {15, 6, "12 ELM STREET"},
        {16, 6, "SPRINGFIELD IL 62701"},
        // 85.00 charged and 100.00 paid in January: 15.00 in credit.
        {21, 14, " 2/01/92"},
        {21, 23, "BALANCE FORWARD"},
        {21, 65, "15.00"},
        {45, 65, "15.00"},
        {49, 6, "|        0.00 |        0.00 |        0.00 |        0.00 |"},
        {52, 54, "0.00"},
        {52, 60, "CREDIT"},
        {60, 71, "0.00"},
        {64, 6, "ANNA K LEE"},
    };
    p.insert(p.end(), body.begin(), body.end());
    return page_text(p);
}

// January's statement: its period, from 12/01/91, lies in both years'
// history files.
std::string smith_january_statement() {
    std::vector<Placed> p = statement_frame("000123", "000123", " 1/31/92");
    std::vector<Placed> body = {
        {14, 6, "JOHN Q SMITH"},
        {15, 6, "12 ELM STREET"},
        {16, 6, "SPRINGFIELD IL 62701"},
        {21, 14, "12/01/91"},
        {21, 23, "BALANCE FORWARD"},
        {21, 54, "0.00"},
        {22, 14, "12/10/91"},
        {22, 23, "COMPREHENSIVE ORAL EXAM"},
        {22, 53, "85.00"},
        {23, 23, "NEW OR ESTABLISHED PAT."},
        {24, 14, "12/10/91"},
        {24, 23, "PAYMENT"},
        {24, 65, "20.00"},
        {25, 1, "MARY"},
        {25, 14, " 1/15/92"},
        {25, 23, "PROPHYLAXIS - ADULT"},
        {25, 53, "90.00"},
        {26, 14, " 1/20/92"},
        {26, 23, "PAYMENT"},
        {26, 65, "50.00"},
        {26, 73, "*"},
        // 85.00 + 90.00 - 20.00 - 50.00. On 1/31/92 the exam is 52 days
        // old; the 70.00 paid leave 15.00 of it, and MARY's 90.00 current.
        {45, 52, "105.00"},
        {49, 6, "|       90.00 |       15.00 |        0.00 |        0.00 |"},
        {52, 52, "105.00"},
        {60, 69, "105.00"},
        {64, 6, "JOHN Q SMITH"},
    };
    p.insert(p.end(), body.begin(), body.end());
    return page_text(p);
}

class WorkedExample : public ::testing::TestWithParam<testing::EngineKind> {
  protected:
    void SetUp() override { make_worked_example(dir); }
    accounts::AgingReport aging(const std::string& as_of, int over = 0, bool credits = true) {
        accounts::AgingReport r;
        std::string error;
        EXPECT_TRUE(accounts::make_aging(*engine, {as_of, over, credits}, 1992, r, error)) << error;
        return r;
    }
    TempDir dir{GetParam()};
    std::unique_ptr<Engine> engine = dir.engine();
};

TEST_P(WorkedExample, AgingLinesTotalsAndControlAsWorkedOutByHand) {
    accounts::AgingReport r = aging("920331");
    std::string page = accounts::pages_text(
        accounts::aging_pages(r, {std::string(120, ' '), std::string(120, ' ')}, "920331"));
    // SMITH: debits 85.00 + 90.00 + 135.00 + 90.00 + 90.00 (queued) = 490.00,
    // credits 20.00 + 50.00 + 10.00 + 30.00 + 25.00 (queued) = 135.00, which
    // pay the exam of 12/10/91 and 50.00 of MARY's cleaning of 1/15/92.
    EXPECT_NE(page.find("\n000123 SMITH, JOHN Q         180.00     135.00      40.00       0.00"
                        "     355.00\n         LAST PAYMENT  3/25/92     25.00\n"),
              std::string::npos)
        << page;
    // LEE: 85.00 charged, 100.00 paid by the insurance: 15.00 in credit,
    // listed apart; JOAN owes nothing and is not listed.
    EXPECT_NE(page.find("\nCREDIT BALANCES\n000130 LEE, ANNA K             0.00       0.00"
                        "       0.00       0.00      15.00-\n         LAST PAYMENT  1/10/92"
                        "    100.00\n"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("000150"), std::string::npos);
    // Each column's title ends where its digits do.
    EXPECT_NE(page.find("\n                                          DAYS       DAYS       DAYS\n"
                        "CHART  NAME                 CURRENT      31-60      61-90    OVER 90"
                        "    BALANCE\n"),
              std::string::npos)
        << page;
    EXPECT_NE(page.find("\nTOTALS OF THE 1 ACCOUNT LISTED\n"), std::string::npos);
    EXPECT_NE(page.find("         BALANCE ........................................ 355.00\n"),
              std::string::npos)
        << page;
    // Charges 665.00, adjustments -10.00, payments 315.00: 340.00 both ways.
    EXPECT_TRUE(r.agrees());
    EXPECT_NE(page.find("\nCONTROL: ALL BALANCES 340.00, BY TYPE 340.00: AGREE TO THE CENT\f"),
              std::string::npos)
        << page;
    EXPECT_EQ(r.read.entries, 14u);

    // The report of an earlier day is made again from the same files: on
    // 3/15/92 neither the queued walkout nor anything later counts.
    accounts::AgingReport earlier = aging("920315");
    ASSERT_EQ(earlier.owing.size(), 1u);
    EXPECT_EQ(earlier.owing[0].owed, (std::array<int64_t, 4>{9000, 20000, 0, 0}));
    EXPECT_EQ(earlier.owing[0].balance, 29000);
    EXPECT_EQ(earlier.owing[0].last_payment_date, "920310");

    // --over 60: SMITH owes 40.00 that is 61-90 days old; --over 90 nothing.
    EXPECT_EQ(aging("920331", 60).owing.size(), 1u);
    EXPECT_EQ(aging("920331", 90).owing.size(), 0u);
}

TEST_P(WorkedExample, CsvRowsForASpreadsheet) {
    tools::use_engine(dir.engine());
    ::testing::internal::CaptureStdout();
    int rc = tools::cmd_aging({"--as-of", "03/31/92", "--credits", "--csv"});
    std::string csv = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(csv,
              "chart,name,current,days_31_60,days_61_90,over_90,balance,last_payment_date,"
              "last_payment_amount\r\n"
              "000123,\"SMITH, JOHN Q\",180.00,135.00,40.00,0.00,355.00,1992-03-25,25.00\r\n"
              "000130,\"LEE, ANNA K\",0.00,0.00,0.00,0.00,-15.00,1992-01-10,100.00\r\n");
}

TEST_P(WorkedExample, ControlLineThatDisagreesSaysSoAndExitsOne) {
    // One amount changed in the second computation only: the report says
    // by how much and the command fails.
    bool changed = false;
    auto misread =
        testing::scoped_hook(accounts::ControlTotals::set_hook, [&](std::string& amount) {
            if (!changed) amount = "00009100";  // 85.00 read as 91.00
            changed = true;
        });
    accounts::AgingReport r = aging("920331");
    changed = false;
    tools::use_engine(dir.engine());
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    int rc = tools::cmd_aging({"--as-of", "03/31/92"});
    std::string out = ::testing::internal::GetCapturedStdout();
    std::string err = ::testing::internal::GetCapturedStderr();
    misread.end();
    EXPECT_FALSE(r.agrees());
    EXPECT_EQ(accounts::control_line(r),
              "CONTROL: ALL BALANCES 340.00, BY TYPE 346.00: DO NOT AGREE, DIFFERENCE 6.00-");
    EXPECT_EQ(rc, 1);
    EXPECT_NE(out.find("DO NOT AGREE, DIFFERENCE 6.00-"), std::string::npos) << out;
    EXPECT_NE(err.find("DO NOT AGREE"), std::string::npos) << err;
}

TEST_P(WorkedExample, StatementsPageByPageAsWorkedOutByHand) {
    ManualClock clock("920331", "17000000", 1992);
    accounts::StatementOptions o;
    o.date = "920331";
    std::string preview, error;
    accounts::StatementSummary s;
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    // SMITH only: LEE is in credit, JOAN paid up.
    EXPECT_EQ(preview, smith_statement());
    EXPECT_EQ(s.made, 1u);
    EXPECT_EQ(s.billed, 35500);
    EXPECT_EQ(s.skipped[accounts::kBelowMinimum], 2u);

    // A credit balance billed on request: 0.00 to pay and the word CREDIT.
    o.chart = "000130";
    o.minimum = -100000;
    preview.clear();
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    EXPECT_EQ(preview, lee_statement());
}

TEST_P(WorkedExample, APeriodAcrossTwoYearsFilesListsBothInDateOrder) {
    ManualClock clock("920331", "17000000", 1992);
    accounts::StatementOptions o;
    o.date = "920131";
    o.chart = "000123";
    std::string preview, error;
    accounts::StatementSummary s;
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    EXPECT_EQ(preview, smith_january_statement());
}

TEST_P(WorkedExample, BalanceOfOneAccountFromItsOwnKeysEqualsTheReportsLine) {
    accounts::Tally t;
    std::string error;
    ASSERT_TRUE(accounts::tally_account(*engine, "000123", "920331", 1992, t, error)) << error;
    EXPECT_EQ(t.balance(), 35500);
    EXPECT_EQ(t.aging(), (std::array<int64_t, 4>{18000, 13500, 4000, 0}));
    EXPECT_EQ(t.last_payment_date, "920325");
}

// How many statements of each account the printer received.
std::map<std::string, int> statements_printed(const std::string& printed) {
    std::map<std::string, int> count;
    size_t at = 0;
    while ((at = printed.find("CHART NUMBER       ", at)) != std::string::npos) {
        at += 19;
        ++count[printed.substr(at, 6)];
    }
    return count;
}

TEST_P(WorkedExample, RunKilledPartWayAndRunAgainBillsEveryAccountOnce) {
    // The three accounts, billed whatever they owe; killed at each step.
    struct Stop {
        const char* step;
        int nth;
    } stops[] = {{"before begun", 1},
                 {"after begun", 1},
                 {"delivered", 1},
                 {"delivered", 2},
                 {"after delivered", 1}};
    for (const Stop& stop : stops) {
        TempDir d(GetParam());
        make_worked_example(d);
        accounts::StatementOptions o;
        o.date = "920331";
        o.minimum = -100000;
        o.print = true;
        auto run = [&](accounts::StatementSummary& s) {
            ManualClock clock("920331", "17000000", 1992);
            auto e = d.engine();
            PrintDevice printer(d.file("LPT1.PRN"));
            printer.keep_copies(
                [&](const KeptDocument& doc, const std::string& bytes) {
                    return e->keep_printed(doc, bytes);
                },
                "STATEMENTS", clock);
            std::string error;
            return accounts::run_statements(*e, o, clock, &printer, nullptr, s, error);
        };
        bool killed = killed_in_child([&] {
            int passed = 0;
            accounts::set_statement_step_hook([&](const char* step, const std::string&) {
                if (std::string(step) == stop.step && ++passed == stop.nth) ::raise(SIGKILL);
            });
            accounts::StatementSummary s;
            run(s);
        });
        ASSERT_TRUE(killed) << stop.step << " " << stop.nth;
        accounts::StatementSummary again;
        ASSERT_TRUE(run(again)) << stop.step;
        auto printed = statements_printed(testing::read_bytes(d.file("LPT1.PRN")));
        EXPECT_EQ(printed,
                  (std::map<std::string, int>{{"000123", 1}, {"000130", 1}, {"000150", 1}}))
            << "killed at " << stop.step << " " << stop.nth;
        // Those delivered before the stop and not yet recorded as delivered
        // are named, not printed again.
        size_t may_have = again.skipped[accounts::kMayHavePrinted];
        EXPECT_EQ(may_have, std::string(stop.step) == "delivered" ? size_t(stop.nth) : 0u)
            << stop.step;
        // A third run of the date bills nobody.
        accounts::StatementSummary third;
        ASSERT_TRUE(run(third));
        EXPECT_EQ(third.made, 0u);
        EXPECT_EQ(third.skipped[accounts::kAlreadyBilled], 3u - may_have) << stop.step;
        EXPECT_EQ(third.skipped[accounts::kMayHavePrinted], may_have) << stop.step;
    }
}

TEST_P(WorkedExample, NextStatementStartsWhereTheLastEndedAndRecentlyBilledArePassedOver) {
    ManualClock clock("920331", "17000000", 1992);
    accounts::StatementOptions o;
    o.date = "920229";
    o.pdf = dir.file("february.pdf");
    accounts::StatementSummary s;
    std::string error, preview;
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, nullptr, s, error)) << error;
    EXPECT_EQ(s.made, 1u);
    // Billed on 2/29: March's statement starts on 3/01 with what February's
    // asked, 85.00 + 90.00 + 135.00 - 20.00 - 50.00 - 10.00.
    o.date = "920331";
    o.pdf.clear();
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    EXPECT_NE(preview.find(" 3/01/92 BALANCE FORWARD              230.00"), std::string::npos)
        << preview;
    o.not_billed_since = 31;
    preview.clear();
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    EXPECT_EQ(s.made, 0u);
    EXPECT_EQ(s.skipped[accounts::kBilledRecently], 1u);
    // The record is a file of the practice like the others: check has
    // nothing to say of it.
    EXPECT_EQ(testing::check(dir), std::vector<std::string>{});
}

// What a command prints on its standard output.
std::string output_of(const std::string& command) {
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

// The lines holding text, page by page ("\f" between pages), each without
// the blanks it ends with and, with words, as its words alone.
std::vector<std::string> text_lines(const std::string& text, size_t margin, bool words) {
    std::vector<std::string> lines;
    std::string line;
    auto flush = [&] {
        line.erase(line.find_last_not_of(' ') + 1);
        if (!line.empty()) {
            std::string l = line.substr(std::min(margin, line.find_first_not_of(' ')));
            if (words) {
                std::string w;
                bool blank = true;
                for (char c : l) {
                    if (c == ' ') {
                        blank = true;
                        continue;
                    }
                    if (blank && !w.empty()) w += ' ';
                    w += c;
                    blank = false;
                }
                l = w;
            }
            lines.push_back(l);
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\n') {
            flush();
        } else if (c == '\f') {
            flush();
            lines.push_back("\f");
        } else {
            line += c;
        }
    }
    flush();
    return lines;
}

TEST_P(WorkedExample, PdfForMailingHoldsThePrintedTextWhereThePrinterPutsIt) {
    ManualClock clock("920331", "17000000", 1992);
    accounts::StatementOptions o;
    o.date = "920331";
    o.minimum = -100000;
    std::string preview, error;
    accounts::StatementSummary s;
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, &preview, s, error)) << error;
    o.pdf = dir.file("march.pdf");
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, nullptr, s, error)) << error;
    EXPECT_EQ(s.made, 3u);
    // At 7.2 points a character the PDF's text stands in the printer's
    // columns, three to the right (the page's 0.3 inch margin); blank lines
    // are not text to pdftotext, so lines holding text are compared.
    std::string fixed = output_of("pdftotext -fixed 7.2 '" + o.pdf + "' -");
    EXPECT_EQ(text_lines(fixed, 3, false), text_lines(preview, 0, false));
    // -layout keeps each line's words and their order.
    std::string layout = output_of("pdftotext -layout '" + o.pdf + "' -");
    EXPECT_EQ(text_lines(layout, 0, true), text_lines(preview, 0, true));
    EXPECT_NE(output_of("pdfinfo '" + o.pdf + "'").find("612 x 792 pts (letter)"),
              std::string::npos);
    // The run recorded every statement, so a second PDF of the date is empty.
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, nullptr, nullptr, s, error)) << error;
    EXPECT_EQ(s.made, 0u);
    EXPECT_EQ(s.skipped[accounts::kAlreadyBilled], 3u);
}

TEST(AgingReport, ANameTooLongForItsColumnLosesItsInitialsBeforeAnyWordIsCut) {
    struct {
        const char *last, *first, *middle, *listed;
    } cases[] = {
        {"SMITH", "JOHN", "Q", "SMITH, JOHN Q     "},
        {"KOWALSKI", "STANLEY", "J", "KOWALSKI, STANLEY "},
        {"FITZGERALD", "CHRISTOPHER", "M", "FITZGERALD, C     "},
        {"VANDERBILT-JONES", "ALEXANDRA", " ", "VANDERBILT-JONES, "},
        {"PAPADOPOULOS", "ANNA", " ", "PAPADOPOULOS, ANNA"},
    };
    for (const auto& c : cases) {
        std::string m = testing::patient_record("000123", c.last, c.first, c.middle, "000000",
                                                "500101", "001234");
        EXPECT_EQ(accounts::listed_name(m, 18), c.listed) << c.last;
    }
}

// A statement longer than a page, built from lines written out here: each
// page after the first carries the account number and its page number, an
// entry's two lines stay on one page, and the last page never holds the
// totals alone.
TEST(StatementPages, ALongStatementContinuesWithTheAccountAndPageNumber) {
    accounts::StatementData d;
    d.chart = d.account_number = "000123";
    d.date = "920331";
    d.period_from = "920301";
    d.holder_name = "JOHN Q SMITH";
    auto entry = [](int n, const std::string& second = "") {
        accounts::StatementLine l;
        l.date = "920302";
        l.description = "ENTRY " + std::to_string(n);
        l.description_2 = second;
        l.effect = 100;
        return l;
    };
    std::array<std::string, 2> practice{std::string(120, ' '), std::string(120, ' ')};
    // The balance forward and 31 entries fill lines 21 to 52 exactly: the
    // 31st goes over to page 2 with the totals.
    for (int n = 1; n <= 31; ++n) d.lines.push_back(entry(n));
    accounts::Pages pages = accounts::statement_pages(d, practice);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].line(51).substr(22), "ENTRY 30                       1.00");
    EXPECT_EQ(pages[0].line(52), "");
    EXPECT_EQ(pages[0].line(54), "                      CONTINUED ON PAGE 2");
    EXPECT_EQ(pages[0].line(45).find("NEW BALANCE"), std::string_view::npos);
    EXPECT_EQ(pages[1].line(2).substr(49), "STATEMENT DATE    3/31/92");
    EXPECT_EQ(pages[1].line(3).substr(49), "ACCOUNT NUMBER     000123");
    EXPECT_EQ(pages[1].line(4).substr(49), "PAGE                    2");
    EXPECT_EQ(pages[1].line(6).substr(0, 4), "NAME");
    EXPECT_EQ(pages[1].line(8).substr(22), "ENTRY 31                       1.00");
    EXPECT_EQ(pages[1].line(9), "");
    EXPECT_EQ(pages[1].line(45).substr(22, 11), "NEW BALANCE");

    // An entry with a second line that would start on line 52 starts the
    // next page instead.
    d.lines[30] = entry(31, "SECOND LINE");
    for (int n = 32; n <= 40; ++n) d.lines.push_back(entry(n));
    pages = accounts::statement_pages(d, practice);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0].line(52), "");
    EXPECT_EQ(pages[1].line(8).substr(22), "ENTRY 31                       1.00");
    EXPECT_EQ(pages[1].line(9), "                      SECOND LINE");
    EXPECT_EQ(pages[1].line(18).substr(22), "ENTRY 40                       1.00");
}

TEST(StatementRunOnAFolder, WaitsForThePostingRunAndGivesUpWithoutBillingAnyone) {
    // A posting run holds the queue's lock while it moves the queue into
    // history; read meanwhile, an entry would count twice or not at all.
    TempDir dir;
    make_worked_example(dir);
    io::FileLock posting_run;
    ASSERT_TRUE(posting_run.acquire(dir.file("ARTRANS.DAT"), O_RDWR).success());
    ManualClock clock("920331", "17000000", 1992);
    auto engine = dir.engine();
    PrintDevice printer(dir.file("LPT1.PRN"));
    accounts::StatementOptions o;
    o.date = "920331";
    o.print = true;
    accounts::StatementSummary s;
    std::string error;
    EXPECT_FALSE(accounts::run_statements(*engine, o, clock, &printer, nullptr, s, error));
    EXPECT_NE(error.find("in use by another program (waited 60 s"), std::string::npos) << error;
    EXPECT_EQ(clock.waited_hundredths(), 60 * 100);
    EXPECT_EQ(s.made, 0u);
    EXPECT_FALSE(io::file_exists(dir.file("LPT1.PRN")));
    EXPECT_FALSE(engine->exists(statement_record::kFileName));
    // Once the run is over, the statements are made.
    posting_run.release();
    ASSERT_TRUE(accounts::run_statements(*engine, o, clock, &printer, nullptr, s, error)) << error;
    EXPECT_EQ(s.made, 1u);
}

// On a practice server, logins of the two roles orvfile roles makes: the
// front desk looks up a balance, makes the aging report and previews the
// statements, but may not record one, so a run of its that would print is
// refused before anything reaches the printer; the office's login, of the
// posting role, bills the month.
TEST(StatementRunOnADatabase, TheOfficeBillsTheMonthTheFrontDeskLooksUpBalances) {
    TempDir db(testing::EngineKind::Database);
    make_worked_example(db);
    std::string suffix = std::to_string(::getpid());
    std::string desk = "acdesk_" + suffix, office = "acpost_" + suffix;
    std::string clerk = "acclerk_" + suffix, manager = "acoffice_" + suffix;
    tools::use_engine(db.engine());
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(tools::cmd_roles({desk, office}), 0);
    ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + clerk + " LOGIN IN ROLE " + desk));
    ASSERT_TRUE(testing::run_sql("CREATE ROLE " + manager + " LOGIN IN ROLE " + office));
    std::string as_clerk = db.schema()->setting_as(clerk);
    std::string as_manager = db.schema()->setting_as(manager);
    TempDir clerk_desk, office_desk;
    FileStatus opened;
    auto clerk_engine = engine_from_setting(clerk_desk.path(), as_clerk.c_str(), opened);
    auto office_engine = engine_from_setting(office_desk.path(), as_manager.c_str(), opened);
    ASSERT_NE(clerk_engine, nullptr);
    ASSERT_NE(office_engine, nullptr);
    ManualClock clock("920331", "17000000", 1992);
    auto printer_of = [&](const TempDir& desk_dir, Engine& e) {
        auto p = std::make_unique<PrintDevice>(desk_dir.file("LPT1.PRN"));
        p->keep_copies([&e](const KeptDocument& doc,
                            const std::string& bytes) { return e.keep_printed(doc, bytes); },
                       "STATEMENTS", clock);
        return p;
    };
    accounts::StatementOptions o;
    o.date = "920331";
    o.work_path = clerk_desk.file("STATMENT.TMP");
    std::string error, preview;
    accounts::StatementSummary s;

    // The clerk at the desk: the family's balance with MARY's walkout not
    // posted yet, the report, a preview.
    accounts::Tally t;
    ASSERT_TRUE(accounts::tally_account(*clerk_engine, "000123", "920331", 1992, t, error))
        << error;
    EXPECT_EQ(t.balance(), 35500);
    accounts::AgingReport report;
    ASSERT_TRUE(accounts::make_aging(*clerk_engine, {"920331", 0, true}, 1992, report, error))
        << error;
    EXPECT_TRUE(report.agrees());
    ASSERT_TRUE(accounts::run_statements(*clerk_engine, o, clock, nullptr, &preview, s, error))
        << error;
    EXPECT_EQ(preview, smith_statement());
    // Printing or a PDF under the clerk's login: refused, nothing out.
    auto clerk_printer = printer_of(clerk_desk, *clerk_engine);
    EXPECT_FALSE(
        accounts::run_statements(*clerk_engine, o, clock, clerk_printer.get(), nullptr, s, error));
    EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
    EXPECT_NE(error.find("STATMENT.DAT"), std::string::npos) << error;
    EXPECT_NE(error.find("the office's login"), std::string::npos) << error;
    o.pdf = clerk_desk.file("march.pdf");
    EXPECT_FALSE(accounts::run_statements(*clerk_engine, o, clock, nullptr, nullptr, s, error));
    EXPECT_NE(error.find("permission denied"), std::string::npos) << error;
    EXPECT_EQ(s.made, 0u);
    EXPECT_FALSE(io::file_exists(clerk_desk.file("LPT1.PRN")));
    EXPECT_FALSE(io::file_exists(o.pdf));
    std::vector<KeptDocument> kept;
    ASSERT_TRUE(db.engine()->kept_printed("000123", kept).success());
    EXPECT_TRUE(kept.empty());
    EXPECT_EQ(testing::dump(db, statement_record::kFileName), std::vector<std::string>{});

    // The office bills it: begun and delivered recorded, the copy kept.
    o.pdf.clear();
    o.work_path = office_desk.file("STATMENT.TMP");
    auto office_printer = printer_of(office_desk, *office_engine);
    ASSERT_TRUE(
        accounts::run_statements(*office_engine, o, clock, office_printer.get(), nullptr, s, error))
        << error;
    EXPECT_EQ(s.made, 1u);
    EXPECT_EQ(statements_printed(testing::read_bytes(office_desk.file("LPT1.PRN"))),
              (std::map<std::string, int>{{"000123", 1}}));
    EXPECT_EQ(testing::dump(db, statement_record::kFileName).size(), 2u);
    ASSERT_TRUE(db.engine()->kept_printed("000123", kept).success());
    EXPECT_EQ(kept.size(), 1u);
    // What was recorded stays: no login changes or removes a record, and
    // the clerk adds none.
    std::string table = db.schema()->name() + ".\"STATMENT.DAT\"";
    std::string why;
    for (const std::string& login : {as_clerk, as_manager})
        for (const std::string& sql :
             {"UPDATE " + table + " SET record = record", "DELETE FROM " + table})
            EXPECT_FALSE(testing::run_sql_on(login, "BEGIN; " + sql + "; ROLLBACK", &why)) << sql;
    EXPECT_FALSE(testing::run_sql_on(
        as_clerk, "BEGIN; INSERT INTO " + table + " VALUES ('x', 'x'); ROLLBACK", &why));
    clerk_engine.reset();
    office_engine.reset();
    for (const std::string& role : {clerk, manager, desk, office})
        testing::run_sql("DROP OWNED BY " + role + " CASCADE; DROP ROLE " + role);
}

TEST(AgingOfTheDemoPractice, ControlCheckAgreesToTheCent) {
    TempDir dir;
    std::string demo = dir.file("demo");
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(tools::cmd_demo({demo}), 0);
    ::testing::internal::GetCapturedStdout();
    auto engine = folder_engine(demo);
    // The demo's history runs up to the day it is made.
    SystemClock clock;
    accounts::AgingReport r;
    std::string error;
    ASSERT_TRUE(
        accounts::make_aging(*engine, {clock.accept_date(), 0, true}, clock.full_year(), r, error))
        << error;
    EXPECT_GT(r.read.entries, 100u);
    EXPECT_GT(r.owing.size(), 5u);
    EXPECT_TRUE(r.agrees()) << accounts::control_line(r);
    EXPECT_EQ(r.all_balances, r.owing_total + r.credit_total);
}

INSTANTIATE_TEST_SUITE_P(Engines, WorkedExample, ::testing::ValuesIn(testing::kEveryEngine));

}  // namespace
}  // namespace orv
