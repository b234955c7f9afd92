// What each account owes: the entries of every year's history file and of
// the queue, read as of one day, and what they come to per account.
//
// The account is the account holder's: history and queue file every entry
// under the account holder's chart number, each naming the family member.
// An entry's effect on the balance is its amount for a charge or an
// adjustment and less its amount for a payment, as the records hold them
// (a payment is positive and reduces the balance; a credit adjustment is
// negative). Entries of any other type move no balance.
//
// Ageing: payments and credits go to the oldest debts first, so what is
// still owed is always the newest debits. An account therefore needs no
// more than the sum of its debits in each age band and the sum of its
// credits, whatever order its entries are read in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/type_totals.h"
#include "runtime/storage/engine.h"

namespace orv::accounts {

// A day as a number, so that dates subtract to days: YYMMDD with its
// century, the latest year not after full_year_now that ends in its two
// digits. -1 for a value that is not a calendar date.
long day_number(std::string_view yymmdd, int full_year_now);
// The YYMMDD of a day number.
std::string yymmdd_of_day(long day);
// The four-digit year of a day number.
int full_year_of_day(long day);

// One entry of the history or the queue, as the accounts see it.
struct Entry {
    std::string_view record;  // the whole record the fields below are of
    std::string_view account;
    std::string_view date;  // YYMMDD
    char type = ' ';
    std::string_view patient;
    std::string_view procedure;
    std::string_view amount;  // the 8-digit signed field
    char insurance = ' ';
    bool queued = false;
    long day = 0;
    int64_t cents = 0;  // the amount as the record holds it
    // What it does to the balance: + for a charge or adjustment, - for a
    // payment, 0 for another type.
    int64_t effect() const;
};

// The age bands of the aging report and the statement's box.
enum Band { kCurrent, kDays31To60, kDays61To90, kOver90, kBands };
inline const char* const kBandTitles[kBands] = {"CURRENT", "31-60 DAYS", "61-90 DAYS",
                                                "OVER 90 DAYS"};
// The band of a debit that is age_days old on the day of the report.
Band band_of(long age_days);

// One account's sums.
struct Tally {
    std::array<int64_t, kBands> debits{};  // by the age of each debit
    int64_t credits = 0;                   // payments and credits, as a positive sum
    long last_payment_day = -1;
    std::string last_payment_date;  // YYMMDD
    int64_t last_payment_cents = 0;

    void add(const Entry& e, long as_of_day);
    int64_t balance() const;
    // What is still owed in each band: the newest debits up to the balance
    // (all zero for a zero or credit balance).
    std::array<int64_t, kBands> aging() const;
};

// What reading the ledger told besides the entries.
struct LedgerRead {
    size_t entries = 0;  // read and taken (not after the day, not header or trailer)
    size_t files = 0;
    std::vector<std::string> warnings;  // entries left out, and why
};

// Where a long read stands, for the progress shown: the file being read
// and the entries read so far.
using Progress = std::function<void(const std::string& file, size_t entries_read)>;

// The history files of the practice in the order of their years (each
// year's century by the rule above), oldest first.
FileStatus history_files_by_year(Engine& engine, int full_year_now,
                                 std::vector<std::string>& names);

// Every entry dated on or before as_of (YYMMDD), each history file read
// once in year order, then the queue: one pass a file, no read per
// account. error names the file and what is wrong when it fails.
//
// The history and the queue are read as of one moment, so that a posting
// run moving entries from the queue into history meanwhile is seen wholly
// before or wholly after it, never counting an entry twice or not at all:
// on a folder the read holds the queue's lock, as a backup does (walkouts
// and the posting run wait the few seconds it takes); on a database it is
// one snapshot.
// clock paces the wait for the queue's lock (null: the system's).
bool read_ledger(Engine& engine, const std::string& as_of, int full_year_now,
                 const std::function<void(const Entry&)>& each, LedgerRead& read,
                 std::string& error, const Progress& progress = nullptr, Clock* clock = nullptr);

// Decodes one history or queue record into an entry; false (with why) for
// a record that is not an entry the accounts count: header and trailer,
// the empty-queue record, a date that is no calendar date.
enum class EntryFrom { History, Queue };
bool decode_entry(std::string_view record, EntryFrom from, int full_year_now, Entry& e,
                  std::string* why);

// The second way to the total of all balances: the sums by type of every
// entry read, charges and adjustments less payments, as the posting
// journal's control totals are taken. The hook, when set, sees each
// entry's amount field before it is added (the tests change one).
class ControlTotals {
  public:
    using Hook = std::function<void(std::string& amount8)>;
    void add(const Entry& e);
    int64_t net() const;
    const TypeTotals& totals() const { return totals_; }
    static void set_hook(Hook hook);

  private:
    TypeTotals totals_;
};

}  // namespace orv::accounts
