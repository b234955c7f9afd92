// The walkout's failure report: what went wrong on LPT1 or ARTRANS.DAT and,
// above all, what the clerk must do now. A statement that did not print
// and transactions that were queued anyway must not lead to the visit
// being entered again (billed twice); transactions that were not queued
// must lead to it.
#include "runtime/storage/file_names.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

constexpr const char* kQueued =
    "THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER THIS WALKOUT AGAIN.";
constexpr const char* kNotQueued =
    "THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE WALKOUT AGAIN.";
// The answer to the queue's write was lost and the server could not be
// asked again: the day sheet lists what the queue holds, to a login that
// may read the queue (the office's, not the front desk's).
constexpr const char* kMaybeQueued =
    "THE VISIT'S TRANSACTIONS MAY OR MAY NOT BE QUEUED: BEFORE ENTERING THIS WALKOUT AGAIN, "
    "ASK THE OFFICE WHETHER THE DAY'S QUEUE HOLDS THEM (orvfile daysheet).";

std::string file_error_part(const FileStatus& st) {
    return " (FILE ERROR ON ARTRANS.DAT, STATUS " + st.code() +
           (st.reason().empty() ? "" : ": " + st.reason()) + ")";
}

std::string queue_part(const QueueOutcome& q) {
    switch (q.kind) {
        case QueueOutcome::Kind::PostingOff:
            return "POSTING IS OFF: NOTHING WAS QUEUED.";
        case QueueOutcome::Kind::NoCharges:
            return "FINISHED WITHOUT CHARGES: NOTHING WAS QUEUED.";
        case QueueOutcome::Kind::Queued:
            return kQueued;
        case QueueOutcome::Kind::NotQueued:
            return kNotQueued + file_error_part(q.status);
        case QueueOutcome::Kind::MaybeQueued:
            return kMaybeQueued + file_error_part(q.status);
    }
    return "";
}

}  // namespace

void report_walkout_outcome(Runtime& rt, const FileStatus& printed, const QueueOutcome& queued) {
    // The printer's statuses are the print file's, where only 3x to 9x are
    // failures; the queue's outcome is reported on any status but success.
    if (printed.error()) {
        rt.report_file_error("LPT1 (" + rt.printer.describe_target() + ")", printed,
                             "THE STATEMENT WAS NOT PRINTED. " + queue_part(queued));
        return;
    }
    if (queued.status.success()) return;
    std::string told = queued.kind == QueueOutcome::Kind::Queued
                           ? std::string("THE STATEMENT WAS PRINTED. ") + kQueued
                       : queued.kind == QueueOutcome::Kind::MaybeQueued
                           ? std::string("THE STATEMENT WAS PRINTED. ") + kMaybeQueued
                           : std::string("THE STATEMENT WAS PRINTED, BUT ") + kNotQueued;
    rt.report_file_error(kQueueName, queued.status, told);
}

}  // namespace orv
