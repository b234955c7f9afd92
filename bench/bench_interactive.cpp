// The interactive programs on the virtual terminal over a large practice
// (the one bench_orvfile leaves): how long the program takes to answer one
// key, from the key to the program's next wait for a key. One frame of a
// screen, 16 ms, is the mark.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>

#include "bench/benchmarks.h"
#include "history/history.h"
#include "runtime/base/clock.h"
#include "runtime/engine_choice.h"
#include "runtime/printer/print_device.h"
#include "runtime/runtime.h"
#include "runtime/terminal/virtual_terminal.h"
#include "walkout/walkout.h"

namespace orv::bench {

namespace {

using Clock = std::chrono::steady_clock;

// A virtual terminal that notes when the program asks for each key.
class TimedTerminal : public VirtualTerminal {
  public:
    explicit TimedTerminal(const std::string& script) : VirtualTerminal(script) {}
    Key read_key() override {
        waits.push_back(Clock::now());
        return VirtualTerminal::read_key();
    }
    std::vector<Clock::time_point> waits;
};

// The keys of a script: "{ENTER}" is one, every other character one.
size_t key_count(const std::string& script) {
    size_t n = 0;
    for (size_t i = 0; i < script.size(); ++i, ++n)
        if (script[i] == '{') i = script.find('}', i);
    return n;
}

// Seconds from the key that ends prefix (or from the start, for an empty
// prefix) to the program's next wait, over several runs.
std::vector<double> answer_times(const std::string& practice, const std::string& database,
                                 const std::string& prefix, const std::string& rest,
                                 int (*program)(Runtime&), int runs) {
    std::vector<double> times;
    size_t key = key_count(prefix);
    for (int r = 0; r < runs; ++r) {
        std::filesystem::remove(practice + "/LPT1.PRN");
        TimedTerminal term(prefix + rest);
        ManualClock clock("261231", "10000000", 2026);
        PrintDevice printer(practice + "/LPT1.PRN");
        FileStatus opened;
        Runtime rt(
            term, clock, printer, practice, [](const std::string&) { return 0; },
            engine_from_setting(practice, database.c_str(), opened));
        Clock::time_point start = Clock::now();
        try {
            program(rt);
        } catch (const RunEnd&) {
        } catch (const ScriptEnded&) {
        }
        if (term.waits.size() <= key)
            throw std::runtime_error("the program stopped early: " + prefix);
        Clock::time_point from = key == 0 ? start : term.waits[key - 1];
        times.push_back(std::chrono::duration<double>(term.waits[key] - from).count());
    }
    return times;
}

}  // namespace

void bench_interactive(const std::string& practice, size_t patients, int runs,
                       const std::string& database) {
    const std::string to_procedure = "{TAB}{TAB}{TAB}";
    std::string forty = "2{ENTER}123{ENTER}" + to_procedure + "01110";
    for (int i = 0; i < 39; ++i) forty += "{ENTER}";
    forty += "{ENTER}";
    struct Step {
        const char* name;
        int (*program)(Runtime&);
        std::string prefix;
        size_t size;
    } steps[] = {
        {"walkout: start to the first screen", run_walkout, "", 0},
        {"walkout: lookup by chart", run_walkout, "2{ENTER}123{ENTER}", patients},
        {"walkout: lookup by name", run_walkout, "1{ENTER}smith{TAB}j{ENTER}", patients},
        {"walkout: 40 lines, F4 to statement+queue", run_walkout, forty + "{F4}", 40},
        {"history: start to the first screen", run_history, "", 0},
        {"history: collect and paint 998 entries", run_history, "2{ENTER}123{ENTER}{TAB}26{ENTER}",
         998},
        {"history: a page step", run_history, "2{ENTER}123{ENTER}{TAB}26{ENTER}{F2}", 998},
        {"history: print a 998-entry statement", run_history,
         "2{ENTER}123{ENTER}{TAB}26{ENTER}{F4}", 998},
    };
    for (const Step& s : steps) {
        Row row(database.empty() ? s.name : "db " + std::string(s.name), s.size, "ms");
        row.seconds =
            answer_times(practice, database, s.prefix, "{ESC}{ESC}{ESC}", s.program, runs);
        print_row(row);
    }
}

}  // namespace orv::bench
