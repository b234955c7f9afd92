// orvfile daysheet [--date MM/DD/YY] [--print]: the day's transactions,
// queued and posted, for balancing the cash drawer at closing.
#include "tools/daysheet.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/type_totals.h"
#include "runtime/storage/file_names.h"
#include "tools/commands.h"
#include "tools/data_file.h"

namespace orv::tools {
namespace {

// Lays one transaction out under the heading day_sheet prints: 9 + 9 + 12 + 11 + 12 columns, two
// blanks and the state, so a width changed here must change there too. The precisions cut account
// and chart at 6 characters and the procedure at 5. An amount that does not decode is shown as the
// record has it.
std::string sheet_line(std::string_view account, std::string_view chart, std::string_view type,
                       std::string_view procedure, std::string_view amount, const char* state) {
    auto cents = decode_signed(amount);
    char line[128];
    std::snprintf(
        line, sizeof line, "%-9.6s%-9.6s%-12s%-11.5s%12s  %s", std::string(account).c_str(),
        std::string(chart).c_str(), TypeTotals::word(type).c_str(), std::string(procedure).c_str(),
        cents ? format_decimal_amount(*cents).c_str() : std::string(amount).c_str(), state);
    std::string s = line;
    return s.substr(0, s.find_last_not_of(' ') + 1) + "\n";
}

}  // namespace

// Checks only the length and the slashes itself; the rest is left to is_calendar_date. 03/09/26 is
// recut as 260309, while 13/09/26 becomes 261309 and is refused, there being no month 13.
std::string parse_typed_date(const std::string& typed, int full_year_now) {
    if (typed.size() != 8 || typed[2] != '/' || typed[5] != '/') return "";
    std::string yymmdd = typed.substr(6, 2) + typed.substr(0, 2) + typed.substr(3, 2);
    return is_calendar_date(yymmdd, full_year_now) ? yymmdd : "";
}

bool date_option(const char* command, const std::string& typed, int full_year_now,
                 std::string& yymmdd) {
    // Overwritten even when the date is refused, so a default the caller had put in yymmdd is then
    // gone.
    yymmdd = parse_typed_date(typed, full_year_now);
    if (yymmdd.empty())
        std::cerr << "orvfile " << command << ": '" << typed << "' is not a date; use MM/DD/YY\n";
    return !yymmdd.empty();
}

// Reads the year's history and then the queue, passing over either when it does not exist, so
// posted lines stand above queued ones and both feed the same totals. sheet is assigned only after
// both reads succeed; on failure it keeps what it held and error names the file.
bool day_sheet(Engine& engine, const std::string& yymmdd, Clock& clock, std::string& sheet,
               std::string& error) {
    std::string lines;
    TypeTotals totals;
    // The first two digits pick the one history file to read: 260309 looks in that of year 26.
    std::string history = history::file_name(yymmdd.substr(0, 2));
    if (engine.exists(history)) {
        FileKind kind;
        resolve_kind(history, "", "", "", kind, error);
        FileStatus st = for_each_record(engine, history, kind, [&](const Record& r) {
            if (history::transaction_date.of(r.data) != yymmdd) return;
            std::string_view type = history::transaction_type.of(r.data);
            lines += sheet_line(
                history::account_chart.of(r.data), history::patient_chart.of(r.data), type,
                history::procedure_code.of(r.data), history::amount.of(r.data), "posted");
            totals.add(type, history::amount.of(r.data));
        });
        if (!st.success()) {
            error = history + ": " + st.describe();
            return false;
        }
    }
    if (engine.exists(kQueueName)) {
        FileKind kind;
        resolve_kind(kQueueName, "", "", "", kind, error);
        FileStatus st = for_each_record(engine, kQueueName, kind, [&](const Record& r) {
            // The length is checked before any field is taken, since the fields lie at fixed
            // places in the queue's layout.
            if (r.data.size() != transaction::kLength) return;
            if (transaction::transaction_date.of(r.data) != yymmdd) return;
            std::string_view account = transaction::account_chart.of(r.data);
            if (is_control_value(account)) return;  // never posted
            std::string_view type = transaction::transaction_type.of(r.data);
            lines += sheet_line(account, transaction::patient_chart.of(r.data), type,
                                transaction::procedure_code.of(r.data),
                                transaction::amount.of(r.data), "queued");
            totals.add(type, transaction::amount.of(r.data));
        });
        if (!st.success()) {
            error = "ARTRANS.DAT: " + st.describe();
            return false;
        }
    }
    // resolve_kind was handed error as well; a finished sheet goes back with it empty.
    error.clear();
    sheet = "DAY SHEET " + date_edit(yymmdd) + "                                made " +
            timestamp(clock) + "\n\n";
    sheet += "ACCOUNT  CHART    TYPE        PROCEDURE        AMOUNT  STATE\n";
    sheet += lines.empty() ? "(no transactions on this date)\n" : lines;
    sheet += "\nTOTALS BY TYPE           COUNT       AMOUNT\n";
    for (int k = 0; k < TypeTotals::kKinds; ++k) {
        auto kind = static_cast<TypeTotals::Kind>(k);
        // Other gets a row only when it has entries; the remaining kinds are printed even at zero.
        if (kind == TypeTotals::Other && totals[kind].count == 0) continue;
        char row[96];
        std::snprintf(row, sizeof row, "  %-20s %7zu %12s\n", TypeTotals::name(kind),
                      totals[kind].count, format_decimal_amount(totals[kind].cents).c_str());
        sheet += row;
    }
    // Charges and payments do not add up to anything; what the day did to the
    // accounts is the walkout's own total: charges and adjustments less payments.
    int64_t net = totals[TypeTotals::Charge].cents + totals[TypeTotals::Adjustment].cents -
                  totals[TypeTotals::Payment].cents;
    char row[96];
    std::snprintf(row, sizeof row, "  %-20s %7zu\n", "all", totals.count());
    sheet += row;
    // 28 columns span the 20 of a name, a blank and the 7 of a count, which puts the net under the
    // amounts. Charges of 300.00, adjustments of -30.00 and payments of 200.00 give 70.00.
    std::snprintf(row, sizeof row, "  %-28s %12s\n", "net to the accounts",
                  format_decimal_amount(net).c_str());
    sheet += row;
    if (totals.unreadable_amounts)
        sheet += "  " + std::to_string(totals.unreadable_amounts) +
                 " amount(s) are not amounts and are counted as zero\n";
    return true;
}

// Each line is written after its line advance, the first with none, so the page does not start
// with a blank line. A final line feed adds no empty line, because the loop ends once at reaches
// the end of the text. The loop also stops at the first failed write.
bool print_text(PrintDevice& printer, const std::string& text, std::string& error) {
    if (printer.test_printer() != kPrinterReady) {
        error = "the printer (" + printer.describe_target() + ") is not ready";
        return false;
    }
    CheckedPrint print(printer);
    print.open();
    size_t at = 0;
    bool first = true;
    while (print.ok() && at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        print.write_after(std::string_view(text).substr(at, end - at), first ? 0 : 1);
        first = false;
        at = end + 1;
    }
    if (print.ok()) print.write_before("", PrintDevice::kPage);
    // Closed after a failed write too, and before the last check, so that a failure to close is
    // reported as well.
    if (printer.is_open()) print.close();
    if (!print.ok()) {
        error = "printing to " + printer.describe_target() +
                " failed: " + print.first_failure().describe();
        return false;
    }
    return true;
}

// Gives 2 for a wrong command line, 1 when the sheet could not be made, printed or kept, and 0
// otherwise. Without --date the sheet is for the clock's own date.
int cmd_daysheet(const Args& args) {
    SystemClock clock;
    std::string yymmdd = clock.accept_date();
    bool print = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--print") {
            print = true;
        } else if (args[i] == "--date" && i + 1 < args.size()) {
            if (!date_option("daysheet", args[++i], clock.full_year(), yymmdd)) return 1;
        } else {
            std::cerr << "usage: orvfile daysheet [--date MM/DD/YY] [--print]\n";
            return 2;
        }
    }
    std::string sheet, error;
    Engine& engine = data_engine();
    if (!day_sheet(engine, yymmdd, clock, sheet, error)) {
        std::cerr << "orvfile daysheet: " << error << "\n";
        return 1;
    }
    if (!print) {
        std::cout << sheet;
        // Flushed here so that output that cannot be written, as on a full disk, shows in the exit
        // code.
        return std::cout.flush() ? 0 : 1;
    }
    const char* lpt1 = std::getenv("ORVANTIC_LPT1");
    // getenv gives null for an unset variable, and a std::string must not be built from null.
    PrintDevice printer(lpt1 ? lpt1 : "");
    // Set before print_text, so that the keeper is in place when the document is printed.
    printer.keep_copies(
        [&engine](const KeptDocument& doc, const std::string& bytes) {
            return engine.keep_printed(doc, bytes);
        },
        "orvfile", clock);
    if (!print_text(printer, sheet, error)) {
        std::cerr << "orvfile daysheet: " << error << "\n";
        return 1;
    }
    // The paper is already out at this point, so the message says so, though the command still
    // gives 1.
    if (printer.keep_failure().error()) {
        std::cerr << "orvfile daysheet: printed, but no copy was kept: "
                  << printer.keep_failure().describe() << "\n";
        return 1;
    }
    std::cout << "orvfile: the day sheet of " << date_edit(yymmdd) << " went to "
              << printer.describe_target() << "\n";
    return 0;
}

}  // namespace orv::tools
