// AGING REPORT and MONTHLY STATEMENTS from the main menu: a form for the
// run's choices in the suite's style, the printer check, the progress while
// the history is read, and the summary, which waits for a key.
#include <algorithm>

#include "accounts/aging_report.h"
#include "accounts/statement_run.h"
#include "menu/account_screens.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/suite_files.h"
#include "runtime/terminal/form.h"
#include "screens/header.h"
#include "screens/printer_check.h"
#include "screens/timed_pause.h"

namespace orv {
namespace {

// The names of the input fields are the keys run_aging_form sets and gets, so a name must change
// in both places. "over" is two characters wide, and the run compares it with two-digit texts.
Form make_aging_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 28, "      AGING REPORT       ", kReverse),
        literal(7, 20, "AS OF DATE (MMDDYY)", kHighlight),
        input(7, 50, 6, "as_of", kPlain, FieldClass::Numeric),
        literal(9, 20, "ONLY OVER DAYS (0,30,60,90)", kHighlight),
        input(9, 50, 2, "over", kPlain, FieldClass::Numeric),
        literal(11, 20, "LIST CREDIT BALANCES (Y/N)", kHighlight),
        input(11, 50, 1, "credits"),
        literal(13, 20, "PRINT THE REPORT (Y/N)", kHighlight),
        input(13, 50, 1, "print"),
        literal(24, 1, "ENTER-RUN", kReverse),
        literal(24, 70, "ESC-EXIT", kReverse | kBlink),
    };
    return f;
}

// Only the statement date is marked Numeric here: "from" and "within" may stay blank and "minimum"
// takes a decimal point, so run_statements_form trims and checks those three itself.
Form make_statements_form() {
    Form f;
    f.clear_screen = true;
    f.items = {
        title_item(),
        literal(3, 28, "   MONTHLY STATEMENTS    ", kReverse),
        literal(7, 16, "STATEMENT DATE (MMDDYY)", kHighlight),
        input(7, 52, 6, "date", kPlain, FieldClass::Numeric),
        literal(9, 16, "PERIOD FROM (MMDDYY, BLANK: LAST)", kHighlight),
        input(9, 52, 6, "from"),
        literal(11, 16, "MINIMUM BALANCE BILLED", kHighlight),
        input(11, 52, 10, "minimum"),
        literal(13, 16, "SKIP IF BILLED WITHIN DAYS", kHighlight),
        input(13, 52, 3, "within"),
        literal(15, 16, "PRINT THE STATEMENTS (Y/N)", kHighlight),
        input(15, 52, 1, "print"),
        literal(24, 1, "ENTER-RUN", kReverse),
        literal(24, 70, "ESC-EXIT", kReverse | kBlink),
    };
    return f;
}

// MMDDYY typed as six digits, as YYMMDD when it is a date not after today.
std::string typed_date(const std::string& mmddyy, Runtime& rt) {
    // An empty result means the date is refused. The length check also keeps the cuts below within
    // the text.
    if (mmddyy.size() != 6 || !all_digits(mmddyy)) return "";
    // 033124 gives "24" + "0331", so 240331.
    std::string yymmdd = mmddyy.substr(4, 2) + mmddyy.substr(0, 4);
    int year = rt.clock.full_year();
    long day = accounts::day_number(yymmdd, year);
    // Both dates are numbered with the same year, so they compare like with like. A negative
    // number counts as no date; today itself is accepted.
    if (day < 0 || day > accounts::day_number(rt.clock.accept_date(), year)) return "";
    return yymmdd;
}

// A refusal on line 23 for 3 seconds, as the walkout refuses a line.
void refuse(Runtime& rt, const std::string& message) {
    // The whole row is blanked first, so that a short message leaves no tail of what stood there.
    rt.display_at(23, 1, std::string(80, ' '));
    rt.display_at(23, 1, message, kHighlight | kBlink);
    timed_pause(rt.clock, 3);
    rt.display_at(23, 1, std::string(80, ' '));
}

// Blank or any other character counts as no, so a report is printed only on a plain Y or y.
bool yes(const std::string& answer) {
    return answer == "Y" || answer == "y";
}

std::string trimmed(std::string s) {
    // For a text of blanks only, the search finds nothing and npos + 1 wraps to 0, so the whole
    // text is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    s.erase(0, s.find_first_not_of(' '));
    return s;
}

