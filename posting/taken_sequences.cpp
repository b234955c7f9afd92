#include "posting/taken_sequences.h"

#include "records/edits.h"
#include "records/layouts.h"

namespace orv {

FileStatus TakenSequences::load(IndexedFile& history, std::string_view account) {
    clear();
    if (!history.store()) return FileStatus::read_not_open("history file not open");
    std::string header = history::header_key(account);
    // Every key that starts with the account, whatever bytes follow.
    std::string low(account), high(account);
    low.resize(history::kKeyLength, '\0');
    high.resize(history::kKeyLength, '\xff');
    return history.store()->each_key_between(low, high, [&](std::string_view key) {
        if (key == header) {
            has_header_ = true;
            return;
        }
        std::string_view seq = history::entry_sequence.of(key);
        // A key whose sequence is not two digits cannot collide with one
        // the run writes, so it takes no number.
        if (seq.size() != 2 || !all_digits(seq)) return;
        taken_[date_type_key(history::transaction_date.of(key), key[12])].set(
            static_cast<size_t>((seq[0] - '0') * 10 + (seq[1] - '0')));
    });
}

uint64_t TakenSequences::date_type_key(std::string_view date, char type) {
    uint64_t k = 0;
    for (char c : date) k = k << 8 | static_cast<unsigned char>(c);
    return k << 8 | static_cast<unsigned char>(type);
}

std::optional<std::string> TakenSequences::take(std::string_view date, char type) {
    std::bitset<100>& taken = taken_[date_type_key(date, type)];
    for (size_t i = 1; i <= 100; ++i) {
        size_t n = i % 100;  // "01".."99", then "00"
        if (taken.test(n)) continue;
        taken.set(n);
        return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
    }
    return std::nullopt;
}

}  // namespace orv
