// A long run of random keys (Enter, Esc, F1 to F5, Tab, Backspace, printable
// characters) into each interactive program on the virtual terminal: it
// never crashes, never paints outside 24 x 80, and the data files stay
// sound.
#include <gtest/gtest.h>

#include <random>

#include "history/history.h"
#include "menu/menu.h"
#include "records/layouts.h"
#include "runtime/storage/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "tools/commands.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

// Counts what is put outside the 24 x 80 screen.
class BoundedTerminal : public VirtualTerminal {
  public:
    using VirtualTerminal::VirtualTerminal;
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override {
        if (!text.empty() && (line < 1 || line > 24 || column < 1 ||
                              column + static_cast<int>(text.size()) - 1 > 80))
            outside.push_back(std::to_string(line) + "," + std::to_string(column) + ": '" +
                              std::string(text) + "'");
        VirtualTerminal::put(line, column, text, attr, scheme);
    }
    std::vector<std::string> outside;
};

std::vector<std::string> random_keys(std::mt19937& rng, size_t n) {
    static const char* kNamed[] = {"{ENTER}", "{TAB}", "{BS}", "{F1}", "{F2}",
                                   "{F3}",    "{F4}",  "{F5}", "{ESC}"};
    static const char kTyped[] = "0123456789012345678901234567890123456789YNPyn.-/ ABCSMITHLEEjq";
    std::vector<std::string> keys;
    for (size_t i = 0; i < n; ++i) {
        unsigned r = rng() % 100;
        if (r < 2)
            keys.push_back("{ESC}");  // rare, or the program would mostly be leaving
        else if (r < 40)
            keys.push_back(kNamed[rng() % 8]);
        else
            keys.push_back(std::string(1, kTyped[rng() % (sizeof kTyped - 1)]));
    }
    return keys;
}

class MonkeyOnEachEngine : public ::testing::TestWithParam<testing::EngineKind> {};

TEST_P(MonkeyOnEachEngine, RandomKeysNeverCrashPaintOutsideOrSpoilTheFiles) {
    struct Target {
        const char* name;
        int (*run)(Runtime&);
    } targets[] = {{"walkout", run_walkout}, {"history", run_history}, {"menu", run_menu}};
    size_t per_program = testing::soak() ? 100000 : 6000, tries = 0;
    for (const Target& t : targets) {
        TempDir dir(GetParam());
        testing::make_practice(dir);
        testing::set_queue(dir, transaction::empty_queue_record());
        std::mt19937 rng(1992);
        auto keys = random_keys(rng, per_program);
        size_t next = 0, starts = 0;
        while (next < keys.size()) {
            // A piece of the keys at a time; a program that runs out of
            // keys is started again on the next piece.
            std::string script;
            for (size_t i = next; i < keys.size() && i < next + 2000; ++i) script += keys[i];
            BoundedTerminal term(script);
            ManualClock clock("261231", "10000000", 2026);
            PrintDevice printer(dir.file("LPT1.PRN"));
            Runtime rt(
                term, clock, printer, dir.path(), [](const std::string&) { return 0; },
                dir.engine());
            try {
                t.run(rt);
            } catch (const RunEnd&) {
            } catch (const ScriptEnded&) {
            }
            size_t used = term.snapshots().size();
            ASSERT_TRUE(term.outside.empty())
                << t.name << " painted outside the screen at " << term.outside.front();
            next += std::max<size_t>(used, 1);
            ++starts;
            // The printed pages would grow without end; a printer takes them away.
            std::filesystem::remove(dir.file("LPT1.PRN"));
        }
        EXPECT_EQ(testing::check(dir), std::vector<std::string>{}) << t.name;
        EXPECT_EQ(testing::queue_bytes(dir).size() % 33, 0u);
        EXPECT_GT(starts, 1u) << t.name << " never ended on its own";
        tries += keys.size();
    }
    testing::note_fault_outcome({testing::fault_on(GetParam(),
                                                   "random keys into walkout, history and menu "
                                                   "(keys)"),
                                 tries, 0, 0, "no crash, nothing outside 24 x 80, files sound"});
}

INSTANTIATE_TEST_SUITE_P(Engines, MonkeyOnEachEngine, ::testing::ValuesIn(testing::kEveryEngine),
                         [](const auto& info) { return testing::engine_name(info.param); });

}  // namespace
}  // namespace orv
