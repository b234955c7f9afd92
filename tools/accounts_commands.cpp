// orvfile aging and orvfile statements: what each account owes, the aged
// accounts receivable, and the monthly statement run, from the shell.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "accounts/aging_report.h"
#include "accounts/pdf_document.h"
#include "accounts/statement_run.h"
#include "records/amount.h"
#include "records/edits.h"
#include "records/suite_files.h"
#include "tools/commands.h"
#include "tools/csv.h"
#include "tools/daysheet.h"

namespace orv::tools {
namespace {

// Progress goes to standard error only when a person watches it: a run
// from cron writes its summary, not a line per 65,536 entries.
accounts::Progress progress_to_terminal(const char* command) {
    // Descriptor 2 is standard error. The null returned here also turns off the per-account
    // progress in cmd_statements.
    if (!::isatty(2)) return nullptr;
    // The carriage return writes each message over the last one, and the trailing blanks cover
    // what a longer one left behind.
    return [command](const std::string& file, size_t entries) {
        std::cerr << "\rorvfile " << command << ": " << entries << " entries read"
                  << (file.empty() ? "" : ", " + file) << "   " << std::flush;
    };
}

// Moves off the line that progress kept rewriting, so the next message starts on a line of its
// own. Nothing is written when progress was off.
void end_progress(const accounts::Progress& p) {
    if (p) std::cerr << "\n";
}

// A day typed as MM/DD/YY that must not be after today.
bool past_date_option(const char* command, const std::string& typed, Clock& clock,
                      std::string& yymmdd) {
    if (!date_option(command, typed, clock.full_year(), yymmdd)) return false;
    // Compared as day numbers because two-digit years do not sort as text: 991231 would come after
    // 000101. By this point yymmdd is already filled, so a caller must not use it after false;
    // both commands return at once.
    if (accounts::day_number(yymmdd, clock.full_year()) >
        accounts::day_number(clock.accept_date(), clock.full_year())) {
        std::cerr << "orvfile " << command << ": " << typed << " is after today\n";
        return false;
    }
    return true;
}

// The printer of ORVANTIC_LPT1, keeping a copy of each document as the
// programs do; null (said) when it is not ready.
std::unique_ptr<PrintDevice> ready_printer(const char* command, Engine& engine, Clock& clock,
                                           const char* program) {
    // An unset variable gives an empty target, and test_printer decides whether that counts as
    // ready.
    const char* lpt1 = std::getenv("ORVANTIC_LPT1");
    auto printer = std::make_unique<PrintDevice>(lpt1 ? lpt1 : "");
    if (printer->test_printer() != kPrinterReady) {
        std::cerr << "orvfile " << command << ": the printer (" << printer->describe_target()
                  << ") is not ready; nothing was printed\n";
        return nullptr;
    }
    // The callback holds the engine by reference, so the engine must outlive the printer. Both
    // commands get their engine and clock before they make the printer.
    printer->keep_copies(
        [&engine](const KeptDocument& doc, const std::string& bytes) {
            return engine.keep_printed(doc, bytes);
        },
        program, clock);
    return printer;
}

std::string plain_amount(int64_t cents) {
    return format_decimal_amount(cents);
}

// One row for each account, with CRLF line ends. Accounts in credit come in only with --credits,
// and sorting by chart then mixes them among those that owe.
std::string aging_csv(const accounts::AgingReport& r) {
    std::string csv =
        "chart,name,current,days_31_60,days_61_90,over_90,balance,last_payment_date,"
        "last_payment_amount\r\n";
    // Pointers into the report, which saves copying the lines; the report stays unchanged while
    // they are in use.
    std::vector<const accounts::AgingLine*> rows;
    for (const auto& a : r.owing) rows.push_back(&a);
    if (r.options.credits)
        for (const auto& a : r.credits) rows.push_back(&a);
    std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->chart < b->chart; });
    for (const accounts::AgingLine* a : rows) {
        std::string name = a->name;
        // For a name of blanks alone find_last_not_of gives npos, and npos + 1 wraps to 0, so the
        // whole name is erased and the field is empty.
        name.erase(name.find_last_not_of(' ') + 1);
        csv += a->chart + "," + csv_field(name);
        // The bands follow the order of the heading: current, 31 to 60, 61 to 90, over 90. A
        // change in one needs the same change in the other.
        for (int64_t band : a->owed) csv += "," + plain_amount(band);
        csv += "," + plain_amount(a->balance) + ",";
        // An account without a payment still needs both last columns: the comma after the balance
        // and the one below leave the date and the amount empty.
        if (!a->last_payment_date.empty())
            csv += accounts::iso_date(a->last_payment_date, r.full_year) + "," +
                   plain_amount(a->last_payment_cents);
        else
            csv += ",";
        csv += "\r\n";
    }
    return csv;
}

}  // namespace

