#include "posting/taken_sequences.h"

#include "records/edits.h"
#include "records/layouts.h"

namespace orv {

FileStatus TakenSequences::start_account(KeyedFile* history, std::string_view account) {
    history_ = history;
    account_ = std::string(account);
    has_header_ = false;
    date_.clear();
    taken_.clear();
    if (!history_) return FileStatus::ok();
    FileStatus st = history_->key_on_file(history::header_key(account));
    has_header_ = st.success();
    return st.is("23") ? FileStatus::ok() : st;
}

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
    // Every key of the account and date, whatever type and sequence bytes
    // follow.
    std::string low = account_ + date_, high = low;
    low.resize(history::kKeyLength, '\0');
    high.resize(history::kKeyLength, '\xff');
    return history_->each_key_between(low, high, [&](std::string_view key) {
        std::string_view seq = history::entry_sequence.of(key);
        // A key whose sequence is not two digits cannot collide with one
        // the run writes, so it takes no number.
        if (seq.size() != 2 || !all_digits(seq)) return;
        of_type(key[12]).set(static_cast<size_t>((seq[0] - '0') * 10 + (seq[1] - '0')));
    });
}

FileStatus TakenSequences::take(std::string_view date, char type,
                                std::optional<std::string>& sequence) {
    sequence.reset();
    if (date != date_) {
        FileStatus st = load_date(date);
        if (!st.success()) {
            date_.clear();
            return st;
        }
    }
    std::bitset<100>& taken = of_type(type);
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
