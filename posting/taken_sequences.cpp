/*
 * Finds free entry sequence numbers for one account at a time by collecting the numbers already on
 * file for a date. start_account must come before take, which loads a date's keys into taken_ when
 * the date changes and marks each number it hands out. If expect has named the same file, both
 * draw on a window of keys read in advance, and cursor_ moves forward through the expected list as
 * the run does. Accounts or dates outside that list are read from the file directly.
 */
#include "posting/taken_sequences.h"

#include <algorithm>

#include "records/edits.h"
#include "records/layouts.h"

namespace orv {

namespace {
constexpr size_t kAccountLength = 6;

// Every key of the account and date, whatever type and sequence bytes
// follow.
std::pair<std::string, std::string> date_range(std::string_view account_date) {
    std::string low(account_date), high(account_date);
    low.resize(history::kKeyLength, '\0');
    // string compares bytes as unsigned, so '\xff' sorts after every type and digit byte and the
    // range takes in the whole date.
    high.resize(history::kKeyLength, '\xff');
    return {low, high};
}
}  // namespace

void TakenSequences::expect(const KeyedFile* history, std::vector<std::string> account_dates) {
    expected_for_ = history;
    expected_ = std::move(account_dates);
    // Empties the window, so keys read for an earlier list are never matched against the new one.
    cursor_ = ahead_from_ = ahead_to_ = 0;
    ahead_keys_.clear();
}

bool TakenSequences::ahead_covers(std::string_view account) const {
    return cursor_ >= ahead_from_ && cursor_ < ahead_to_ &&
           std::string_view(expected_[cursor_]).substr(0, kAccountLength) == account;
}

FileStatus TakenSequences::read_ahead() {
    ahead_keys_.clear();
    ahead_from_ = cursor_;
    // The caller has checked that cursor_ is inside expected_, and at least one date is taken, so
    // to - 1 below is a valid index. With 4096 dates from cursor 0, to starts at 4096 and grows
    // while entry 4096 onward belongs to the account of entry 4095.
    size_t to = std::min(expected_.size(), cursor_ + std::max<size_t>(1, read_ahead_dates_));
    // Whole accounts only, so that an account's header and dates are read
    // together.
    while (to < expected_.size() &&
           std::string_view(expected_[to]).substr(0, kAccountLength) ==
               std::string_view(expected_[to - 1]).substr(0, kAccountLength))
        ++to;
    std::vector<std::pair<std::string, std::string>> ranges;
    for (size_t i = cursor_; i < to; ++i) {
        std::string_view account = std::string_view(expected_[i]).substr(0, kAccountLength);
        // One header range per account; testing i == cursor_ first also keeps i - 1 from wrapping
        // when cursor_ is 0.
        if (i == cursor_ ||
            account != std::string_view(expected_[i - 1]).substr(0, kAccountLength)) {
            std::string header = history::header_key(account);
            ranges.emplace_back(header, header);
        }
        ranges.push_back(date_range(expected_[i]));
    }
    // Bounds in ascending order (the header key sorts before the account's
    // dates) and apart, as the store asks.
    std::sort(ranges.begin(), ranges.end());
    ranges.erase(std::unique(ranges.begin(), ranges.end()), ranges.end());
    FileStatus st = history_->each_key_in_ranges(
        ranges, [&](std::string_view key) { ahead_keys_.emplace_back(key); });
    if (!st.success()) {
        // An empty window makes ahead_covers false, so keys gathered before the failure are not
        // used and the next start_account reads again.
        ahead_to_ = ahead_from_;
        return st;
    }
    ahead_to_ = to;
    return FileStatus::ok();
}

FileStatus TakenSequences::start_account(KeyedFile* history, std::string_view account) {
    history_ = history;
    account_ = std::string(account);
    has_header_ = false;
    date_.clear();
    taken_.clear();
    if (!history_) return FileStatus::ok();
    if (history_ == expected_for_) {
        // Skipping forward relies on the expected accounts being in ascending order; the cursor
        // never goes back.
        while (cursor_ < expected_.size() &&
               std::string_view(expected_[cursor_]).substr(0, kAccountLength) < account)
            ++cursor_;
        if (cursor_ < expected_.size() &&
            std::string_view(expected_[cursor_]).substr(0, kAccountLength) == account) {
            if (!ahead_covers(account)) {
                FileStatus st = read_ahead();
                if (!st.success()) return st;
            }
            has_header_ = std::binary_search(ahead_keys_.begin(), ahead_keys_.end(),
                                             history::header_key(account));
            return FileStatus::ok();
        }
    }
    FileStatus st = history_->key_on_file(history::header_key(account));
    has_header_ = st.success();
    // Status 23 only means that the account has no header yet, so it is reported as success with
    // has_header_ false.
    return st.is("23") ? FileStatus::ok() : st;
}

// The reference holds only until another type is added, since push_back may move the list.
std::bitset<100>& TakenSequences::of_type(char type) {
    for (TypeNumbers& t : taken_)
        if (t.type == type) return t.taken;
    taken_.push_back(TypeNumbers{type, {}});
    return taken_.back().taken;
}

FileStatus TakenSequences::load_date(std::string_view date) {
    taken_.clear();
    date_ = std::string(date);
    if (!history_) return FileStatus::ok();
    auto note = [&](std::string_view key) {
        std::string_view seq = history::entry_sequence.of(key);
        // A key whose sequence is not two digits cannot collide with one
        // the run writes, so it takes no number.
        if (seq.size() != 2 || !all_digits(seq)) return;
        // Byte 12 follows the six-byte account and six-byte date; a sequence of "07" sets bit 7 of
        // that type.
        of_type(key[12]).set(static_cast<size_t>((seq[0] - '0') * 10 + (seq[1] - '0')));
    };
    auto [low, high] = date_range(account_ + date_);
    if (history_ == expected_for_ && ahead_covers(account_)) {
        // The run reaches its dates in order: the cursor moves to this one.
        std::string account_date = account_ + date_;
        // The cursor stays within this account and the window. If it doesn't land on the date
        // asked for, the date is read from the file below.
        while (cursor_ + 1 < ahead_to_ && expected_[cursor_] < account_date &&
               expected_[cursor_ + 1].compare(0, kAccountLength, account_) == 0)
            ++cursor_;
        if (expected_[cursor_] == account_date) {
            for (auto key = std::lower_bound(ahead_keys_.begin(), ahead_keys_.end(), low);
                 key != ahead_keys_.end() && *key <= high; ++key)
                note(*key);
            return FileStatus::ok();
        }
    }
    return history_->each_key_between(low, high, note);
}

FileStatus TakenSequences::take(std::string_view date, char type,
                                std::optional<std::string>& sequence) {
    sequence.reset();
    if (date != date_) {
        FileStatus st = load_date(date);
        if (!st.success()) {
            // load_date has already set date_, so it is cleared to make the next call read the
            // date again instead of trusting a partial list.
            date_.clear();
            return st;
        }
    }
    std::bitset<100>& taken = of_type(type);
    // With 01 and 02 taken, i = 3 gives "03"; 00 is tried last, at i = 100. If nothing is free,
    // sequence stays empty and the status is still success.
    for (size_t i = 1; i <= 100; ++i) {
        size_t n = i % 100;  // "01".."99", then "00"
        if (taken.test(n)) continue;
        taken.set(n);
        sequence = two_digits(static_cast<int>(n));
        break;
    }
    return FileStatus::ok();
}

}  // namespace orv
