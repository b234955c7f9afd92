// The edits that turn record values into screen and print text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

// Ten characters from the seven low-order digits d1..d7 (d1d2d3d4d5.d6d7):
// d1, d2 blank while they and all digits before are zero; a comma when d1 or
// d2 is not zero; d3, d4 suppressed the same way; d5 always; the point; d6,
// d7; "-" for a non-zero negative value. 12.50 gives "    12.50 ".
std::string amount_edit(int64_t cents);
// YYMMDD as eight characters: " 3/07/92".
std::string date_edit(std::string_view yymmdd);
// n's last two digits, with a leading zero: 7 gives "07", 123 gives "23".
std::string two_digits(int n);
// Two digits with a leading zero shown as a blank: "07" gives " 7".
std::string blank_leading_zero(std::string_view two_digits);
// Two digits with their zeros suppressed, as the walkout's date fields
// show them: "07" gives " 7", "00" two blanks.
std::string zero_suppressed(std::string_view two_digits);

// The text up to, not including, its first pair of adjacent blanks (all of
// it when there is none).
std::string_view up_to_double_blank(std::string_view text);

// line with text placed from column (counted from 1), the line widened
// with blanks when text would pass its end.
std::string put_at(std::string line, size_t column, std::string_view text);

// Appends to a fixed-width line built from the left: whatever would pass
// the width is dropped.
class FixedLine {
  public:
    explicit FixedLine(size_t width) : width_(width) {}
    FixedLine& add(std::string_view s);
    bool full() const { return text_.size() >= width_; }
    size_t used() const { return text_.size(); }
    std::string str() const;

  private:
    size_t width_;
    std::string text_;
};

// Whether s is one or more of the digits 0-9.
bool all_digits(std::string_view s);
// s with a-z made A-Z; other bytes as they are.
std::string upper_ascii(std::string_view s);
// The first 11 bytes of a patient's PATNAME.DAT key, before the sequence:
// the last name upper-cased in 10 places, then the first initial.
std::string name_key_of(std::string_view last_name, std::string_view first_name);

// A patient's name as statements head it: first name (up to a double
// blank), middle initial, last name, in 35 characters ("JOHN Q SMITH").
std::string first_middle_last(std::string_view master);

// Is YYMMDD a real calendar date (the century taken from full_year_now)?
bool is_calendar_date(std::string_view yymmdd, int full_year_now);
// Is YYMMDD a date a walkout line may carry: a calendar date, not in year
// 00 and not after today (YYMMDD; compared as the six digits the queue and
// the history files order by).
bool is_entry_date(std::string_view yymmdd, std::string_view today, int full_year_now);
// The four-digit year of a two-digit year: the latest year not after the
// current one that ends in those digits.
int full_year_of(int two_digits, int full_year_now);

}  // namespace orv
