// POSTING.LOG, the posting journal: one plain-text block appended per run,
// saying when and by whom the run was made, what the queue held, what went
// into each year's file and under which seal, what was kept back and why,
// and the control check that the queue equals what was posted plus what was
// kept back, by type, to the cent.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "records/type_totals.h"
#include "runtime/storage/file_names.h"

namespace orv {

struct JournalYear {
    std::string file;  // HISTRYyy.DAT
    TypeTotals posted;
    long batch = 0;  // the seal of what the run added; 0: nothing added
    std::string chain;
    long baseline_batch = 0;  // the first seal of a file made before seals
    std::string baseline_chain;
    size_t baseline_records = 0;
};

struct JournalKeptBack {
    std::string record;  // the queue record
    std::string why;
};

struct PostingJournal {
    std::string when;  // YYYY-MM-DD HH:MM:SS
    std::string user;
    std::string login;  // the database login on a database, else empty
    // Counted from ARTRANS.DAT itself, apart from the sort.
    size_t queue_records = 0;
    size_t queue_passed_over = 0;  // account or date 000000 / 999999
    TypeTotals queue;
    // Counted from what the sort gave back.
    size_t passed_over = 0;
    std::vector<JournalYear> years;
    TypeTotals earlier;  // posted by an earlier run stopped before the queue was emptied
    TypeTotals kept_back;
    std::vector<JournalKeptBack> kept_back_records;
    // Records passed over that looked like transactions (the empty-queue
    // record is not named): their money leaves with the emptied queue.
    std::vector<std::string> passed_over_records;
    std::string failure;  // the fatal report of a run that posted nothing
};

// Whether queue = posted + posted earlier + kept back, count and cents by
// type, and the records passed over agree; mismatch says where not.
bool control_check(const PostingJournal& j, std::string& mismatch);

// The run's block, ending with a blank line.
std::string journal_block(const PostingJournal& j);

// The seals a journal's blocks record: file, then batch, then the batch's
// chain (hash), in the order the lines came. A batch recorded twice with
// two different chains is kept as its first, and named in conflicts (one
// line each) as the sign of seals rewritten.
struct JournalSeals {
    std::map<std::string, std::map<long, std::string>> chains;
    std::vector<std::string> conflicts;
    // The newest batch recorded for file (0 and "" when none).
    long last_batch(const std::string& file, std::string& chain) const;
};
JournalSeals journal_seals(const std::string& text, const std::string& journal_name);

}  // namespace orv
