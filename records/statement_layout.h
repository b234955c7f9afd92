// STATMENT.DAT: the monthly statements made, per account. Indexed, 60
// bytes, key bytes 0-12. Each statement takes two records: step "1" is
// written before the statement goes to the printer, step "2" once it has
// been delivered, so a run stopped between the two is seen by the next run
// (which does not bill that account again without saying so). Records are
// only ever added.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "records/layouts.h"

namespace orv::statement_record {

inline constexpr const char* kFileName = "STATMENT.DAT";
constexpr size_t kLength = 60;
constexpr size_t kKeyLength = 13;
constexpr Field account_chart{0, 6};     // the account holder's chart number
constexpr Field statement_date{6, 6};    // YYMMDD, the date the statement bears
constexpr Field step{12, 1};             // "1" begun, "2" delivered
constexpr Field new_balance{13, 8};      // signed, 2 decimals: what the statement asked
constexpr Field balance_forward{21, 8};  // signed, 2 decimals
constexpr Field period_from{29, 6};      // YYMMDD, the first date of the period shown
constexpr Field made_at{35, 17};         // YYYYMMDD-HHMMSShh by the run's clock
constexpr Field delivered{52, 1};        // "P" printer, "F" PDF file, "B" both
// 53-59: blanks

inline constexpr char kBegun = '1';
inline constexpr char kDelivered = '2';

inline std::string key_of(std::string_view account, std::string_view yymmdd, char which) {
    return std::string(account) + std::string(yymmdd) + which;
}

}  // namespace orv::statement_record
