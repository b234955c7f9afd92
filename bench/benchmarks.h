// The benchmark sections of `make bench` and what they share.
#pragma once

#include <string>
#include <vector>

#include "bench/child_process.h"
#include "bench/table.h"
#include "tests/support/scratch_server.h"

namespace orv::bench {

struct BenchEnv {
    std::string bin_dir;  // where the suite's programs were built
    std::string scratch;  // where the benchmark's folders are made
    std::string bin(const std::string& program) const { return bin_dir + "/" + program; }
};

// A folder of its own for one measured run, removed afterwards.
class ScratchDir {
  public:
    explicit ScratchDir(const BenchEnv& env);
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// With keep_history, the history files of the first run (or, without the
// floor, of the last run into empty files) are moved there for the nights.
// Runs argv in folder as a process of its own and adds its time and peak
// memory to row; a failed run ends the benchmark with its standard error.
void measure(Row& row, const std::vector<std::string>& argv, const std::string& folder);
// m itself when its run succeeded; else ends the benchmark with what the
// run said on its standard error (in folder), naming what it was.
Measured must(const Measured& m, const std::string& folder, const std::string& what);

void bench_posting(const BenchEnv& env, size_t transactions, int runs, bool with_floor,
                   const std::string& keep_history = "");
// A night's queue of transactions into the history files of a first run of
// first_transactions kept in first_run.
void bench_nightly(const BenchEnv& env, const std::string& first_run, size_t first_transactions,
                   size_t transactions, int runs);
// Leaves in practice a practice of the given patients and history records.
void bench_orvfile(const BenchEnv& env, size_t patients, size_t history_records,
                   const std::string& practice, int runs);
// The aging report and the statement run over the history files of a
// first posting run of entries kept in first_run, beside the floor of
// dumping every year's file.
void bench_accounts(const BenchEnv& env, const std::string& first_run, size_t entries, int runs);
// The programs on the virtual terminal over that practice; with database
// set, over the same practice in that database.
void bench_interactive(const std::string& practice, size_t patients, int runs,
                       const std::string& database = "");

// A private PostgreSQL server on a Unix socket for the database rows.
using DatabaseServer = testing::ScratchServer;
void bench_posting_database(const BenchEnv& env, const DatabaseServer& server, size_t n, int runs);
// A night of n posted into a database whose year files hold a first run of
// first_n, as a practice server posts every evening.
void bench_nightly_database(const BenchEnv& env, const DatabaseServer& server, size_t first_n,
                            size_t n, int runs);
// orvfile copy-practice of a first run's history of entries into the
// server and back out to a folder, beside pg_dump and pg_restore of the
// same tables.
void bench_copy_practice(const BenchEnv& env, const DatabaseServer& server,
                         const std::string& first_run, size_t entries, int runs);
// The practice folder copied into the server; its ORVANTIC_DATABASE.
std::string copy_to_database(const DatabaseServer& server, const std::string& practice);

// A size in a row's title: "1M", or the number itself where it is no whole
// million ("100000").
inline std::string millions(size_t n) {
    return n % 1'000'000 == 0 ? std::to_string(n / 1'000'000) + "M" : std::to_string(n);
}

}  // namespace orv::bench
