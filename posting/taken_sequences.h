// The entry sequence numbers already taken in one history file, read from
// the only keys that can compete for them. The account's header is one
// keyed read; the numbers of a date are one range read over the account's
// keys of that date (every type at once), made when the run reaches the
// date. So finding a free number costs the same however many entries the
// account or the file already holds, and the numbers handed out are the
// ones a keyed read per candidate finds.
#pragma once

#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/storage/keyed_file.h"

namespace orv {

class TakenSequences {
  public:
    // read_ahead_dates: how many expected dates one read ahead covers.
    explicit TakenSequences(size_t read_ahead_dates = 4096) : read_ahead_dates_(read_ahead_dates) {}

    // Starts on an account: reads whether its header is on file. Without
    // a file (one that held nothing when the run began) nothing is
    // read and every number is free. A failure is the caller's to report.
    FileStatus start_account(KeyedFile* history, std::string_view account);
    bool has_header() const { return has_header_; }
    // The lowest free number for the account's date and type, in the order
    // "01" to "99" then "00", marked as taken; none when all hundred are
    // taken. The first call for a date reads that date's keys.
    FileStatus take(std::string_view date, char type, std::optional<std::string>& sequence);

    // The accounts and dates the run will reach in the file, in the order
    // it reaches them (12 bytes each: account, then date). Their headers
    // and keys are then read a few thousand accounts at a time, ahead of
    // the run, rather than one account and one date at a time: the same
    // numbers, in far fewer reads where each read crosses a network.
    void expect(const KeyedFile* history, std::vector<std::string> account_dates);

  private:
    FileStatus load_date(std::string_view date);
    // Reads the keys of the expected accounts from the one at cursor_ on,
    // whole accounts, a few thousand dates.
    FileStatus read_ahead();
    bool ahead_covers(std::string_view account) const;
    std::bitset<100>& of_type(char type);

    KeyedFile* history_ = nullptr;
    std::string account_;
    bool has_header_ = false;
    std::string date_;  // whose numbers taken_ holds
    // The hundred numbers of each type met on the date: rarely more than
    // three types, so a short list looked through beats any map.
    struct TypeNumbers {
        char type;
        std::bitset<100> taken;
    };
    std::vector<TypeNumbers> taken_;

    size_t read_ahead_dates_;
    const KeyedFile* expected_for_ = nullptr;
    std::vector<std::string> expected_;
    size_t cursor_ = 0;                     // the expected date the run is at
    size_t ahead_from_ = 0, ahead_to_ = 0;  // the expected dates read ahead
    std::vector<std::string> ahead_keys_;   // their keys and headers, in order
};

}  // namespace orv
