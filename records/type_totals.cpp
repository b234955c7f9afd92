/*
 * Sorts transactions by their type code into four kinds and keeps a count and a sum in cents for
 * each. Adding one transaction or another set of totals changes the same array, which the kind
 * indexes.
 */
#include "records/type_totals.h"

#include "records/amount.h"

namespace orv {

TypeTotals::Kind TypeTotals::kind_of(std::string_view type) {
    // The match is exact: an empty code or "1" with a trailing space falls to Other.
    if (type == "1") return Charge;
    if (type == "2") return Payment;
    if (type == "3") return Adjustment;
    return Other;
}

const char* TypeTotals::name(Kind k) {
    // Must stay in the order of Kind, whose value is the index.
    static const char* names[] = {"charges", "payments", "adjustments", "other"};
    return names[k];
}

std::string TypeTotals::word(std::string_view type) {
    switch (kind_of(type)) {
        case Charge:
            return "charge";
        case Payment:
            return "payment";
        case Adjustment:
            return "adjustment";
        default:
            return "type '" + std::string(type) + "'";
    }
}

void TypeTotals::add(std::string_view type, std::string_view amount) {
    TypeTotal& t = by_kind[kind_of(type)];
    // Counted before the amount is decoded, so an unreadable one still counts here.
    ++t.count;
    if (auto cents = decode_signed(amount))
        t.cents += *cents;
    else
        ++unreadable_amounts;
}

void TypeTotals::add(const TypeTotals& other) {
    for (int k = 0; k < kKinds; ++k) {
        by_kind[k].count += other.by_kind[k].count;
        by_kind[k].cents += other.by_kind[k].cents;
    }
    unreadable_amounts += other.unreadable_amounts;
}

size_t TypeTotals::count() const {
    size_t n = 0;
    for (const TypeTotal& t : by_kind) n += t.count;
    return n;
}

}  // namespace orv
