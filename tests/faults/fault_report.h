// What each fault test tried and found, kept for the reliability
// table (scripts/reliability-table prints it from these notes).
#pragma once

#include <cstddef>
#include <string>

#include "tests/support/fixture.h"

namespace orv::testing {

struct FaultOutcome {
    std::string fault;   // what was done to the programs
    size_t tries = 0;    // how many times
    size_t lost = 0;     // transactions that should be in history and are not
    size_t doubled = 0;  // transactions in history more often than queued
    std::string result;  // what the programs did, in a few words
};

// Writes the outcome as one line under fault-results/ in the working
// directory, one file a fault, so tests running side by side do not clash.
void note_fault_outcome(const FaultOutcome& outcome);

// The fault as the table names it on the engine: the folder's as it is,
// a database's marked as such.
std::string fault_on(EngineKind kind, const std::string& fault);

// Larger counts under `make soak` (ORV_SOAK=1).
bool soak();

}  // namespace orv::testing
