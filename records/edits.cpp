/*
 * Turns record bytes and cents into the fixed-width text of screen and print lines, and checks
 * dates and digits. Nothing is kept between calls. The edits widen short input with blanks before
 * indexing it. The date checks build on one another: the entry check calls the calendar check,
 * which takes its century from the year arithmetic, so a change there also moves leap days.
 */
#include "records/edits.h"

#include "records/amount.h"
#include "records/layouts.h"

namespace orv {

std::string amount_edit(int64_t cents) {
    // The sign is tested after this cut, so an amount whose seven low digits are zero shows no
    // minus.
    int64_t v = keep_digits(cents, 7);
    bool negative = v < 0;
    std::string d = encode_signed(negative ? -v : v, 7);  // seven plain digits
    std::string out(10, ' ');
    bool significant = false;
    // Must be called from the left: each call can set significant, which the comma and later
    // digits then read.
    auto digit = [&](size_t i) {
        if (d[i] != '0') significant = true;
        return significant ? d[i] : ' ';
    };
    out[0] = digit(0);
    out[1] = digit(1);
    out[2] = significant ? ',' : ' ';
    out[3] = digit(2);
    out[4] = digit(3);
    out[5] = d[4];
    out[6] = '.';
    out[7] = d[5];
    out[8] = d[6];
    out[9] = negative && v != 0 ? '-' : ' ';
    return out;
}

std::string blank_leading_zero(std::string_view two) {
    std::string s(two.substr(0, 2));
    s.resize(2, ' ');
    if (s[0] == '0') s[0] = ' ';
    return s;
}

std::string zero_suppressed(std::string_view two) {
    std::string s = blank_leading_zero(two);
    if (s == " 0") s = "  ";
    return s;
}

std::string date_edit(std::string_view d) {
    std::string s(d.substr(0, 6));
    s.resize(6, ' ');
    return blank_leading_zero(s.substr(2, 2)) + "/" + s.substr(4, 2) + "/" + s.substr(0, 2);
}

// The result points into text and lives no longer than it. A single trailing blank stays.
std::string_view up_to_double_blank(std::string_view text) {
    size_t p = text.find("  ");
    return p == std::string_view::npos ? text : text.substr(0, p);
}

FixedLine& FixedLine::add(std::string_view s) {
    if (text_.size() < width_) text_.append(s.substr(0, width_ - text_.size()));
    return *this;
}

std::string FixedLine::str() const {
    std::string s = text_;
    s.resize(width_, ' ');
    return s;
}

int full_year_of(int two_digits, int full_year_now) {
    // Adding 100 keeps the remainder from going negative: 27 in 2026 gives 99 years back, 1927.
    int y = full_year_now - ((full_year_now % 100 - two_digits + 100) % 100);
    return y;
}

bool is_calendar_date(std::string_view d, int full_year_now) {
    if (d.size() < 6) return false;
    for (size_t i = 0; i < 6; ++i)
        if (d[i] < '0' || d[i] > '9') return false;
    int yy = (d[0] - '0') * 10 + (d[1] - '0');
    int mm = (d[2] - '0') * 10 + (d[3] - '0');
    int dd = (d[4] - '0') * 10 + (d[5] - '0');
    if (mm < 1 || mm > 12 || dd < 1) return false;
    int year = full_year_of(yy, full_year_now);
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int limit = days[mm - 1] + (mm == 2 && leap ? 1 : 0);
    return dd <= limit;
}

// The six digits compare without a century, so with today 260101 the date 991231 is refused,
// though its year works out as 1999.
bool is_entry_date(std::string_view d, std::string_view today, int full_year_now) {
    // Year 00 is a year whose file the history program never opens (it
    // takes 00 for no year), and a date after today, such as a year typed
    // as 27 in 2026, would be posted into a year file that the annual
    // statement heads with the last century.
    return is_calendar_date(d, full_year_now) && d.substr(0, 2) != "00" &&
           d.substr(0, 6) <= today.substr(0, 6);
}

// The widest name fits exactly: 12 + 1 + 1 + 1 + 20 = 35. A blank initial leaves three blanks
// between the names.
std::string first_middle_last(std::string_view m) {
    FixedLine line(35);
    line.add(up_to_double_blank(patient::first_name.of(m)));
    line.add(" ").add(patient::middle_initial.of(m)).add(" ");
    line.add(patient::last_name.of(m));
    return line.str();
}

bool all_digits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string name_key_of(std::string_view last_name, std::string_view first_name) {
    std::string key = upper_ascii(last_name.substr(0, 10));
    key.resize(10, ' ');
    // An empty first name still gives one blank, so the key keeps its 11 bytes.
    key += first_name.empty() ? std::string(" ") : upper_ascii(first_name.substr(0, 1));
    return key;
}

std::string two_digits(int n) {
    n %= 100;
    return std::string(1, static_cast<char>('0' + n / 10)) + static_cast<char>('0' + n % 10);
}

std::string put_at(std::string line, size_t column, std::string_view text) {
    // column must be at least 1, since column - 1 is unsigned. "abc" at column 3 of "XXXX" widens
    // it to 5.
    if (line.size() < column - 1 + text.size()) line.resize(column - 1 + text.size(), ' ');
    line.replace(column - 1, text.size(), text);
    return line;
}

}  // namespace orv
