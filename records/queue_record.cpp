#include "records/queue_record.h"

#include <algorithm>

#include "records/layouts.h"

namespace orv::transaction {

namespace {

bool digits(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string layout_fault(std::string_view record) {
    if (record.size() != kLength)
        return "a record of " + std::to_string(record.size()) + " bytes, not " +
               std::to_string(kLength);
    if (!digits(account_chart.of(record))) return "account_chart is not 6 digits";
    if (!digits(transaction_date.of(record))) return "transaction_date is not 6 digits";
    // The empty-queue record: its account and date, then blanks.
    std::string_view rest = record.substr(transaction_type.offset);
    if (std::all_of(rest.begin(), rest.end(), [](char c) { return c == ' '; })) return "";
    if (!digits(transaction_type.of(record))) return "transaction_type is not a digit";
    if (!digits(patient_chart.of(record))) return "patient_chart is not 6 digits";
    // A signed amount: its sign is kept in the last digit (p to y for -0 to -9).
    std::string_view amt = amount.of(record);
    char last = amt.back();
    if (!digits(amt.substr(0, amt.size() - 1)) ||
        !((last >= '0' && last <= '9') || (last >= 'p' && last <= 'y')))
        return "amount is not a signed amount of 8 digits";
    return "";
}

}  // namespace orv::transaction
