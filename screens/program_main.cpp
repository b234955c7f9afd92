#include "screens/program_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "runtime/curses_terminal.h"

namespace orv {
namespace {

// The terminal of a run without an operator: keeps the grid, draws nothing.
class DetachedTerminal : public GridTerminal {
  public:
    void bell() override {}
    Key read_key() override { return Key::named(KeyKind::Esc); }
    void refresh() override {}
    bool interactive() const override { return false; }
};

}  // namespace

int program_main(const std::function<int(Runtime&)>& program, bool needs_terminal) {
    FileStatus engine_status;
    std::unique_ptr<Engine> engine =
        engine_from_setting(".", std::getenv("ORVANTIC_DATABASE"), engine_status);
    if (!engine) {
        // Before the terminal is taken, so the report stays readable.
        std::fprintf(stderr, "%s\n", engine_status.describe().c_str());
        return 1;
    }
    std::unique_ptr<GridTerminal> term;
    bool attached = ::isatty(0) && ::isatty(1);
    if (attached || needs_terminal) {
        std::string error;
        term.reset(CursesTerminal::start(error));
        if (!term) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    } else {
        term = std::make_unique<DetachedTerminal>();
    }
    SystemClock clock;
    const char* lpt1 = std::getenv("ORVANTIC_LPT1");
    PrintDevice printer(lpt1 ? lpt1 : "");
    Runtime rt(*term, clock, printer, ".", exec_starter(*term), std::move(engine));
    int rc = 0;
    try {
        rc = program(rt);
    } catch (const RunEnd& end) {
        rc = end.code;
    }
    term->suspend();
    if (!rt.last_words.empty()) std::fprintf(stderr, "%s\n", rt.last_words.c_str());
    return rc & 0xff ? rc & 0xff : (rc ? 1 : 0);
}

}  // namespace orv
