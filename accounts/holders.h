// The account holders the accounts belong to: their master records, read
// for many accounts at once in one pass of the chart index and one of the
// master file (no read per account, which on a database would be a round
// trip each), and the rule that finds a patient's account holder.
#pragma once

#include <map>
#include <set>
#include <string>

#include "accounts/ledger.h"
#include "runtime/storage/engine.h"
#include "runtime/storage/keyed_file.h"

namespace orv::accounts {

// The master record of each of these charts, handed to found: a chart
// missing from the chart index (or its slot from the master file, or a
// slot holding another patient) is not handed over.
using FoundPatient = std::function<void(const std::string& chart, std::string_view master)>;
bool each_patient_of(Engine& engine, const std::set<std::string>& charts, const FoundPatient& found,
                     std::string& error);

// "SMITH, JOHN Q" in width characters, as the reports list an account.
std::string listed_name(const std::string& master, size_t width);

// One account's sums as of a day: its entries in every year's history
// file (read by the account's own key range, as the history program reads
// an account) and in the queue.
bool tally_account(Engine& engine, const std::string& account, const std::string& as_of,
                   int full_year_now, Tally& tally, std::string& error);

}  // namespace orv::accounts
