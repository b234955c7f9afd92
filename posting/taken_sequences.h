// The entry sequence numbers already taken by one account in one history
// file, read in a single pass over the account's keys. The posting run then
// finds the lowest free number of each record in memory instead of with a
// keyed read per number tried; the numbers it hands out are the same.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/keyed_file.h"

namespace orv {

class TakenSequences {
  public:
    // Reads the keys of the account in one pass. A failure is the caller's
    // to report.
    FileStatus load(IndexedFile& history, std::string_view account);
    // As for an account the file does not hold.
    void clear() {
        taken_.clear();
        has_header_ = false;
    }
    bool has_header() const { return has_header_; }
    // The lowest free number for the date and type, in the order "01" to
    // "99" then "00", marked as taken; none when all hundred are taken.
    std::optional<std::string> take(std::string_view date, char type);

  private:
    // By date and type, the seven bytes packed into one word.
    static uint64_t date_type_key(std::string_view date, char type);
    std::unordered_map<uint64_t, std::bitset<100>> taken_;
    bool has_header_ = false;
};

}  // namespace orv
