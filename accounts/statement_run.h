// The monthly statement run: one statement per account holder who owes at
// least the minimum, each recorded in STATMENT.DAT so that the next
// statement's balance forward starts where this one ended, recently billed
// accounts can be passed over, and a run that stopped part-way is run
// again without billing anyone twice.
//
// The run reads every year's history file and the queue once each, one
// after another, keeping for each account only its sums and putting the
// entries of its period aside in a work file; then it makes the
// statements account by account, each from its own entries read back.
// So memory holds the accounts, never the entries, and nothing is read
// while the statements go to the printer.
//
// Recording, for statements that go to the printer: before a batch of
// statements is printed, a "begun" record for each is committed; once
// each is delivered, a "delivered" record. A rerun passes over the
// delivered ones. One begun and not delivered was being printed when the
// run stopped: when its kept copy exists it may have reached the printer,
// so it is not printed again but named, with the way to reprint it; when
// none exists it never reached the printer and is printed now.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "accounts/ledger.h"
#include "accounts/pages.h"
#include "runtime/base/clock.h"
#include "runtime/printer/print_device.h"

namespace orv::accounts {

struct StatementOptions {
    std::string date;           // YYMMDD, the date the statements bear
    std::string from;           // YYMMDD or "": the period's first day for every account
    int64_t minimum = 1;        // cents: the least balance billed
    int not_billed_since = -1;  // days; -1: bill whenever the balance says so
    std::string chart;          // "": every account; else only this one
    bool print = false;         // to the printer, each statement a document of its own
    std::string pdf;            // "" or a PDF file for all of the run's statements
    // Where a preview's statements go as each is made (a long run's text
    // is not held); unset: into the preview string.
    std::function<void(const std::string& text)> preview_sink;
    // The run's work file: a unique name from this prefix, removed from
    // the folder as soon as it is made.
    std::string work_path = "STATMENT.TMP";
};

// Why an account was passed over, in the summary's order.
enum Skip { kBelowMinimum, kAlreadyBilled, kBilledRecently, kNotOnFile, kMayHavePrinted, kSkips };

struct StatementSummary {
    size_t made = 0;
    int64_t billed = 0;  // the sum of the amounts asked
    std::array<size_t, kSkips> skipped{};
    std::vector<std::string> named;     // accounts passed over that need a look, and why
    std::vector<std::string> warnings;  // entries left out, procedures not on file
    size_t entries = 0;
};

// The steps a test stops a run at (the process killed there): before the
// begun records of a batch, after them, after each statement's delivery,
// after the delivered records.
using StatementStepHook = std::function<void(const char* step, const std::string& account)>;
void set_statement_step_hook(StatementStepHook hook);

// Progress of a run: the account being billed and how many were made.
using StatementProgress = std::function<void(const std::string& account, size_t made)>;

// Runs the statements. Without print and pdf they are written to preview
// (the same pages as text) and nothing is recorded. error says why the run
// stopped; what it made before that is recorded.
bool run_statements(Engine& engine, const StatementOptions& options, Clock& clock,
                    PrintDevice* printer, std::string* preview, StatementSummary& summary,
                    std::string& error, const Progress& reading = nullptr,
                    const StatementProgress& billing = nullptr);

// The summary as lines for a person: made, billed, and each reason for
// passing over with its count.
std::vector<std::string> summary_lines(const StatementSummary& s, const StatementOptions& o);

}  // namespace orv::accounts
