// Counts and sums of transactions by type: charges, payments, adjustments
// and any other type a record may carry. The posting journal, the day sheet
// and the seals of the history files all balance the day with these.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orv {

struct TypeTotal {
    size_t count = 0;
    int64_t cents = 0;
    bool operator==(const TypeTotal&) const = default;
};

struct TypeTotals {
    enum Kind { Charge, Payment, Adjustment, Other, kKinds };
    std::array<TypeTotal, kKinds> by_kind{};
    // Amounts that are not signed amounts count, with no money.
    size_t unreadable_amounts = 0;

    static Kind kind_of(std::string_view type);
    static const char* name(Kind k);  // "charges", "payments", ...
    // One transaction's type as a word: "charge", ..., "type X" for another.
    static std::string word(std::string_view type);

    // One transaction of the type with its 8-digit signed amount field.
    void add(std::string_view type, std::string_view amount);
    void add(const TypeTotals& other);
    size_t count() const;
    const TypeTotal& operator[](Kind k) const { return by_kind[k]; }
    bool operator==(const TypeTotals&) const = default;
};

}  // namespace orv
