// One account's monthly statement as printed pages: the practice's heading,
// the account holder's name and address where a standard double-window
// envelope shows them, the balance forward, the period's entries, the new
// balance, the aging box, the amount to pay and the remittance stub.
//
// Positions, at 10 characters an inch and 6 lines an inch on US Letter:
// the practice's name and address at lines 4-7 from column 6 (the return
// window, 1/2 inch from the top and 3/4 inch from the left), the account
// holder's at lines 14-16 from column 6 (the address window, 2 1/8 inches
// from the top), the stub's practice lines at 58-60 (a remittance
// envelope's window), the tear line at 55.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "accounts/ledger.h"
#include "accounts/pages.h"

namespace orv::accounts {

struct StatementLine {
    std::string name;           // the family member's first name; blank for the holder's own
    std::string date;           // YYMMDD
    std::string description;    // as the annual statement gives it, 25 characters
    std::string description_2;  // a procedure's second line, or ""
    int64_t effect = 0;         // + a charge column amount, - a credit column amount
    bool insurance = false;
};

struct StatementData {
    std::string chart;           // the account holder's
    std::string account_number;  // the holder's account number, or the chart when none
    std::string date;            // YYMMDD
    std::string period_from;     // YYMMDD
    std::string holder_name;     // "JOHN Q SMITH"
    std::string address_1, address_2;
    int64_t balance_forward = 0;
    int64_t new_balance = 0;
    std::array<int64_t, kBands> aging{};
    std::vector<StatementLine> lines;
};

// practice: the first two records of STATIC.DAT.
Pages statement_pages(const StatementData& s, const std::array<std::string, 2>& practice);

}  // namespace orv::accounts
