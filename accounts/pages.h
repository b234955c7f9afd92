// Printed documents as pages: up to 66 lines of up to 80 columns each, the
// same pages sent to the printer, written as text and laid out in a PDF,
// so the three never differ.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/printer/print_device.h"

namespace orv::accounts {

constexpr int kPageLines = 66;
constexpr int kPageColumns = 80;

class Page {
  public:
    Page() { text_.fill(' '); }
    // Text at a line and column (1-based); what passes column 80 is cut.
    void put(int line, int column, std::string_view text);
    // Line n (1-based) without the blanks it ends with.
    std::string_view line(int n) const;
    // The last line holding text; 0 for a blank page.
    int last_line() const;

  private:
    // A page's characters, line after line; a run makes thousands of
    // pages, so they are one block rather than a string a line.
    std::array<char, kPageLines * kPageColumns> text_;
    std::array<uint8_t, kPageLines> end_{};  // each line's columns written
};
using Pages = std::vector<Page>;

// The pages as the printer receives them: each line without its trailing
// blanks, line feeds between lines, a form feed after each page's last
// line of text.
std::string pages_text(const Pages& pages);

// Sends the pages to the printer as one document; error says why not.
bool print_pages(PrintDevice& printer, const Pages& pages, std::string& error);

// An amount for a report column: thousands commas, two decimals, a
// trailing "-" for a negative value (a blank otherwise), right-aligned in
// width characters; one that does not fit shows as asterisks, never cut.
std::string money(int64_t cents, size_t width);

// An amount within a sentence: as money() makes it, without the blanks
// around it ("1,234.50", "15.00-").
std::string money_text(int64_t cents);

// A title and a value with dots between, in width: "CURRENT ...... 12.50".
std::string dotted(std::string_view title, std::string_view value, size_t width);

}  // namespace orv::accounts
