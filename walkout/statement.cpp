// The walkout statement on LPT1: practice heading centred, the patient's
// name, address and account number, one line per walkout line, the total,
// and the form feed that ejects the page.
#include "records/amount.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "walkout/walkout.h"

namespace orv {

namespace {

// The text of the buffer between its first and last non-blank characters,
// placed at column (80 - width) / 2 + 1.
std::string centre_line(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    // A blank heading line gives an empty string, which is still written and so still takes up its
    // line on the page.
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    size_t width = last - first + 1;
    // The cap at 80 keeps the unsigned subtraction from wrapping round on a longer text. A
    // 28-character heading gets (80 - 28) / 2 = 26 blanks and starts in column 27.
    std::string line((80 - std::min<size_t>(width, 80)) / 2, ' ');
    line += text.substr(first, width);
    return line;
}

}  // namespace

FileStatus print_walkout_statement(Runtime& rt, const PracticeRecords& practice,
                                   const std::string& m, const WalkoutTable& table) {
    rt.clear_screen();
    rt.display_at(5, 10, " PRINTING STATEMENT ", kReverse);
    CheckedPrint out(rt.printer);
    rt.printer.set_chart(std::string(patient::chart_number.of(m)));
    out.open();
    const std::string& heading = practice.records[0];
    const std::string& settings = practice.records[1];
    std::string line1(practice::heading_line_1.of(heading));
    // Practice records left blank by a missing practice file also end up here, so the page still
    // has a heading.
    if (line1.find_first_not_of(' ') == std::string::npos) line1 = "DENTAL OFFICE";
    out.write_before(centre_line(line1), 1);
    out.write_before(centre_line(std::string(practice::heading_line_2.of(heading))), 1);
    out.write_before(centre_line(std::string(practice::heading_line_3.of(heading))), 1);
    std::string phone = "Phone: (" + std::string(practice::phone_area_code.of(settings)) + ") " +
                        std::string(practice::phone_exchange.of(settings)) + "-" +
                        std::string(practice::phone_number.of(settings));
    out.write_before(centre_line(phone), 3);
    out.write_before(first_middle_last(m), 1);
    out.write_before(std::string(patient::address_line_1.of(m)) + "     ", 1);
    out.write_before(std::string(patient::address_line_2.of(m)) + "     ", 2);
    std::string_view account = patient::account_number.of(m);
    // Account 000000 counts as none, and the patient's own chart number is printed instead.
    if (account == "000000") account = patient::chart_number.of(m);
    out.write_before("ACCOUNT # " + std::string(account), 3);
    std::string headings = put_at(put_at(put_at("", 11, "DATE"), 31, "DESCRIPTION"), 64, "AMOUNT");
    out.write_before(headings, 2);
    for (int n = 1; n <= table.count; ++n) {
        const std::string& wl = table.lines[size_t(n - 1)];
        std::string line(80, ' ');
        // Both characters are tested because a month below 10 is stored with a leading blank: "
        // 3/15/92" is a dated line, while a second description line has two blanks here.
        if (wl.substr(0, 2) != "  ") line = put_at(line, 11, wl.substr(0, 8));
        line = put_at(line, 31, wl.substr(15, 25));
        // The amount comes from the posting entry, not from the screen text. A payment of 50.00 is
        // held as plus 50.00 and prints without a minus; only the total subtracts it. Zero prints
        // nothing, which also covers second description lines, whose entry stays empty.
        int64_t amount = signed_value(std::string_view(table.entries[size_t(n - 1)]).substr(6, 7));
        if (amount != 0) line = put_at(line, 61, amount_edit(amount));
        out.write_after(line, 1);
    }
    // Each table line is written after its line feed, so the printer still stands on the last one;
    // two feeds leave one blank line before the total.
    out.write_after("", 2);
    std::string total = put_at(put_at("", 31, "TOTAL CHARGES FOR TODAY  "), 61,
                               amount_edit(keep_digits(table.total, 7)));
    out.write_before(total, PrintDevice::kPage);
    out.close();
    rt.report_keep_failure("STATEMENT");
    // No single write is tested above. A failure does not stop the finish: the caller still goes
    // on to the transactions and reports both results together.
    return out.first_failure();
}

}  // namespace orv
