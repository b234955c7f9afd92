/*
 * Follows responsible parties from a patient's master record to the account that is billed,
 * reading each further record through the caller's function.
 */
#include "records/account_holder.h"

#include "records/layouts.h"

namespace orv {

namespace {
// The patient's responsible party, and that party's in turn.
constexpr int kStepsFollowed = 2;
}  // namespace

std::string_view responsible_party_of(std::string_view master) {
    std::string_view responsible = patient::responsible_chart.of(master);
    if (responsible == "000000" || responsible == patient::chart_number.of(master)) return {};
    return responsible;
}

AccountHolder find_account_holder(std::string_view master, const ReadPatientByChart& read) {
    AccountHolder holder;
    holder.master = std::string(master);
    holder.chart = std::string(patient::chart_number.of(master));
    holder.chain.push_back(holder.chart);
    // If A names B and B names C, the chain becomes A, B, C and whatever C names is not looked at.
    for (int step = 0; step < kStepsFollowed; ++step) {
        std::string next(responsible_party_of(holder.master));
        if (next.empty()) break;
        holder.chain.push_back(next);
        // Read into a separate string, so a failed read leaves holder.master at the last good
        // record while chart moves on to the unread party.
        std::string record;
        FileStatus st = read(next, record);
        if (!st.success()) {
            holder.chart = next;
            holder.unread = next;
            holder.status = st;
            break;
        }
        // The record read is the account holder, under its own chart number.
        holder.master = std::move(record);
        holder.chart = std::string(patient::chart_number.of(holder.master));
    }
    return holder;
}

}  // namespace orv