// The progress screen while the history is read.
void show_progress(Runtime& rt, const std::string& title, const std::string& what) {
    // The count line changes its length from call to call, so its row is blanked before each new
    // text.
    rt.display_at(11, 1, std::string(80, ' '));
    rt.display_at(11, 40 - static_cast<int>(what.size()) / 2, what, kHighlight);
    // This row is not blanked. It works because the statements run's second title is the longer:
    // READING THE HISTORY fills columns 31 to 49, and MAKING THE STATEMENTS, from 30 to 50, covers
    // it.
    rt.display_at(9, 40 - static_cast<int>(title.size()) / 2, title, kHighlight | kBlink);
    rt.term.refresh();
}

// The summary's lines from line 5 down, then a key back to the menu.
void show_summary(Runtime& rt, const std::string& subtitle, const std::vector<std::string>& lines) {
    rt.clear_screen();
    Form f;
    f.items = {title_item(), literal(3, 28, subtitle, kReverse),
               literal(22, 24, "PRESS ANY KEY FOR THE MAIN MENU"), input(22, 56, 1, "answer")};
    FormData data(f);
    display_form(rt.term, f, data);
    int line = 5;
    for (const std::string& l : lines) {
        if (l.empty()) ++line;
        // Parts of 78 characters from column 2 end at column 79. Whatever would fall below row 20
        // is not shown, which keeps the text clear of the prompt on row 22.
        for (const std::string& part : wrap_text(l, 78))
            if (line <= 20) rt.display_at(line++, 2, part);
    }
    // The key itself does not matter: the call only holds the summary on the screen until the
    // operator has read it.
    accept_form(rt.term, f, data);
}

}  // namespace

// Asks until every choice passes, then reads the history, prints if wanted and shows the summary.
// ESC leaves by throwing BackToMenu, so nothing after the loop runs. The form is built once and
// shared by later calls, but its data is new each time, so choices start from the defaults again.
void run_aging_form(Runtime& rt) {
    static const Form form = make_aging_form();
    FormData data(form);
    std::string today = rt.clock.accept_date();
    // The clock gives YYMMDD and the form wants MMDDYY: 240331 is shown as 033124.
    data.set("as_of", today.substr(2, 4) + today.substr(0, 2));
    data.set("over", "00");
    data.set("credits", "N");
    data.set("print", "Y");
    accounts::AgingOptions o;
    for (;;) {
        display_form(rt.term, form, data);
        if (accept_form(rt.term, form, data) == kKeyEsc) throw BackToMenu{};
        o.as_of = typed_date(data.get("as_of"), rt);
        // After a refusal the loop shows the form again with the same data, so the operator
        // corrects one field and keeps the rest.
        if (o.as_of.empty()) {
            refuse(rt, "INVALID DATE");
            continue;
        }
        std::string over = data.get("over");
        // Only these four texts get through, so the conversion to a number below cannot fail; "00"
        // becomes 0.
        if (over != "00" && over != "30" && over != "60" && over != "90") {
            refuse(rt, "INVALID DAYS: 0, 30, 60 OR 90");
            continue;
        }
        o.over_days = std::stoi(over);
        o.credits = yes(data.get("credits"));
        break;
    }
    bool print = yes(data.get("print"));
    // The printer is checked before the history is read, so the operator deals with it before the
    // wait and not after.
    if (print) printer_check(rt);
    rt.clear_screen();
    const std::string subtitle = "      AGING REPORT       ";
    rt.display_at(1, 27, centred(kProductTitle, 27), kReverse);
    rt.display_at(3, 28, subtitle, kReverse);
    accounts::AgingReport report;
    std::string error;
    bool made = accounts::make_aging(rt.engine(), o, rt.clock.full_year(), report, error,
                                     [&rt](const std::string& file, size_t entries) {
                                         show_progress(rt, "READING THE HISTORY",
                                                       std::to_string(entries) + " ENTRIES READ" +
                                                           (file.empty() ? "" : ", " + file));
                                     });
    // Without a report there is nothing to total or print, so the reason is shown and the run ends
    // here.
    if (!made) {
        show_summary(rt, subtitle, {"THE REPORT COULD NOT BE MADE:", error});
        return;
    }
    std::vector<std::string> lines = {
        "AGED ACCOUNTS RECEIVABLE AS OF " + date_edit(o.as_of),
        "",
        std::to_string(report.owing.size()) + " ACCOUNTS LISTED, OWING " +
            accounts::money_text(report.owing_total),
    };
    for (int b = 0; b < accounts::kBands; ++b)
        lines.push_back("  " + accounts::dotted(accounts::kBandTitles[b],
                                                accounts::money_text(report.band_totals[b]), 40));
    // The credit total is turned round in sign, so that a negative sum reads as a plain amount
    // beside the words IN CREDIT.
    lines.push_back(std::to_string(report.credit_accounts) + " ACCOUNTS IN CREDIT, " +
                    accounts::money_text(-report.credit_total));
    lines.push_back("");
    lines.push_back(accounts::control_line(report));
    if (print) {
        std::array<std::string, 2> practice{std::string(120, ' '), std::string(120, ' ')};
        (void)read_practice_records(rt.engine(), practice);  // a missing heading prints blank
        rt.keep_printed("KLV03000");
        rt.printer.set_chart("000000");
        bool printed = accounts::print_pages(
            rt.printer, accounts::aging_pages(report, practice, rt.clock.accept_date()), error);
        // A failed print does not lose the figures: they are still shown, with the reason as the
        // last line.
        lines.push_back(printed ? "THE REPORT WAS PRINTED." : "NOT PRINTED: " + error);
    }
    show_summary(rt, subtitle, lines);
}

