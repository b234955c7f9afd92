// Posting runs over generated queues, from a fixed seed, into empty history
// files and again into the files the first run made.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "posting/posting.h"
#include "runtime/posix_io.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

std::string make_queue(size_t n) {
    std::string q;
    unsigned seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245 + 12345;
        char rec[64];
        std::snprintf(rec, sizeof rec, "%06u%02u%02u%02u%c%06u01110%08u ", 1 + (seed >> 8) % 5000,
                      25 + (seed >> 4) % 2, 1 + (seed >> 12) % 12, 1 + (seed >> 16) % 28,
                      static_cast<char>('1' + (seed >> 20) % 3), 1 + (seed >> 8) % 5000, 1000u);
        q.append(rec, 33);
    }
    return q;
}

void post_once(testing::TempDir& dir) {
    VirtualTerminal term;
    term.set_interactive(false);
    ManualClock clock("261231", "10000000");
    PrintDevice printer(dir.file("LPT1.PRN"));
    Runtime rt(term, clock, printer, dir.path(), [](const std::string&) { return 0; });
    PostingSummary s;
    post_queue(rt, s);
}

void BM_Posting(benchmark::State& state) {
    size_t n = static_cast<size_t>(state.range(0));
    std::string queue = make_queue(n);
    for (auto _ : state) {
        state.PauseTiming();
        testing::TempDir dir;
        io::replace_file(dir.file("ARTRANS.DAT"), queue);
        state.ResumeTiming();
        post_once(dir);  // into empty history files
        state.PauseTiming();
        io::replace_file(dir.file("ARTRANS.DAT"), queue);
        state.ResumeTiming();
        post_once(dir);  // into the files the first run made
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * n * 2));
}
BENCHMARK(BM_Posting)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace orv
