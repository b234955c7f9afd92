#include "accounts/pages.h"

namespace orv::accounts {

void Page::put(int line, int column, std::string_view text) {
    if (line < 1 || line > kPageLines || column < 1 || column > kPageColumns) return;
    std::string& l = lines_[line - 1];
    size_t at = static_cast<size_t>(column - 1);
    text = text.substr(0, std::min(text.size(), kPageColumns - at));
    if (l.size() < at + text.size()) l.resize(at + text.size(), ' ');
    l.replace(at, text.size(), text);
}

namespace {

// The lines of a page up to its last one holding text, trailing blanks cut.
std::vector<std::string> printed_lines(const Page& page) {
    std::vector<std::string> out;
    for (const std::string& l : page.lines()) {
        size_t end = l.find_last_not_of(' ');
        out.push_back(end == std::string::npos ? "" : l.substr(0, end + 1));
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

}  // namespace

std::string pages_text(const Pages& pages) {
    std::string text;
    for (const Page& p : pages) {
        std::vector<std::string> lines = printed_lines(p);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i) text += '\n';
            text += lines[i];
        }
        text += '\f';
    }
    return text;
}

bool print_pages(PrintDevice& printer, const Pages& pages, std::string& error) {
    CheckedPrint print(printer);
    print.open();
    for (const Page& p : pages) {
        std::vector<std::string> lines = printed_lines(p);
        for (size_t i = 0; i < lines.size() && print.ok(); ++i)
            print.write_after(lines[i], i ? 1 : 0);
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
    uint64_t m = negative ? static_cast<uint64_t>(-(cents + 1)) + 1 : static_cast<uint64_t>(cents);
    std::string whole = std::to_string(m / 100);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        if (i && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    std::string text = grouped + "." + std::to_string(m % 100 / 10) + std::to_string(m % 10) +
                       (negative ? "-" : " ");
    if (text.size() > width) return std::string(width, '*');
    return std::string(width - text.size(), ' ') + text;
}

std::string dotted(std::string_view title, std::string_view value, size_t width) {
    std::string s(title);
    s += ' ';
    size_t room = width > s.size() + value.size() + 1 ? width - s.size() - value.size() - 1 : 0;
    s += std::string(room, '.');
    s += ' ';
    s += value;
    return s;
}

}  // namespace orv::accounts