// Reads the options, makes the report once, and sends it to standard output, the printer or a PDF
// file. Returns 2 for wrong usage, and 1 for a refused date, a printer not ready, a failure, or a
// report that does not agree.
int cmd_aging(const Args& args) {
    SystemClock clock;
    accounts::AgingOptions o;
    // Today unless --as-of replaces it.
    o.as_of = clock.accept_date();
    bool print = false, csv = false;
    std::string pdf;
    const char* usage =
        "usage: orvfile aging [--as-of MM/DD/YY] [--over 30|60|90] [--credits] [--print] [--csv] "
        "[--pdf FILE]\n";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that needs a value but comes last matches no branch below, so it ends in the
        // usage text.
        bool has_value = i + 1 < args.size();
        if (a == "--print") {
            print = true;
        } else if (a == "--csv") {
            csv = true;
        } else if (a == "--credits") {
            o.credits = true;
        } else if (a == "--as-of" && has_value) {
            if (!past_date_option("aging", args[++i], clock, o.as_of)) return 1;
        } else if (a == "--over" && has_value) {
            const std::string& n = args[++i];
            // With only these three texts let through, stoi below cannot fail.
            if (n != "30" && n != "60" && n != "90") {
                std::cerr << "orvfile aging: --over takes 30, 60 or 90, not '" << n << "'\n"
                          << usage;
                return 2;
            }
            o.over_days = std::stoi(n);
        } else if (a == "--pdf" && has_value) {
            pdf = args[++i];
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    // Only the printer is refused beside --csv; --pdf may go with it and is written after the CSV.
    if (csv && print) {
        std::cerr << "orvfile aging: --csv writes standard output; print the report apart\n"
                  << usage;
        return 2;
    }
    Engine& engine = data_engine();
    std::unique_ptr<PrintDevice> printer;
    // The printer is tested before the accounts are read, so one that is not ready stops the
    // command before the long part.
    if (print && !(printer = ready_printer("aging", engine, clock, "orvfile"))) return 1;
    accounts::AgingReport report;
    std::string error;
    auto progress = progress_to_terminal("aging");
    bool made = accounts::make_aging(engine, o, clock.full_year(), report, error, progress);
    end_progress(progress);
    if (!made) {
        std::cerr << "orvfile aging: " << error << "\n";
        return 1;
    }
    for (const std::string& w : report.read.warnings) std::cerr << "orvfile aging: " << w << "\n";
    // Starts as blanks, so the pages can still be made when the practice records cannot be read. A
    // missing STATIC.DAT passes without a word; another failure is told, and the report goes on.
    std::array<std::string, 2> practice{std::string(120, ' '), std::string(120, ' ')};
    if (FileStatus st = read_practice_records(engine, practice); !st.success() && !st.is_missing())
        std::cerr << "orvfile aging: STATIC.DAT: " << st.describe() << "; no heading\n";
    accounts::Pages pages = accounts::aging_pages(report, practice, clock.accept_date());
    // The text goes to standard output only when no other form was asked for.
    if (csv)
        std::cout << aging_csv(report);
    else if (!print && pdf.empty())
        std::cout << accounts::pages_text(pages);
    if (printer && !accounts::print_pages(*printer, pages, error)) {
        std::cerr << "orvfile aging: " << error << "\n";
        return 1;
    }
    if (!pdf.empty()) {
        accounts::PdfDocument doc;
        doc.add(pages);
        if (!doc.save(pdf, error)) {
            std::cerr << "orvfile aging: " << error << "\n";
            return 1;
        }
    }
    // The summary goes to standard error, so standard output holds nothing but the report and can
    // be sent to a file or a pipe.
    std::cerr << "orvfile aging: " << report.owing.size() << " accounts owing, "
              << report.credit_accounts << " in credit; " << accounts::control_line(report) << "\n";
    // By now the report is already out; the exit code lets a script notice that it does not agree.
    return report.agrees() ? 0 : 1;
}

// Checks the options, then leaves the run to run_statements and tells its outcome on standard
// error. Wrong usage returns 2; a refused date, a printer not ready or a failed run returns 1.
int cmd_statements(const Args& args) {
    SystemClock clock;
    accounts::StatementOptions o;
    const char* usage =
        "usage: orvfile statements --date MM/DD/YY [--from MM/DD/YY] [--min 0.01] "
        "[--not-billed-since DAYS] [--chart N] [--print] [--pdf FILE]\n";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool has_value = i + 1 < args.size();
        if (a == "--print") {
            o.print = true;
        } else if (a == "--date" && has_value) {
            if (!past_date_option("statements", args[++i], clock, o.date)) return 1;
        } else if (a == "--from" && has_value) {
            if (!past_date_option("statements", args[++i], clock, o.from)) return 1;
        } else if (a == "--min" && has_value) {
            auto cents = parse_typed_amount(args[++i]);
            if (!cents) {
                std::cerr << "orvfile statements: --min '" << args[i]
                          << "' is not an amount (12.50, 0.01)\n";
                return 2;
            }
            o.minimum = *cents;
        } else if (a == "--not-billed-since" && has_value) {
            const std::string& n = args[++i];
            // At most four digits keeps the number to 9999, well within what stoi can hold.
            if (!all_digits(n) || n.size() > 4) {
                std::cerr << "orvfile statements: --not-billed-since takes a number of days, not '"
                          << n << "'\n";
                return 2;
            }
            o.not_billed_since = std::stoi(n);
        } else if (a == "--chart" && has_value) {
            const std::string& n = args[++i];
            if (!all_digits(n) || n.size() > 6) {
                std::cerr << "orvfile statements: --chart takes a chart number of 1 to 6 digits, "
                             "not '"
                          << n << "'\n";
                return 2;
            }
            // Pads to the six digits of a chart number: 123 becomes 000123. The length check above
            // also keeps 6 - n.size() from wrapping round, as it is unsigned.
            o.chart = std::string(6 - n.size(), '0') + n;
        } else if (a == "--pdf" && has_value) {
            o.pdf = args[++i];
        } else {
            std::cerr << usage;
            return 2;
        }
    }
    // --date has no default, unlike --as-of of the aging report, which falls back to today.
    if (o.date.empty()) {
        std::cerr << "orvfile statements: --date is needed: the date the statements bear\n"
                  << usage;
        return 2;
    }
    o.preview_sink = [](const std::string& text) { std::cout << text; };
    Engine& engine = data_engine();
    std::unique_ptr<PrintDevice> printer;
    // Made only for --print; otherwise run_statements gets a null printer.
    if (o.print && !(printer = ready_printer("statements", engine, clock, "STATEMENTS"))) return 1;
    accounts::StatementSummary summary;
    std::string error;
    auto progress = progress_to_terminal("statements");
    accounts::StatementProgress billing;
    // Follows the same test as the reading progress: with no terminal, billing stays empty and
    // nothing is written per account.
    if (progress)
        billing = [](const std::string& account, size_t made) {
            std::cerr << "\rorvfile statements: " << made << " made, account " << account
                      << "          " << std::flush;
        };
    bool ok = accounts::run_statements(engine, o, clock, printer.get(), nullptr, summary, error,
                                       progress, billing);
    end_progress(progress);
    // Warnings, named lines and summary come before ok is looked at, so a run that failed still
    // tells what it had gathered.
    for (const std::string& w : summary.warnings) std::cerr << "orvfile statements: " << w << "\n";
    for (const std::string& n : summary.named) std::cerr << "orvfile statements: " << n << "\n";
    for (const std::string& l : accounts::summary_lines(summary, o))
        std::cerr << "orvfile statements: " << l << "\n";
    // Neither --print nor --pdf makes the run a preview, whose text goes to standard output
    // through preview_sink.
    if (!o.print && o.pdf.empty())
        std::cerr << "orvfile statements: a preview: nothing was printed or recorded\n";
    if (!ok) {
        std::cerr << "orvfile statements: " << error << "\n";
        return 1;
    }
    return 0;
}

}  // namespace orv::tools
