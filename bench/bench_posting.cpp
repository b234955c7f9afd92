// Posting runs of the real KLV03014, without a terminal as a nightly job
// runs it, into empty history files and into the files the first run made,
// beside the floor of plain SQLite inserts of as many records.
#include <cstdio>
#include <filesystem>
#include <set>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/peer_copies.h"
#include "bench/workload.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

void copy_history(const std::string& from, const std::string& to) {
    for (const auto& e : fs::directory_iterator(from))
        if (e.path().filename().string().rfind("HISTRY", 0) == 0)
            fs::copy_file(e.path(), to / e.path().filename());
}

}  // namespace

void bench_posting(const BenchEnv& env, size_t n, int runs, bool with_floor,
                   const std::string& keep_history) {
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
        must(io::replace_file(queue, bytes));
    }
    // The runs take turns (the floors, empty, filled) so that a shared
    // machine's drift falls on all of them alike.
    auto floor_argv = [&](size_t rows, size_t page_size, size_t between = 0) {
        std::vector<std::string> argv{env.bin("orv_bench"), "--floor", std::to_string(rows),
                                      "floor.db", std::to_string(page_size)};
        if (between) argv.push_back(std::to_string(between));
        return argv;
    };
    constexpr size_t kSqliteDefault = 0;
    // The same work as each run on the pages of the suite's history files:
    // every row the empty run writes, headers and trailers too; and the
    // filled run's rows into a table that holds as many as the first run's
    // files, in between its rows.
    Row floor{"floor: sorted inserts, one SQLite txn", n};
    Row floor_written{"floor: its rows, the suite's pages; ratio: run", rows_written};
    Row floor_again{"floor: into the first run's rows; ratio: run", n};
    Row empty{"posting into empty history files", n};
    Row filled{"posting into the files of the first run", n};
    std::vector<Peer> peers = built_peers(env);
    std::vector<Row> peer_rows;
    for (const Peer& peer : peers) peer_rows.emplace_back(peer.name, n);
    ScratchDir first(env), first_floor(env);
    size_t suite_pages = 0;
    if (with_floor) {
        // First runs, not counted: they warm the caches and make the files
        // the filled runs start from.
        Row warm_up{"", n};
        fs::copy_file(queue, first.file("ARTRANS.DAT"));
        measure(warm_up, {env.bin("KLV03014")}, first.path());
        for (const auto& e : fs::directory_iterator(first.path()))
            if (e.path().filename().string().rfind("HISTRY", 0) == 0)
                suite_pages = page_size_of(e.path().string());
        measure(warm_up, floor_argv(rows_written, suite_pages), first_floor.path());
    }
    // The history files and the posting journal: a practice's folder holds
    // both after its first run.
    auto keep = [&](const std::string& folder) {
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().rfind("HISTRY", 0) == 0 ||
                e.path().filename() == "POSTING.LOG")
                fs::rename(e.path(), keep_history / e.path().filename());
    };
    for (int i = 0; i < runs; ++i) {
        if (with_floor) {
            ScratchDir a(env), b(env), c(env);
            measure(floor, floor_argv(n, kSqliteDefault), a.path());
            measure(floor_written, floor_argv(rows_written, suite_pages), b.path());
            fs::copy_file(first_floor.file("floor.db"), c.file("floor.db"));
            measure(floor_again, floor_argv(n, suite_pages, rows_written), c.path());
        }
        ScratchDir dir(env);
        fs::copy_file(queue, dir.file("ARTRANS.DAT"));
        measure(empty, {env.bin("KLV03014")}, dir.path());
        if (!with_floor && !keep_history.empty() && i + 1 == runs) keep(dir.path());
        if (with_floor) {
            for (size_t p = 0; p < peers.size(); ++p) {
                ScratchDir d(env);
                fs::copy_file(queue, d.file("ARTRANS.DAT"));
                measure(peer_rows[p], {peers[p].program}, d.path());
            }
            ScratchDir again(env);
            copy_history(first.path(), again.path());
            fs::copy_file(queue, again.file("ARTRANS.DAT"));
            measure(filled, {env.bin("KLV03014")}, again.path());
        }
    }
    if (with_floor && !keep_history.empty()) keep(first.path());
    if (with_floor) {
        empty.ratio = paired_ratio(empty, floor);
        filled.ratio = paired_ratio(filled, floor);
        floor_written.ratio = paired_ratio(empty, floor_written);
        floor_again.ratio = paired_ratio(filled, floor_again);
        print_row(floor);
        print_row(floor_written);
        print_row(floor_again);
    }
    if (with_floor)
        for (Row& peer : peer_rows) {
            peer.ratio = paired_ratio(empty, peer);
            print_row(peer);
        }
    print_row(empty);
    if (with_floor) print_row(filled);
}

}  // namespace orv::bench
