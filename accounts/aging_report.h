// The aged accounts receivable: one line per account holder with a balance,
// its age bands and its last payment, the totals of each column, and the
// control check: the sum of every account's balance against the sums by
// type of every entry read, which must agree to the cent.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "accounts/ledger.h"
#include "accounts/pages.h"

namespace orv::accounts {

struct AgingOptions {
    std::string as_of;     // YYMMDD; entries after it are left out
    int over_days = 0;     // 30, 60 or 90: only accounts owing anything older
    bool credits = false;  // list the credit balances too, apart
};

struct AgingLine {
    std::string chart;
    std::string name;  // "SMITH, JOHN Q"; "(NOT ON FILE)" when the chart is missing
    std::array<int64_t, kBands> owed{};
    int64_t balance = 0;
    std::string last_payment_date;  // YYMMDD, "" when none
    int64_t last_payment_cents = 0;
};

struct AgingReport {
    AgingOptions options;
    int full_year = 0;               // of the as-of date: the century of the entries' years
    std::vector<AgingLine> owing;    // balances above zero that pass --over, by chart
    std::vector<AgingLine> credits;  // balances below zero (listed only with --credits)
    std::array<int64_t, kBands> band_totals{};
    int64_t owing_total = 0;
    size_t credit_accounts = 0;
    int64_t credit_total = 0;
    size_t accounts_with_entries = 0;
    // The control check.
    int64_t all_balances = 0;  // account by account, every account read
    ControlTotals by_type;
    bool agrees() const { return all_balances == by_type.net(); }
    LedgerRead read;
};

// Reads the practice once and makes the report; error says why not.
bool make_aging(Engine& engine, const AgingOptions& options, int full_year_now, AgingReport& report,
                std::string& error, const Progress& progress = nullptr);

// The report as printed: the practice's heading, today's date and the page
// number on every page, 66 lines a page.
// practice: the first two records of STATIC.DAT; today YYMMDD.
Pages aging_pages(const AgingReport& report, const std::array<std::string, 2>& practice,
                  const std::string& today);

// "2026-03-15" for a YYMMDD in the century of full_year_now.
std::string iso_date(const std::string& yymmdd, int full_year_now);

// The control check in one line, for the summary.
std::string control_line(const AgingReport& report);

}  // namespace orv::accounts
