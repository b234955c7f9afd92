// The night a practice runs: a day's queue posted into a year's history
// that already holds the entries of a first run, beside two floors of
// plain SQLite inserting the very rows the run wrote into tables as full:
// one at SQLite's own settings (4 KiB pages, its cache), one at the
// suite's (the history file itself: its pages, syncs and cache).
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/peer_copies.h"
#include "bench/workload.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

namespace fs = std::filesystem;

namespace {

// Another day than the first run's: the same accounts and years, other
// transactions.

// A copy that is on the disk before the measured run starts, so that the
// run's own syncs do not pay for writing it back.
void copy_synced(const std::string& from, const std::string& to) {
    fs::copy_file(from, to);
    int fd = ::open(to.c_str(), O_RDONLY);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + to);
    ::close(fd);
}

// The first run's posting journal, which a night appends to, as a
// practice's does.
void copy_journal(const std::string& first_run, const std::string& to) {
    if (fs::exists(first_run + "/POSTING.LOG"))
        copy_synced(first_run + "/POSTING.LOG", to + "/POSTING.LOG");
}

}  // namespace

void bench_nightly(const BenchEnv& env, const std::string& first_run, size_t first_n, size_t n,
                   int runs) {
    ScratchDir work(env);
    std::vector<std::string> files = history_files(first_run);
    std::string queue = work.file("ARTRANS.DAT");
    must(io::replace_file(queue, posting_queue(n, kNightSeed)));
    // A first night, not counted: it warms the caches and tells which rows
    // a night writes, which the floors then insert.
    size_t rows = 0;
    {
        ScratchDir night(env);
        for (const std::string& f : files) copy_synced(first_run + "/" + f, night.file(f));
        fs::copy_file(queue, night.file("ARTRANS.DAT"));
        copy_journal(first_run, night.path());
        Row warm_up{"", n};
        measure(warm_up, {env.bin("KLV03014")}, night.path());
        for (const std::string& f : files) {
            std::string added = rows_added(first_run + "/" + f, night.file(f));
            rows += added.size() / 75;
            must(io::replace_file(work.file(f + ".rows"), added));
            copy_to_plain_table(first_run + "/" + f, work.file(f + ".plain"));
        }
    }
    auto floor_argv = [&](const std::string& settings, const std::string& folder) {
        std::vector<std::string> argv{env.bin("orv_bench"), "--insert-rows", settings};
        for (const std::string& f : files) {
            argv.push_back(folder + "/" + f);
            argv.push_back(work.file(f + ".rows"));
        }
        return argv;
    };
    // Each peer's own copy of the first run's files, made once; the COBOL
    // peer's are indexed files of its own, loaded from the first run's.
    std::vector<Peer> peers = built_peers(env);
    ScratchDir cobol_first(env);
    for (const Peer& peer : peers)
        if (is_cobol(peer)) cobol_copy_of(env, first_run, cobol_first.path());
    std::vector<Row> peer_rows;
    for (const Peer& peer : peers) peer_rows.emplace_back(peer.name, n);
    Row plain{"floor: night's rows, SQLite's own settings", rows};
    Row suite{"floor: same, suite's settings; ratio: run", rows};
    Row night{"posting a night into " + millions(first_n) + " of a first run", n};
    for (int i = 0; i < runs; ++i) {
        ScratchDir a(env), b(env), c(env);
        for (const std::string& f : files) {
            copy_synced(work.file(f + ".plain"), a.file(f));
            copy_synced(first_run + "/" + f, b.file(f));
            copy_synced(first_run + "/" + f, c.file(f));
        }
        fs::copy_file(queue, c.file("ARTRANS.DAT"));
        copy_journal(first_run, c.path());
        measure(plain, floor_argv("plain", a.path()), a.path());
        measure(suite, floor_argv("suite", b.path()), b.path());
        measure(night, {env.bin("KLV03014")}, c.path());
        for (size_t p = 0; p < peers.size(); ++p) {
            ScratchDir d(env);
            const std::string& from = is_cobol(peers[p]) ? cobol_first.path() : first_run;
            for (const std::string& f : files) copy_synced(from + "/" + f, d.file(f));
            fs::copy_file(queue, d.file("ARTRANS.DAT"));
            measure(peer_rows[p], {peers[p].program}, d.path());
        }
    }
    night.ratio = paired_ratio(night, plain);
    suite.ratio = paired_ratio(night, suite);
    print_row(plain);
    print_row(suite);
    for (Row& peer : peer_rows) {
        peer.ratio = paired_ratio(night, peer);
        print_row(peer);
    }
    print_row(night);
}

}  // namespace orv::bench
