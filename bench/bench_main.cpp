// `make bench`: every benchmark, printed as one table. Measured steps run
// as processes of their own; see child_process.h.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "bench/benchmarks.h"
#include "bench/child_process.h"
#include "bench/workload.h"
#include "runtime/storage/posix_io.h"

namespace orv::bench {

ScratchDir::ScratchDir(const BenchEnv& env) {
    std::string tmpl = env.scratch + "/orv-bench-XXXXXX";
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("cannot make a folder in " + env.scratch);
    path_ = tmpl;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

Measured must(const Measured& m, const std::string& folder, const std::string& what) {
    if (m.exit_code != 0) {
        std::string err;
        // A run that left no error output is reported without it.
        untested(io::read_file(folder + "/bench.err", err));
        throw std::runtime_error(what + " failed in the benchmark: " + err);
    }
    return m;
}

void measure(Row& row, const std::vector<std::string>& argv, const std::string& folder) {
    Measured m = must(run_measured(argv, folder), folder, argv[0]);
    row.seconds.push_back(m.seconds);
    row.peak_kib = std::max(row.peak_kib, m.peak_kib);
}

}  // namespace orv::bench

int main(int argc, char** argv) {
    using namespace orv::bench;
    // --floor ROWS DB [PAGE_SIZE [BETWEEN]]
    if (argc >= 4 && argc <= 6 && std::strcmp(argv[1], "--floor") == 0) {
        PostingFloor floor;
        floor.rows = std::strtoull(argv[2], nullptr, 10);
        if (argc >= 5) floor.page_size = std::strtoull(argv[4], nullptr, 10);
        if (argc == 6) floor.between = std::strtoull(argv[5], nullptr, 10);
        sqlite_insert_floor(floor, argv[3]);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "--floor-tables") == 0) {
        std::vector<FloorTable> tables;
        for (const char* list = argv[2]; *list;) {
            FloorTable t{};
            char* end = nullptr;
            t.rows = std::strtoull(list, &end, 10);
            t.record_length = std::strtoull(end + 1, &end, 10);
            t.key_length = std::strtoull(end + 1, &end, 10);
            tables.push_back(t);
            list = *end ? end + 1 : end;
        }
        sqlite_insert_floor(tables, argv[3]);
        return 0;
    }
    // --insert-rows plain|suite DB ROWS [DB ROWS ...]: the nightly floors.
    if (argc >= 5 && argc % 2 == 1 && std::strcmp(argv[1], "--insert-rows") == 0) {
        bool suite = std::strcmp(argv[2], "suite") == 0;
        for (int i = 3; i + 1 < argc; i += 2) {
            std::string rows;
            orv::bench::must(orv::io::read_file(argv[i + 1], rows));
            insert_rows_floor(argv[i], rows, suite);
        }
        return 0;
    }
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--write-queue") == 0) {
        // The posting workload as a queue file, to profile a run by hand
        // (--night: the queue of a night after a first run).
        bool night = argc == 5 && std::strcmp(argv[4], "--night") == 0;
        orv::bench::must(orv::io::replace_file(
            argv[3],
            posting_queue(std::strtoull(argv[2], nullptr, 10), night ? kNightSeed : 20261231)));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "--floor-read") == 0) {
        sqlite_read_floor(argv[2]);
        return 0;
    }
    bool quick = argc == 2 && std::strcmp(argv[1], "--quick") == 0;
    // --posting N [RUNS]: the posting rows of one queue size alone.
    bool posting_only = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--posting") == 0;
    // --database N [RUNS]: the database posting rows of one queue size alone.
    bool database_only = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--database") == 0;
    // --database-night FIRST N [RUNS]: the same on the database.
    bool database_night = (argc == 4 || argc == 5) && std::strcmp(argv[1], "--database-night") == 0;
    // --nightly FIRST N [RUNS]: a night of N into a first run of FIRST alone.
    bool nightly_only = (argc == 4 || argc == 5) && std::strcmp(argv[1], "--nightly") == 0;
    // --interactive [RUNS]: the answer times of the quick practice alone,
    // on the folder and on a practice server.
    bool interactive_only = (argc == 2 || argc == 3) && std::strcmp(argv[1], "--interactive") == 0;
    // --accounts N [RUNS]: aging and statements over a first run of N.
    bool accounts_only = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--accounts") == 0;
    // --copy-practice N [RUNS]: copy-practice of a first run of N both ways.
    bool copy_only = (argc == 3 || argc == 4) && std::strcmp(argv[1], "--copy-practice") == 0;
    if (argc > 1 && !quick && !accounts_only && !posting_only && !nightly_only && !database_only &&
        !database_night && !interactive_only && !copy_only) {
        std::fprintf(stderr,
                     "usage: orv_bench [--quick | --posting N [RUNS] | --nightly FIRST N [RUNS] | "
                     "--accounts N [RUNS] | --database N [RUNS] | --database-night FIRST N [RUNS] "
                     "| --interactive [RUNS] | --copy-practice N [RUNS]]\n");
        return 2;
    }
    BenchEnv env;
    env.bin_dir = std::filesystem::canonical("/proc/self/exe").parent_path();
    const char* tmp = std::getenv("TMPDIR");
    env.scratch = tmp && *tmp ? tmp : "/tmp";
    try {
        print_header();
        if (database_only) {
            DatabaseServer server;
            bench_posting_database(env, server, std::strtoull(argv[2], nullptr, 10),
                                   argc == 4 ? std::atoi(argv[3]) : 3);
            return 0;
        }
        if (interactive_only) {
            ScratchDir practice(env);
            int runs = argc == 3 ? std::atoi(argv[2]) : 20;
            bench_orvfile(env, 10'000, 100'000, practice.file("practice"), 1);
            bench_interactive(practice.file("practice"), 10'000, runs);
            DatabaseServer server;
            bench_interactive(practice.file("practice"), 10'000, runs,
                              copy_to_database(server, practice.file("practice")));
            return 0;
        }
        if (database_night) {
            DatabaseServer server;
            bench_nightly_database(env, server, std::strtoull(argv[2], nullptr, 10),
                                   std::strtoull(argv[3], nullptr, 10),
                                   argc == 5 ? std::atoi(argv[4]) : 3);
            return 0;
        }
        if (nightly_only) {
            ScratchDir first(env);
            size_t first_n = std::strtoull(argv[2], nullptr, 10);
            bench_posting(env, first_n, 1, false, first.path());
            bench_nightly(env, first.path(), first_n, std::strtoull(argv[3], nullptr, 10),
                          argc == 5 ? std::atoi(argv[4]) : 3);
            return 0;
        }
        if (accounts_only) {
            ScratchDir first(env);
            size_t n = std::strtoull(argv[2], nullptr, 10);
            bench_posting(env, n, 1, false, first.path());
            bench_accounts(env, first.path(), n, argc == 4 ? std::atoi(argv[3]) : 3);
            return 0;
        }
        if (copy_only) {
            ScratchDir first(env);
            size_t n = std::strtoull(argv[2], nullptr, 10);
            bench_posting(env, n, 1, false, first.path());
            DatabaseServer server;
            bench_copy_practice(env, server, first.path(), n, argc == 4 ? std::atoi(argv[3]) : 3);
            return 0;
        }
        if (posting_only) {
            bench_posting(env, std::strtoull(argv[2], nullptr, 10),
                          argc == 4 ? std::atoi(argv[3]) : 3, true);
            return 0;
        }
        bench_posting(env, 10'000, 21, true);
        bench_posting(env, 100'000, 7, true);
        ScratchDir first_1m(env);
        if (!quick) {
            ScratchDir first_10m(env);
            bench_posting(env, 1'000'000, 5, true, first_1m.path());
            bench_nightly(env, first_1m.path(), 1'000'000, 1'000, 11);
            bench_nightly(env, first_1m.path(), 1'000'000, 10'000, 11);
            bench_accounts(env, first_1m.path(), 1'000'000, 3);
            // Peak memory beyond the sort's budget, and the history of
            // the largest night.
            bench_posting(env, 10'000'000, 1, false, first_10m.path());
            bench_nightly(env, first_10m.path(), 10'000'000, 10'000, 5);
            bench_accounts(env, first_10m.path(), 10'000'000, 1);
        }
        ScratchDir practice(env);
        // PATIENT.DAT's slots run from 1 to 99999: a full practice.
        size_t patients = quick ? 10'000 : 99'999, records = quick ? 100'000 : 1'000'000;
        bench_orvfile(env, patients, records, practice.file("practice"), quick ? 1 : 3);
        bench_interactive(practice.file("practice"), patients, quick ? 5 : 20);
        // The same on a practice server, over its Unix socket.
        DatabaseServer server;
        bench_posting_database(env, server, 10'000, quick ? 3 : 7);
        bench_posting_database(env, server, 100'000, 3);
        if (!quick) {
            bench_posting_database(env, server, 1'000'000, 1);
            bench_nightly_database(env, server, 1'000'000, 10'000, 3);
            bench_copy_practice(env, server, first_1m.path(), 1'000'000, 3);
        }
        bench_interactive(practice.file("practice"), patients, quick ? 5 : 20,
                          copy_to_database(server, practice.file("practice")));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "orv_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
