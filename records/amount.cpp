#include "records/amount.h"

#include <cctype>

namespace orv {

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
    int64_t mag = (cents < 0 ? -cents : cents) % mod;
    return cents < 0 ? -mag : mag;
}

std::string encode_signed(int64_t cents, int width) {
    int64_t v = keep_digits(cents, width);
    bool negative = v < 0;
    int64_t mag = negative ? -v : v;
    std::string out(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0 && mag > 0; --i) {
        out[static_cast<size_t>(i)] = static_cast<char>('0' + mag % 10);
        mag /= 10;
    }
    if (negative) out.back() = static_cast<char>('p' + (out.back() - '0'));
    return out;
}

std::optional<int64_t> parse_typed_amount(std::string_view typed) {
    size_t b = typed.find_first_not_of(' ');
    if (b == std::string_view::npos) return 0;
    size_t e = typed.find_last_not_of(' ');
    std::string_view t = typed.substr(b, e - b + 1);
    bool negative = false;
    if (!t.empty() && t.front() == '-') {
        negative = true;
        t.remove_prefix(1);
    } else if (!t.empty() && t.back() == '-') {
        negative = true;
        t.remove_suffix(1);
    }
    int64_t units = 0, cents = 0;
    int decimals = -1;  // digits after the point, -1 before it
    bool any_digit = false;
    for (char c : t) {
        if (c == ',') {
            if (decimals >= 0) return std::nullopt;
            continue;
        }
        if (c == '.') {
            if (decimals >= 0) return std::nullopt;
            decimals = 0;
            continue;
        }
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        any_digit = true;
        if (decimals < 0) {
            units = (units * 10 + (c - '0')) % 100000000;
        } else if (decimals < 2) {
            cents = cents * 10 + (c - '0');
            ++decimals;
        } else {
            return std::nullopt;  // more than two decimals
        }
    }
    if (!any_digit) return t.empty() || t == "." ? std::optional<int64_t>(0) : std::nullopt;
    if (decimals == 1) cents *= 10;
    int64_t v = units * 100 + cents;
    return negative ? -v : v;
}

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
        char c = i < cents.size() ? cents[i] : '0';
        if (c < '0' || c > '9') return std::nullopt;
        fraction = fraction * 10 + (c - '0');
    }
    value = value * 100 + fraction;
    return negative ? -value : value;
}

std::string format_decimal_amount(int64_t cents) {
    uint64_t magnitude =
        cents < 0 ? 0 - static_cast<uint64_t>(cents) : static_cast<uint64_t>(cents);
    std::string s = std::to_string(magnitude / 100) + "." +
                    static_cast<char>('0' + magnitude % 100 / 10) +
                    static_cast<char>('0' + magnitude % 10);
    return cents < 0 ? "-" + s : s;
}

}  // namespace orv
