// Generated data for the benchmarks, always from a fixed seed so that two
// runs measure the same work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace orv::bench {

// A queue of n transactions over 5,000 accounts and two years, as walkouts
// leave it: several charges per account and day, so that sequences above
// "01" occur.
std::string posting_queue(size_t n, uint32_t seed = 20261231);

// The floor a posting run is measured against: n pre-sorted 60-byte records
// with 15-byte keys inserted into one SQLite table in one transaction, on
// the same schema and settings as the suite's keyed files.
void sqlite_insert_floor(size_t n, const std::string& db_path);

}  // namespace orv::bench
