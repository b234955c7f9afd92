/*
 * Converts amounts between whole cents and three text forms: the records' signed fixed-width
 * fields, what an operator types, and the plain decimals exchanged with spreadsheets. The two
 * parsers return nullopt for text they refuse, whereas signed_value turns an undecodable field
 * into zero. Encoding first cuts a value to the field's width through keep_digits, so high-order
 * digits are dropped without an error.
 */
#include "records/amount.h"

#include <cctype>

namespace orv {

// Builds the value digit by digit, taking the sign from the last byte: "000100p" gives -1000 and
// "00r" gives -2. A blank holds its place as a zero, so "1 5" is 105.
std::optional<int64_t> decode_signed(std::string_view field) {
    if (field.empty()) return 0;
    int64_t v = 0;
    bool negative = false;
    for (size_t i = 0; i < field.size(); ++i) {
        char c = field[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c == ' ') {
            d = 0;
        } else if (i + 1 == field.size() && c >= 'p' && c <= 'y') {
            d = c - 'p';
            negative = true;
        } else {
            return std::nullopt;
        }
        v = v * 10 + d;
    }
    return negative ? -v : v;
}

int64_t signed_value(std::string_view field) {
    return decode_signed(field).value_or(0);
}

int64_t keep_digits(int64_t cents, int width) {
    int64_t mod = 1;
    for (int i = 0; i < width; ++i) mod *= 10;
    // The remainder is taken on the magnitude and the sign put back: -12345678 at width 7 becomes
    // -2345678.
    int64_t mag = (cents < 0 ? -cents : cents) % mod;
    return cents < 0 ? -mag : mag;
}

std::string encode_signed(int64_t cents, int width) {
    int64_t v = keep_digits(cents, width);
    // The sign is judged after the cut, so -10000000 at width 7 is written as plain zeros with no
    // sign byte.
    bool negative = v < 0;
    int64_t mag = negative ? -v : v;
    std::string out(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0 && mag > 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    }
    // Only the last digit changes: -1000 at width 7 goes from "0001000" to "000100p".
    if (negative) out.back() = static_cast<char>('p' + (out.back() - '0'));
    return out;
}

namespace {

bool all_digits(std::string_view s) {
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The whole units as typed: digits, or digits grouped by thousands commas
// ("1,234", "12,345"); a comma anywhere else makes another number of it.
bool units_well_formed(std::string_view units) {
    if (units.find(',') == std::string_view::npos) return all_digits(units);
    size_t first = units.find(',');
    if (first == 0 || first > 3 || !all_digits(units.substr(0, first))) return false;
    // Each step covers a comma and three digits. "1,234" passes, while "12,34" fails because only
    // three characters remain from the comma.
    for (size_t at = first; at < units.size(); at += 4) {
        if (units[at] != ',' || units.size() - at < 4 || !all_digits(units.substr(at + 1, 3)))
            return false;
    }
    return true;
}

}  // namespace

std::optional<int64_t> parse_typed_amount(std::string_view typed) {
    size_t b = typed.find_first_not_of(' ');
    if (b == std::string_view::npos) return 0;
    size_t e = typed.find_last_not_of(' ');
    std::string_view t = typed.substr(b, e - b + 1);
    bool negative = false;
    // One minus is removed at most; in "-10-" the second one stays in the units and fails the
    // digit check.
    if (t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    } else if (t.back() == '-') {
        negative = true;
        t.remove_suffix(1);
    }
    size_t point = t.find('.');
    std::string_view units = t.substr(0, point);
    std::string_view decimals = point == std::string_view::npos ? "" : t.substr(point + 1);
    if (units.empty() && decimals.empty()) return std::nullopt;  // "", ".", "-"
    if (!units_well_formed(units) || !all_digits(decimals) || decimals.size() > 2)
        return std::nullopt;
    int64_t v = 0;
    for (char c : units) {
        if (c == ',') continue;
        v = v * 10 + (c - '0');
        // Checked on every digit, so a long string is refused before v can overflow; the limit
        // here is 99999 whole units.
        if (v > kLargestTypedAmount / 100) return std::nullopt;
    }
    v *= 100;
    if (!decimals.empty()) v += (decimals[0] - '0') * 10;
    if (decimals.size() == 2) v += decimals[1] - '0';
    if (v > kLargestTypedAmount) return std::nullopt;
    return negative ? -v : v;
}

// Counts points and minuses but ignores their position, so "1,2" can be typed and is refused later
// by parse_typed_amount.
bool amount_key_allowed(char c, std::string_view content) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == ',') return true;
    if (c == '.') return content.find('.') == std::string_view::npos;
    if (c == '-') return content.find('-') == std::string_view::npos;
    return false;
}

std::optional<int64_t> parse_decimal_amount(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    if (negative) text.remove_prefix(1);
    size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    std::string_view cents = point == std::string_view::npos ? "" : text.substr(point + 1);
    // Fifteen whole digits leave room in an int64 for the two decimals. Unlike the typed form,
    // ".5" and "12." are both refused.
    if (whole.empty() || whole.size() > 15 || cents.size() > 2 ||
        (point != std::string_view::npos && cents.empty()))
        return std::nullopt;
    int64_t value = 0;
    for (char c : whole) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    int64_t fraction = 0;
    for (size_t i = 0; i < 2; ++i) {
        // A missing decimal counts as 0, so "12.5" becomes 1250 cents.
        char c = i < cents.size() ? cents[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        fraction = fraction * 10 + (c - '0');
    }
    value = value * 100 + fraction;
    return negative ? -value : value;
}

std::string format_decimal_amount(int64_t cents) {
    // Negating as unsigned gives the right magnitude even for the lowest int64; -5 comes out as
    // "-0.05".
    uint64_t magnitude =
        cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::string s = std::to_string(magnitude / 100) + "." +
                    static_cast<char>('0' + magnitude % 100 / 10) +
                    static_cast<char>('0' + magnitude % 10);
    return cents < 0 ? "-" + s : s;
}

}  // namespace orv
