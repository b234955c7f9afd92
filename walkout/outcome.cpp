// The walkout's failure report: what went wrong on LPT1 or ARTRANS.DAT and,
// above all, what the clerk must do now. A statement that did not print
// and transactions that were queued anyway must not lead to the visit
// being entered again (billed twice); transactions that were not queued
// must lead to it.
#include "walkout/walkout.h"

namespace orv {
namespace {

constexpr const char* kQueued =
    "THE VISIT'S TRANSACTIONS ARE QUEUED: DO NOT ENTER THIS WALKOUT AGAIN.";
constexpr const char* kNotQueued =
    "THE VISIT'S TRANSACTIONS WERE NOT QUEUED: ENTER THE WALKOUT AGAIN.";

std::string queue_part(const QueueOutcome& q) {
    switch (q.kind) {
        case QueueOutcome::Kind::PostingOff:
            return "POSTING IS OFF: NOTHING WAS QUEUED.";
        case QueueOutcome::Kind::NoCharges:
            return "FINISHED WITHOUT CHARGES: NOTHING WAS QUEUED.";
        case QueueOutcome::Kind::Queued:
            return kQueued;
        case QueueOutcome::Kind::NotQueued:
            return std::string(kNotQueued) + " (FILE ERROR ON ARTRANS.DAT, STATUS " +
                   q.status.code() + (q.status.reason().empty() ? "" : ": " + q.status.reason()) +
                   ")";
    }
    return "";
}

}  // namespace

void report_walkout_outcome(Runtime& rt, const FileStatus& printed, const QueueOutcome& queued) {
    if (printed.error()) {
        rt.report_file_error("LPT1 (" + rt.printer.describe_target() + ")", printed,
                             "THE STATEMENT WAS NOT PRINTED. " + queue_part(queued));
        return;
    }
    if (!queued.status.error()) return;
    rt.report_file_error("ARTRANS.DAT", queued.status,
                         queued.kind == QueueOutcome::Kind::Queued
                             ? std::string("THE STATEMENT WAS PRINTED. ") + kQueued
                             : std::string("THE STATEMENT WAS PRINTED, BUT ") + kNotQueued);
}

}  // namespace orv
