// Generated data for the benchmarks, always from a fixed seed so that two
// runs measure the same work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/base/file_status.h"

namespace orv::bench {

// A queue of n transactions over 5,000 accounts and two years, as walkouts
// leave it: several charges per account and day, so that sequences above
// "01" occur.
std::string posting_queue(size_t n, uint32_t seed = 20261231);
// The seed of a night's queue posted after a first run of posting_queue.
constexpr uint32_t kNightSeed = 20270101;

// The floor a posting run is measured against: rows pre-sorted 60-byte
// records with 15-byte keys inserted into one SQLite table in one
// transaction, on the schema, syncs and cache of the suite's keyed files
// and SQLite's own page size unless page_size is given. With between, the
// table at db_path already holds that many of the floor's rows, and the
// rows go in between them, spread over the whole table (rows <= between).
struct PostingFloor {
    size_t rows = 0;
    size_t page_size = 0;
    size_t between = 0;
};
void sqlite_insert_floor(const PostingFloor& floor, const std::string& db_path);

// The page size of a SQLite file.
size_t page_size_of(const std::string& db_path);

// The nightly floors. A history file's records copied into a plain table
// at SQLite's own settings (4 KiB pages, its cache), as full as the file.
void copy_to_plain_table(const std::string& from, const std::string& to);
// The rows that after holds and before does not, in key order, each as
// the 15-byte key then the 60-byte record: what a posting run wrote.
std::string rows_added(const std::string& before, const std::string& after);
// Inserts such rows into the table of db in one transaction, at SQLite's
// own settings or at the suite's (syncs, cache, no memory count; the page
// size is the file's).
void insert_rows_floor(const std::string& db_path, const std::string& rows, bool suite_settings);

// Floors for orvfile: rows of the given record and key lengths inserted in
// key order, one table a file, one transaction a file; and a full read of
// such a file in key order.
struct FloorTable {
    size_t rows, record_length, key_length;
};
void sqlite_insert_floor(const std::vector<FloorTable>& tables, const std::string& folder);
void sqlite_read_floor(const std::string& db_path);

// A practice's patients as the CSV import-patients takes: chart 000123's
// family first, then charts from 100000 on, names shared across families.
std::string patients_csv(size_t n);
// History records in dump format, key order: account 000123 with entries
// entries in the year, then other accounts with about 10 entries each,
// headers and trailers included, lines in all.
std::string history_lines(size_t lines, const std::string& year, size_t entries_of_123);

// A file of the benchmark's own that could not be written ends the run:
// a figure measured after it would be of another input than it says.
void must(const FileStatus& st);

}  // namespace orv::bench
