// KLV03016, the walkout statement: the operator locates the patient, keys
// the visit's charges, payments and adjustments (at most 40 lines) and
// finishes with F4 (with charges) or F5 (no charges). The statement is
// printed, then, after F4 and with posting switched on, the transactions
// are queued in ARTRANS.DAT.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "runtime/runtime.h"

namespace orv {

int run_walkout(Runtime& rt);

// One walkout's table, as the statement and the transactions read it.
struct WalkoutTable {
    static constexpr int kMaxLines = 40;
    // 55 characters a line: date 0-7, description 15-39, amount 45-54.
    std::array<std::string, kMaxLines> lines;
    // 19 characters an entry: date 0-5, amount 6-12, procedure 13-17, kind 18.
    std::array<std::string, kMaxLines> entries;
    int count = 0;
    int64_t total = 0;  // 8 digits, signed

    void reset();
    static std::string empty_line() { return std::string(55, ' '); }
    static std::string empty_entry() {
        return "000000"
               "0000000"
               "      ";
    }
};

struct PracticeRecords {
    std::array<std::string, 3> records{std::string(120, ' '), std::string(120, ' '),
                                       std::string(120, ' ')};
    bool posting_on() const;
};

// The statement on LPT1 (after the printer check found it ready). Returns
// the first failure of the print file, which the walkout reports once the
// transactions are done, so that the report can say whether they were
// queued.
FileStatus print_walkout_statement(Runtime& rt, const PracticeRecords& practice,
                                   const std::string& master, const WalkoutTable& table);

// What became of the visit's transactions.
struct QueueOutcome {
    // MaybeQueued: the queue's answer was lost and could not be asked for
    // again; the clerk looks at the day's queue before entering the visit
    // again.
    enum class Kind {
        PostingOff,
        NoCharges,
        Queued,
        NotQueued,
        MaybeQueued
    } kind = Kind::PostingOff;
    FileStatus status;  // a failure on ARTRANS.DAT, also when the records are queued
};
// Line 23 while the queue is held by a posting run or a backup.
inline constexpr const char* kQueueBusyMessage = "WAITING FOR THE POSTING RUN OR BACKUP TO FINISH";
// The queued transactions of the patient whose master record is given,
// billed to the account holder's chart account; with_charges: finished
// with F4.
QueueOutcome create_posting_transactions(Runtime& rt, const PracticeRecords& practice,
                                         const std::string& master, const std::string& account,
                                         const WalkoutTable& table, bool with_charges);
// One report of the failures of the walkout's finish, saying whether the
// statement was printed and whether the transactions are in the queue, so
// that nobody enters the visit twice. Nothing when all went well.
void report_walkout_outcome(Runtime& rt, const FileStatus& printed, const QueueOutcome& queued);
// The 30-character name of the walkout screen: "SMITH, JOHN Q.".
std::string patient_name_line(const std::string& master);

}  // namespace orv
