// KLV03014, the posting run: sorts the queued transactions by year,
// account and date, files each into the history file of its year under the
// lowest free sequence number, then empties the queue.
//
// One path over any engine: what differs between a folder and a database
// is the engine's posting unit (runtime/storage/posting_unit.h), and the
// run moves through the states of posting_state.h, each move checked.
//
// Exactly once. The unit holds the queue from before the run takes it until
// the queue is replaced. Each year's file takes all of the run's records in
// one unit of work, beside its seal and what the posting unit keeps there
// for a rerun. A fatal report rolls every uncommitted unit back, so the
// history files stay as they were and the queue is left byte for byte.
//
// Accounting. The queue is counted and summed by type from its bytes on
// their way into the sort; what the sort gives back is counted as posted,
// posted by an earlier run, kept back or passed over. Before anything
// commits the two must agree to the cent (the control check), or the run
// ends in a report and posts nothing. Each year's file gets a sealed batch
// of what the run added (posting/history_seal.h) in the same unit of work as
// the records, and every run, however it ends, appends its block to the
// posting journal.
//
// The states, what is on disk after each, and where a rerun starts:
//   locked     the unit holds the queue (the folder: the queue file's lock,
//              an interrupted append cut back; a database: the run's one
//              transaction, behind the posting lock). Nothing changed.
//   sorted     the queue taken and counted, the sort's work file (if any) on
//              the workstation; nothing changed.    rerun: from the start
//   posting    each year's unit holds the run's records (a new year's file
//              out of sight); nothing visible yet.  rerun: from the start
//   noted      each unit also holds its seal and, on the folder, a note
//              naming the queue (identity, count, hash, the records kept
//              back).                               rerun: from the start
//   committed  the folder: every year's unit synced to disk with its note,
//              the queue as before; a rerun posts again, passing over the
//              records each year's note names as posted. A database: the
//              years are inside the one transaction, nothing is visible.
//   emptied    the queue replaced by the empty-queue record and the records
//              kept back (the folder: a new file, synced, renamed, the
//              folder synced; its notes cleared where the file system keeps
//              no birth time); a database: the one transaction committed,
//              with the queue's head under the numbers taken. Done; a rerun
//              takes the new queue.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "posting/journal.h"
#include "runtime/runtime.h"

namespace orv {

struct PostingSummary {
    size_t read = 0;
    size_t posted = 0;
    size_t passed_over = 0;     // account or date 000000 / 999999
    size_t already_posted = 0;  // by an earlier run stopped before the queue was emptied
    size_t left_queued = 0;     // no free sequence number left
    size_t reported = 0;        // failures reported on the way (the queue not emptied)
    std::vector<std::string> files_written;
    PostingJournal journal;     // the block appended to the posting journal
    bool journal_kept = false;  // the block reached the journal
};

int run_posting(Runtime& rt);

// The instants of a run a stop could fall between, in the order a run
// passes them (see the states above).
enum class PostingStep {
    RecordPosted,       // one more record written into its year's unit (posting)
    YearNoted,          // one year's unit holds its note (noted; folder only)
    YearsCommitted,     // every year's unit on disk, the queue as before (committed; folder only)
    QueueToBeReplaced,  // about to replace the queue (folder) or commit the one
                        // transaction that empties it (database)
};
const char* posting_step_name(PostingStep step);

// A test hook called at each of those instants.
void set_posting_checkpoint(std::function<void(PostingStep)> hook);
// A test hook on each record the sort gives back: it may change the record,
// or return false to lose it, as a faulty sort would.
void set_sorted_record_fault(std::function<bool(std::string& record)> fault);
// How the lowest free sequence number is found: from the keys of the
// account and date read once, or by reading each candidate key as the
// plain algorithm does. Both give the same files; the second is kept to
// prove it.
enum class PostingMethod { TakenFromAccountKeys, ReadEachSequence };

// The run without screens or the chain to the main menu; the summary tells
// what happened. Returns false when the run ended in a fatal report.
bool post_queue(Runtime& rt, PostingSummary& summary,
                PostingMethod method = PostingMethod::TakenFromAccountKeys);

}  // namespace orv
