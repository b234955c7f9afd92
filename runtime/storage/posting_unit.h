// A posting run's unit of work on an engine: what the run does to the queue
// and the history files that is the engine's to do, so that the run has one
// path over any engine (posting/posting.h walks it state by state).
//
// The unit holds the queue for the run (the folder: the queue file's lock;
// a database: the run's one transaction and the posting lock), hands the
// run the queue's records, keeps what exactly-once needs beside each year's
// records (the folder: a note naming the queue they came from; a database
// needs none, its one transaction is the unit), commits the years, and puts
// back the queue's head in place of what the run took.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/base/file_status.h"
#include "runtime/storage/keyed_file.h"

namespace orv {

// The queue's records as a posting run takes them: read in queue order a
// piece at a time, records of the queue's length one after another.
class TakenQueue {
  public:
    virtual ~TakenQueue() = default;
    // Up to want bytes into into; got is 0 after the last record.
    virtual FileStatus read(char* into, size_t want, size_t& got) = 0;
    // After the last read: whether the queue was read as it is (the folder
    // reads it a second time, beside the run, for its identity).
    virtual FileStatus end() = 0;

    // Not 0: nothing can be read, the queue is damaged. Its size in bytes
    // is not a whole number of records (a file), or a record of this length
    // was met (a database's row).
    uint64_t damaged_size = 0;
    size_t damaged_length = 0;
};

class PostingUnit {
  public:
    virtual ~PostingUnit() = default;

    // The queued records, taken out of the queue in this unit: records
    // queued by walkouts after the take stay queued. Null on a failure.
    virtual std::unique_ptr<TakenQueue> take(FileStatus& status) = 0;
    // Whether the history's keys are best read ahead, many ranges in one
    // request (an engine across a network), rather than as the run needs
    // them.
    virtual bool reads_ahead() const = 0;

    // How many of the queue's leading records (by their place in it) an
    // earlier run stopped part-way already posted into the year's file, and
    // which of those it kept back in the queue instead (ascending): the
    // run passes over the others. The year's unit has begun.
    virtual size_t posted_before(KeyedFile& year, std::vector<uint64_t>& kept_back) = 0;
    // Puts beside the year's records, in its unit, what a rerun needs to
    // pass over them (the records of the queue kept back named by their
    // place); noted tells whether anything was written.
    virtual FileStatus note_year(KeyedFile& year, std::vector<uint64_t> kept_back, bool& noted) = 0;
    // Commits each year's unit, a status each in the years' order; durable
    // tells whether they are on disk now, ahead of the queue's replacement
    // (the folder), or only with finish (a database's one transaction).
    virtual std::vector<FileStatus> commit_years(const std::vector<KeyedFile*>& years,
                                                 bool& durable) = 0;
    // Puts these records back as the queue's head (the empty-queue record
    // and any kept back) in place of what was taken, and ends the unit.
    // history_kept tells, on a failure, whether the years' records stay
    // posted (and a rerun passes over them) or are undone with the unit.
    virtual FileStatus finish(const std::vector<std::string>& queue_head, bool& history_kept) = 0;
    // Undoes the whole unit: the queue and the history as they were.
    virtual void abandon() = 0;
};

}  // namespace orv
