// Posting runs of the real KLV03014, without a terminal as a nightly job
// runs it, into empty history files and into the files the first run made,
// beside the floor of plain SQLite inserts of as many records.
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/workload.h"
#include "runtime/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

Measured post(const BenchEnv& env, const std::string& folder) {
    Measured m = run_measured({env.bin("KLV03014")}, folder);
    if (m.exit_code != 0) {
        std::string err;
        io::read_file(folder + "/bench.err", err);
        throw std::runtime_error("KLV03014 failed in the benchmark: " + err);
    }
    return m;
}

void copy_history(const std::string& from, const std::string& to) {
    for (const auto& e : fs::directory_iterator(from))
        if (e.path().filename().string().rfind("HISTRY", 0) == 0)
            fs::copy_file(e.path(), to / e.path().filename());
}

}  // namespace

void bench_posting(const BenchEnv& env, size_t n, int runs, bool with_floor) {
    // The queue waits in a file rather than in this process's memory: a
    // child's peak memory counts what it inherits until it execs.
    ScratchDir source(env);
    std::string queue = source.file("ARTRANS.DAT");
    size_t rows_written = n;  // with the header and trailer of each account new to a year
    {
        std::string bytes = posting_queue(n);
        std::set<std::string> account_years;
        for (size_t at = 0; at < bytes.size(); at += 33)
            account_years.insert(bytes.substr(at + 6, 2) + bytes.substr(at, 6));
        rows_written += 2 * account_years.size();
        io::replace_file(queue, bytes);
    }
    auto floor_of = [&](const char* name, size_t rows) {
        Row row{name, rows};
        for (int i = 0; with_floor && i < runs; ++i) {
            ScratchDir dir(env);
            Measured m = run_measured(
                {env.bin("orv_bench"), "--floor", std::to_string(rows), "floor.db"}, dir.path());
            if (m.exit_code != 0) throw std::runtime_error("the floor run failed");
            row.seconds.push_back(m.seconds);
            row.peak_kib = std::max(row.peak_kib, m.peak_kib);
        }
        return row;
    };
    Row floor = floor_of("floor: sorted inserts, one SQLite txn", n);
    // The same floor for every row the run writes, headers and trailers too.
    Row floor_all = floor_of("floor: the rows the run writes; ratio: run", rows_written);
    Row empty{"posting into empty history files", n};
    Row filled{"posting into the files of the first run", n};
    ScratchDir first(env);
    for (int i = 0; i < runs; ++i) {
        ScratchDir dir(env);
        fs::copy_file(queue, dir.file("ARTRANS.DAT"));
        Measured m = post(env, dir.path());
        empty.seconds.push_back(m.seconds);
        empty.peak_kib = std::max(empty.peak_kib, m.peak_kib);
        if (i == 0) copy_history(dir.path(), first.path());
    }
    for (int i = 0; i < runs && with_floor; ++i) {
        ScratchDir dir(env);
        copy_history(first.path(), dir.path());
        fs::copy_file(queue, dir.file("ARTRANS.DAT"));
        Measured m = post(env, dir.path());
        filled.seconds.push_back(m.seconds);
        filled.peak_kib = std::max(filled.peak_kib, m.peak_kib);
    }
    if (with_floor) {
        empty.ratio = empty.median() / floor.median();
        filled.ratio = filled.median() / floor.median();
        floor_all.ratio = empty.median() / floor_all.median();
        print_row(floor);
        print_row(floor_all);
    }
    print_row(empty);
    if (with_floor) print_row(filled);
}

}  // namespace orv::bench
