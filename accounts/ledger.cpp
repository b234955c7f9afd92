/*
 * Reads the practice's history files and queue as decoded entries, and holds the sums made from
 * them. read_ledger keeps one reading unit open for the whole pass, takes the history by year and
 * then the queue, and hands the caller each entry that decode_entry accepts and that is not after
 * the as-of day. Callers add those entries to a Tally for an account's balance and age bands, or
 * to ControlTotals for the sums by type. Dates are compared as day numbers, so day_number decides
 * what counts as a date.
 */
#include "accounts/ledger.h"

#include <fcntl.h>

#include <algorithm>

#include "records/amount.h"
#include "records/data_files.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "runtime/storage/file_names.h"

namespace orv::accounts {
namespace {

// Days since 1970-01-01 of a civil date (Howard Hinnant's algorithm).
long days_from_civil(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the year before and a leap
    // day falls last. For 1970-01-01 y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 *
    // 146097 + 135080 - 719468 is 0.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The inverse of days_from_civil, by the same years from March. Day 0 gives era 4, yoe 369, doy
// 306 and mp 10, which is January; the year gets its 1 back at the end, making 1970.
void civil_from_days(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Both characters must be digits; callers make sure of that first.
int two(std::string_view s, size_t at) {
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// One hook for the whole process, shared by all ControlTotals.
ControlTotals::Hook& control_hook() {
    static ControlTotals::Hook hook;
    return hook;
}

constexpr size_t kWarningsShown = 20;

// A moment of the practice held while its history and queue are read: the
// engine's unit for reading (a database's snapshot; on a folder the queue's
// lock, as the walkouts and the posting run take it).
class OneMoment {
  public:
    explicit OneMoment(Engine& engine) : engine_(engine) {}
    // Gives the unit back on every way out of read_ledger, early returns included, but only if it
    // was obtained.
    ~OneMoment() {
        if (held_) engine_.rollback_unit();  // read only: nothing to keep
    }
    FileStatus hold(const Progress& progress, Clock* clock) {
        io::LockWait wait;
        wait.clock = clock;
        if (progress)
            wait.on_waiting = [&] {
                progress(std::string(kQueueName) + " (waiting for a posting run)", 0);
            };
        FileStatus st = engine_.begin_unit(UnitFor::Reading, wait);
        held_ = st.success();
        return st;
    }

  private:
    Engine& engine_;
    bool held_ = false;
};

// Counts every warning but keeps the first 20. With 23, read_ledger closes the list with "3 more
// entries left out".
void warn(LedgerRead& read, size_t& warned, std::string what) {
    if (++warned <= kWarningsShown) read.warnings.push_back(std::move(what));
}

}  // namespace

long day_number(std::string_view yymmdd, int full_year_now) {
    // The history gives a visit's lines one after another, all of one
    // date: the last date's answer is kept for the next.
    thread_local std::string last_date;
    thread_local int last_year = 0;
    thread_local long last_day = -1;
    // The year is part of the test because the same six digits can mean another century under
    // another full_year_now. An answer of -1 is kept as well.
    if (yymmdd == last_date && full_year_now == last_year) return last_day;
    long day = -1;
    // The length and calendar checks come first, as two reads its digits unchecked.
    if (yymmdd.size() == 6 && is_calendar_date(yymmdd, full_year_now))
        day = days_from_civil(full_year_of(two(yymmdd, 0), full_year_now), two(yymmdd, 2),
                              two(yymmdd, 4));
    last_date.assign(yymmdd);
    last_year = full_year_now;
    last_day = day;
    return day;
}

std::string yymmdd_of_day(long day) {
    int y, m, d;
    civil_from_days(day, y, m, d);
    return two_digits(y % 100) + two_digits(m) + two_digits(d);
}

int full_year_of_day(long day) {
    int y, m, d;
    civil_from_days(day, y, m, d);
    return y;
}

// Cents carry their own sign, so an adjustment (type 3) of -500 lowers the balance by 500. Other
// types have no effect.
int64_t Entry::effect() const {
    if (type == '1' || type == '3') return cents;
    if (type == '2') return -cents;
    return 0;
}

// The upper bounds are inclusive: 30 days is still current, 31 is the next band.
Band band_of(long age_days) {
    if (age_days <= 30) return kCurrent;
    if (age_days <= 60) return kDays31To60;
    if (age_days <= 90) return kDays61To90;
    return kOver90;
}

// Debits are kept by age, credits as one sum without age, since aging decides what they pay. The
// sign of the effect decides, not the type: a payment with a negative amount is a debit in the
// band of its own date.
void Tally::add(const Entry& e, long as_of_day) {
    int64_t effect = e.effect();
    if (effect > 0) debits[band_of(as_of_day - e.day)] += effect;
    if (effect < 0) credits -= effect;
    // The last payment: the latest date; of two on one date the one read
    // later (history before the queue, each in its own order).
    if (e.type == '2' && e.day >= last_payment_day) {
        last_payment_day = e.day;
        last_payment_date.assign(e.date);
        last_payment_cents = e.cents;
    }
}

int64_t Tally::balance() const {
    int64_t sum = -credits;
    for (int64_t d : debits) sum += d;
    return sum;
}

// Credits pay the oldest debts first, so what is left belongs to the newest. Debits of 100, 50, 0
// and 80 with credits of 90 leave 140: 100 current, 40 in 31-60 and nothing older. A balance of
// zero or less gives empty bands.
std::array<int64_t, kBands> Tally::aging() const {
    std::array<int64_t, kBands> owed{};
    int64_t left = balance();
    for (int b = kCurrent; b < kBands && left > 0; ++b) {
        owed[b] = std::min(left, debits[b]);
        left -= owed[b];
    }
    return owed;
}

FileStatus history_files_by_year(Engine& engine, int full_year_now,
                                 std::vector<std::string>& names) {
    std::vector<std::string> all;
    FileStatus st = engine.list_files(all);
    if (!st.success()) return st;
    names.clear();
    for (const std::string& n : all) {
        const DataFile* f = data_file(n);
        if (f && std::string_view(f->name_pattern) == "HISTRY##.DAT") names.push_back(n);
    }
    // The pattern has the year's two digits at positions 6 and 7. Sorting by full year puts a 99
    // of the last century before an 01 of this one.
    auto year = [&](const std::string& n) { return full_year_of(two(n, 6), full_year_now); };
    std::stable_sort(names.begin(), names.end(),
                     [&](const std::string& a, const std::string& b) { return year(a) < year(b); });
    return FileStatus::ok();
}

// The record must have its layout's full length, as fields are taken by offset. On false, why
// holds the reason for a bad entry and is empty for a record that is no entry; the fields are
// filled before the checks, so a caller can still name the account.
bool decode_entry(std::string_view r, EntryFrom from, int full_year_now, Entry& e,
                  std::string* why) {
    auto said = [&](std::string text) {
        if (why) *why = std::move(text);
        return false;
    };
    if (from == EntryFrom::History) {
        e.account = history::account_chart.of(r);
        e.date = history::transaction_date.of(r);
        e.type = r[history::transaction_type.offset];
        e.patient = history::patient_chart.of(r);
        e.procedure = history::procedure_code.of(r);
        e.amount = history::amount.of(r);
        e.insurance = r[history::insurance_flag.offset];
    } else {
        e.account = transaction::account_chart.of(r);
        e.date = transaction::transaction_date.of(r);
        e.type = r[transaction::transaction_type.offset];
        e.patient = transaction::patient_chart.of(r);
        e.procedure = transaction::procedure_code.of(r);
        e.amount = transaction::amount.of(r);
        e.insurance = r[transaction::insurance_flag.offset];
    }
    e.record = r;
    e.queued = from == EntryFrom::Queue;
    // Header, trailer and the empty-queue record are no entries; neither is
    // anything the posting run would pass over.
    if (is_control_entry(e.account, e.date)) {
        // read_ledger uses one string for a whole file, so an old reason left here would be
        // reported again.
        if (why) why->clear();
        return false;
    }
    e.day = day_number(e.date, full_year_now);
    if (e.day < 0) return said("date '" + std::string(e.date) + "' is not a date");
    auto cents = decode_signed(e.amount);
    if (!cents) return said("amount '" + std::string(e.amount) + "' is not an amount");
    e.cents = *cents;
    return true;
}

// Counts and warnings are added to what read already holds, so callers pass a fresh one. Entries
// may already have been handed over when it returns false.
bool read_ledger(Engine& engine, const std::string& as_of, int full_year_now,
                 const std::function<void(const Entry&)>& each, LedgerRead& read,
                 std::string& error, const Progress& progress, Clock* clock) {
    long as_of_day = day_number(as_of, full_year_now);
    // Held before the files are listed, so that history and queue show the same moment; otherwise
    // an entry posted in between could be met twice or not at all.
    OneMoment moment(engine);
    FileStatus st = moment.hold(progress, clock);
    if (!st.success()) {
        error = engine.location(kQueueName) + ": " + st.describe();
        return false;
    }
    std::vector<std::string> years;
    st = history_files_by_year(engine, full_year_now, years);
    if (!st.success()) {
        error = "the practice's files: " + st.describe();
        return false;
    }
    size_t warned = 0;
    auto one_file = [&](const std::string& name, EntryFrom from, const FileShape& shape) {
        size_t length = shape.layout.record_length;
        // The callback has no way to stop the pass, so after a record of the wrong length the flag
        // skips the rest. It is tested before the status, which keeps the message about that
        // record.
        bool damaged = false;
        std::string why;
        Entry e;
        FileStatus read_st =
            engine.each_record(name, shape, [&](std::string_view, std::string_view record) {
                if (damaged) return;
                if (record.size() != length) {
                    damaged = true;
                    error = engine.location(name) + ": a record of " +
                            std::to_string(record.size()) + " bytes, not " +
                            std::to_string(length) + " (orvfile check names it)";
                    return;
                }
                if (!decode_entry(record, from, full_year_now, e, &why)) {
                    if (!why.empty())
                        warn(read, warned,
                             name + ": account " + std::string(e.account) + " left out: " + why);
                    return;
                }
                // Later entries are no fault: they are neither counted nor warned about.
                if (e.day > as_of_day) return;
                ++read.entries;
                each(e);
                if (progress && read.entries % 65536 == 0) progress(name, read.entries);
            });
        if (damaged) return false;
        if (!read_st.success()) {
            error = engine.location(name) + ": " + read_st.describe();
            return false;
        }
        ++read.files;
        if (progress) progress(name, read.entries);
        return true;
    };
    const FileShape history_shape{
        false, RecordLayout{Organisation::Indexed, history::kLength, 0, history::kKeyLength}};
    for (const std::string& name : years)
        if (!one_file(name, EntryFrom::History, history_shape)) return false;
    const FileShape queue_shape{true,
                                RecordLayout{Organisation::Indexed, transaction::kLength, 0, 0}};
    // A practice without a queue is read from its history alone.
    if (engine.exists(kQueueName) && !one_file(kQueueName, EntryFrom::Queue, queue_shape))
        return false;
    if (warned > kWarningsShown)
        read.warnings.push_back(std::to_string(warned - kWarningsShown) + " more entries left out");
    return true;
}

// Passes on the amount's text and not e.cents, so these totals do not depend on the decoding
// behind the balances. A hook works on a copy, leaving the entry as it was.
void ControlTotals::add(const Entry& e) {
    if (!control_hook()) {
        totals_.add(std::string_view(&e.type, 1), e.amount);
        return;
    }
    std::string amount(e.amount);
    control_hook()(amount);
    totals_.add(std::string_view(&e.type, 1), amount);
}

// The signs must match Entry::effect, or the control check fails on good data. Charges of 500.00,
// adjustments of -20.00 and payments of 300.00 give 180.00.
int64_t ControlTotals::net() const {
    return totals_[TypeTotals::Charge].cents + totals_[TypeTotals::Adjustment].cents -
           totals_[TypeTotals::Payment].cents;
}

// An empty hook restores the plain path in add.
void ControlTotals::set_hook(Hook hook) {
    control_hook() = std::move(hook);
}

}  // namespace orv::accounts
