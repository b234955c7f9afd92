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
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    size_t width = last - first + 1;
    std::string line((80 - std::min<size_t>(width, 80)) / 2, ' ');
    line += text.substr(first, width);
    return line;
}

std::string at_column(std::string line, size_t column, std::string_view text) {
    if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
    line.replace(column - 1, text.size(), text);
    return line;
}

// Goes on after a failure, as the statement does, keeping the first one.
class StatementPrinter {
  public:
    explicit StatementPrinter(Runtime& rt) : rt_(rt) {}
    void open() { check(rt_.printer.open_output()); }
    void then_advance(const std::string& text, int lines) {
        check(rt_.printer.write_before(text, lines));
    }
    void after_advancing(const std::string& text, int lines) {
        check(rt_.printer.write_after(text, lines));
    }
    void close() { check(rt_.printer.close_file()); }
    const FileStatus& first_failure() const { return failure_; }

  private:
    void check(const FileStatus& st) {
        if (st.error() && failure_.success()) failure_ = st;
    }
    Runtime& rt_;
    FileStatus failure_;
};

}  // namespace

FileStatus print_walkout_statement(Runtime& rt, const PracticeRecords& practice,
                                   const std::string& m, const WalkoutTable& table) {
    rt.clear_screen();
    rt.display_at(5, 10, " PRINTING STATEMENT ", kReverse);
    StatementPrinter out(rt);
    rt.printer.set_chart(std::string(patient::chart_number.of(m)));
    out.open();
    const std::string& heading = practice.records[0];
    const std::string& settings = practice.records[1];
    std::string line1(practice::heading_line_1.of(heading));
    if (line1.find_first_not_of(' ') == std::string::npos) line1 = "DENTAL OFFICE";
    out.then_advance(centre_line(line1), 1);
    out.then_advance(centre_line(std::string(practice::heading_line_2.of(heading))), 1);
    out.then_advance(centre_line(std::string(practice::heading_line_3.of(heading))), 1);
    std::string phone = "Phone: (" + std::string(practice::phone_area_code.of(settings)) + ") " +
                        std::string(practice::phone_exchange.of(settings)) + "-" +
                        std::string(practice::phone_number.of(settings));
    out.then_advance(centre_line(phone), 3);
    out.then_advance(first_middle_last(m), 1);
    out.then_advance(std::string(patient::address_line_1.of(m)) + "     ", 1);
    out.then_advance(std::string(patient::address_line_2.of(m)) + "     ", 2);
    std::string_view account = patient::account_number.of(m);
    if (account == "000000") account = patient::chart_number.of(m);
    out.then_advance("ACCOUNT # " + std::string(account), 3);
    std::string headings =
        at_column(at_column(at_column("", 11, "DATE"), 31, "DESCRIPTION"), 64, "AMOUNT");
    out.then_advance(headings, 2);
    for (int n = 1; n <= table.count; ++n) {
        const std::string& wl = table.lines[size_t(n - 1)];
        std::string line(80, ' ');
        if (wl.substr(0, 2) != "  ") line = at_column(line, 11, wl.substr(0, 8));
        line = at_column(line, 31, wl.substr(15, 25));
        int64_t amount = signed_value(std::string_view(table.entries[size_t(n - 1)]).substr(6, 7));
        if (amount != 0) line = at_column(line, 61, amount_edit(amount));
        out.after_advancing(line, 1);
    }
    out.after_advancing("", 2);
    std::string total = at_column(at_column("", 31, "TOTAL CHARGES FOR TODAY  "), 61,
                                  amount_edit(keep_digits(table.total, 7)));
    out.then_advance(total, PrintDevice::kPage);
    out.close();
    rt.report_keep_failure("STATEMENT");
    return out.first_failure();
}

}  // namespace orv
