// Records put aside on disk while the history is read, and read back an
// account at a time: the statement run keeps the period's entries of every
// account here rather than in memory, so a run over any length of history
// holds no more than one account's entries.
//
// The work file is made as the sort's is: under a unique name of its own,
// exclusively, and removed from the folder at once, so no one else sees it
// and a run that dies leaves none behind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/base/file_status.h"

namespace orv::accounts {

class EntrySpool {
  public:
    // Records that follow each other in the work file.
    struct Run {
        uint64_t first = 0;
        uint64_t count = 0;
    };
    using Runs = std::vector<Run>;

    // prefix: the work file's name before its unique ending.
    explicit EntrySpool(std::string prefix) : prefix_(std::move(prefix)) {}
    ~EntrySpool();
    EntrySpool(const EntrySpool&) = delete;
    EntrySpool& operator=(const EntrySpool&) = delete;

    // Puts a record (at most kLongest bytes) aside; runs gets it at the end
    // of its last run when that run ends where this record goes.
    FileStatus add(std::string_view record, Runs& runs);
    // The records of these runs, in order, into records (views into
    // the spool's own buffer, good until the next read).
    FileStatus read(const Runs& runs, std::vector<std::string_view>& records);

    static constexpr size_t kLongest = 60;

  private:
    FileStatus flush();

    static constexpr size_t kSlot = kLongest + 1;  // a length byte, then the record
    std::string prefix_;
    std::string path_;  // the name it was made under, for reports
    int fd_ = -1;
    uint64_t written_ = 0;  // records in the file
    std::string pending_;   // records added and not written yet
    std::string read_buffer_;
};

}  // namespace orv::accounts
