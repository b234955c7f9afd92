/*
 * Keeps a printed page as a fixed grid of characters and turns finished pages into text or printer
 * output, along with the money and dot-leader formatting of reports. put() fills the grid and
 * notes how far each line was written, and line() and last_line() read it back without trailing
 * blanks. pages_text() and print_pages() both walk a page through those two, which keeps their
 * lines alike.
 */
#include "accounts/pages.h"

#include <algorithm>

namespace orv::accounts {

void Page::put(int line, int column, std::string_view text) {
    if (line < 1 || line > kPageLines || column < 1 || column > kPageColumns) return;
    size_t at = static_cast<size_t>(column - 1);
    text = text.substr(0, std::min(text.size(), kPageColumns - at));
    text.copy(text_.data() + (line - 1) * kPageColumns + at, text.size());
    // The end only grows, so the fields of a line may be put in any order: columns 60-70 and then
    // 1-4 leave it at 70.
    uint8_t& end = end_[line - 1];
    end = std::max<uint8_t>(end, static_cast<uint8_t>(at + text.size()));
}

std::string_view Page::line(int n) const {
    std::string_view l(text_.data() + (n - 1) * kPageColumns, end_[n - 1]);
    size_t last = l.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : l.substr(0, last + 1);
}

int Page::last_line() const {
    for (int n = kPageLines; n > 0; --n)
        if (!line(n).empty()) return n;
    return 0;
}

std::string pages_text(const Pages& pages) {
    std::string text;
    for (const Page& p : pages) {
        for (int n = 1, last = p.last_line(); n <= last; ++n) {
            if (n > 1) text += '\n';
            text += p.line(n);
        }
        text += '\f';
    }
    return text;
}

bool print_pages(PrintDevice& printer, const Pages& pages, std::string& error) {
    CheckedPrint print(printer);
    print.open();
    for (const Page& p : pages) {
        for (int n = 1, last = p.last_line(); n <= last && print.ok(); ++n)
            print.write_after(p.line(n), n > 1 ? 1 : 0);
        // A blank page has a last line of 0, so only this page eject goes out for it.
        if (print.ok()) print.write_before("", PrintDevice::kPage);
    }
    if (printer.is_open()) print.close();
    if (!print.ok()) {
        error = "printing to " + printer.describe_target() +
                " failed: " + print.first_failure().describe();
        return false;
    }
    return true;
}

std::string money(int64_t cents, size_t width) {
    bool negative = cents < 0;
    // Adding 1 before negating keeps the lowest int64_t, which has no positive counterpart, from
    // overflowing.
    uint64_t m = negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
    std::string whole = std::to_string(m / 100);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes where the digits left are a multiple of three: 1234567 cents has the whole
        // part 12345, and at i = 2 three digits are left, giving 12,345.67.
        if (i && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    std::string text = grouped + "." + std::to_string(m % 100 / 10) + std::to_string(m % 10) +
                       (negative ? "-" : " ");
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

std::string money_text(int64_t cents) {
    std::string m = money(cents, 24);
    m.erase(m.find_last_not_of(' ') + 1);
    return m.substr(m.find_first_not_of(' '));
}

std::string dotted(std::string_view title, std::string_view value, size_t width) {
    std::string s(title);
    s += ' ';
    // CURRENT and 12.50 in a width of 20 leave 20 - 8 - 5 - 1 = 6 dots. Where the two do not fit
    // there are no dots and the result is longer than width.
    size_t room = width > s.size() + value.size() + 1 ? width - s.size() - value.size() - 1 : 0;
    s += std::string(room, '.');
    s += ' ';
    s += value;
    return s;
}

}  // namespace orv::accounts