// Follows the same steps as run_aging_form, except that statements are printed within the run
// itself, so a run that stops part-way still has a summary to show.
void run_statements_form(Runtime& rt) {
    static const Form form = make_statements_form();
    FormData data(form);
    std::string today = rt.clock.accept_date();
    data.set("date", today.substr(2, 4) + today.substr(0, 2));
    data.set("minimum", "0.01");
    data.set("print", "Y");
    accounts::StatementOptions o;
    for (;;) {
        display_form(rt.term, form, data);
        if (accept_form(rt.term, form, data) == kKeyEsc) throw BackToMenu{};
        o.date = typed_date(data.get("date"), rt);
        std::string from = trimmed(data.get("from"));
        o.from = from.empty() ? "" : typed_date(from, rt);
        // A blank "from" is allowed and stays empty, so an empty o.from is an error only when
        // something was typed: 12AB24 is refused, blanks are not.
        if (o.date.empty() || (!from.empty() && o.from.empty())) {
            refuse(rt, "INVALID DATE");
            continue;
        }
        auto minimum = parse_typed_amount(trimmed(data.get("minimum")));
        if (!minimum) {
            refuse(rt, "INVALID AMOUNT");
            continue;
        }
        o.minimum = *minimum;
        std::string within = trimmed(data.get("within"));
        if (!within.empty() && !all_digits(within)) {
            refuse(rt, "INVALID DAYS");
            continue;
        }
        // -1 stands for a blank field and so differs from a typed 0. The field holds three digits
        // at most, so the number cannot overflow.
        o.not_billed_since = within.empty() ? -1 : std::stoi(within);
        break;
    }
    o.print = yes(data.get("print"));
    o.work_path = rt.path("STATMENT.TMP");
    if (o.print) printer_check(rt);
    rt.clear_screen();
    const std::string subtitle = "   MONTHLY STATEMENTS    ";
    rt.display_at(1, 27, centred(kProductTitle, 27), kReverse);
    rt.display_at(3, 28, subtitle, kReverse);
    rt.keep_printed("STATEMENTS");
    accounts::StatementSummary summary;
    std::string error;
    // The printer is handed over only when printing was chosen; otherwise the run gets a null
    // pointer in its place. The two callbacks report the two stages, reading and then making.
    bool ok = accounts::run_statements(
        rt.engine(), o, rt.clock, o.print ? &rt.printer : nullptr, nullptr, summary, error,
        [&rt](const std::string&, size_t entries) {
            show_progress(rt, "READING THE HISTORY", std::to_string(entries) + " ENTRIES READ");
        },
        [&rt](const std::string& account, size_t made) {
            show_progress(rt, "MAKING THE STATEMENTS",
                          std::to_string(made) + " MADE, ACCOUNT " + account);
        });
    // The summary is built whether or not the run succeeded, and the reason for a stop is added
    // after it.
    std::vector<std::string> lines = accounts::summary_lines(summary, o);
    if (!o.print) lines.push_back("NOT PRINTED: A COUNT ONLY, NOTHING RECORDED");
    for (const std::string& n : summary.named) lines.push_back(n);
    if (!ok) lines.push_back("THE RUN STOPPED: " + error);
    show_summary(rt, subtitle, lines);
}

}  // namespace orv
