// Signed amounts: decimal digits with two implied decimal places, the sign
// carried in the last byte: "0" to "9" for a positive value, "p" to "y" for
// the digits 0 to 9 of a negative one. Widths 6 (procedure fee), 7 (the
// walkout's amounts and totals) and 8 (queue and history records).
//
// Values are whole cents in an int64; arithmetic "on a 7-digit field" keeps
// the seven low-order digits, as the fixed fields of the records do.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

// Decodes a signed field. Blanks count as zeros; anything else that is not
// a digit (or a sign byte in the last place) makes it undecodable.
std::optional<int64_t> decode_signed(std::string_view field);
// Like decode_signed, but an undecodable field is taken as zero, as the
// programs do with what the record area holds.
int64_t signed_value(std::string_view field);
// Encodes cents into width digits, keeping the low-order digits.
std::string encode_signed(int64_t cents, int width);
// The value kept by a field of width digits: magnitude modulo 10^width.
int64_t keep_digits(int64_t cents, int width);

// The largest amount the walkout's seven-digit fields hold: 99,999.99.
inline constexpr int64_t kLargestTypedAmount = 9999999;

// The amount field as the operator types it: "12.50", "12.5", "12",
// "1,234.50", "10.00-", "-10". No decimal point means whole units. Exactly
// these forms are amounts: digits with at most one point and at most two
// decimals, commas only between thousands, one minus at the front or at
// the end, at most 99,999.99. Anything else is no amount (nullopt), never
// another amount; a blank field is zero.
std::optional<int64_t> parse_typed_amount(std::string_view typed);
// Amounts as exchanged with spreadsheets: "-10.00", "12.5", "12"; a minus
// in front, at most two decimals, no grouping.
std::optional<int64_t> parse_decimal_amount(std::string_view text);
std::string format_decimal_amount(int64_t cents);
// Whether a key may be typed into the amount field holding content.
bool amount_key_allowed(char c, std::string_view content);

}  // namespace orv
