#include "screens/program_main.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/base/termination.h"
#include "runtime/engine_choice.h"
#include "runtime/terminal/curses_terminal.h"
#include "runtime/terminal/terminal_type.h"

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

// The report's screen once curses has given the terminal back: the
// terminal's own screen comes back then (and the report with curses' one),
// so the lines of the report are written again on a cleared screen.
void reprint_report(const GridTerminal& term) {
    int last = kLines;
    while (last > 0 && term.line_text(last).find_first_not_of(' ') == std::string::npos) --last;
    std::fputs("\033[H\033[2J", stdout);
    for (int l = 1; l <= last; ++l) {
        std::string text = term.line_text(l);
        text.erase(text.find_last_not_of(' ') + 1);
        std::printf("%s\n", text.c_str());
    }
    std::fflush(stdout);
}

}  // namespace

int answer_arguments(const ProgramHelp& help, int argc, char** argv) {
    if (argc <= 1) return -1;
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf("usage: %s\n%s\n\n%s\nman %s for its page; man orvantic for the guides.\n",
                    help.name, help.job, help.details, help.name);
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("%s (ORVANTIC patient billing) %s\n", help.name, kVersion);
        return 0;
    }
    std::fprintf(stderr, "%s: takes no arguments (%s --help)\n", help.name, help.name);
    return 2;
}

int program_main(const std::function<int(Runtime&)>& program, bool needs_terminal,
                 const ProgramHelp& help, int argc, char** argv, const StartCheck& start_check) {
    if (int answered = answer_arguments(help, argc, argv); answered >= 0) return answered;
    bool attached = ::isatty(0) && ::isatty(1);
    // A terminal that cannot show the forms is refused before any file or
    // the database is touched, in one line, as a wrong call is.
    if (needs_terminal && !attached) {
        std::fprintf(stderr, "%s: standard input and output must be a terminal\n", help.name);
        return 2;
    }
    if (std::string error; attached && !terminal_type_can_show_forms(error)) {
        std::fprintf(stderr, "%s: %s\n", help.name, error.c_str());
        return 2;
    }
    FileStatus engine_status;
    std::unique_ptr<Engine> engine =
        engine_from_setting(".", std::getenv("ORVANTIC_DATABASE"), engine_status);
    if (!engine) {
        // Before the terminal is taken, so the report stays readable.
        std::fprintf(stderr, "%s\n", engine_status.describe().c_str());
        return 1;
    }
    if (start_check) {
        if (std::string answer = start_check(*engine); !answer.empty()) {
            std::fprintf(stderr, "%s: %s\n", help.name, answer.c_str());
            return 1;
        }
    }
    std::unique_ptr<GridTerminal> term;
    // The interactive programs end a run on a hangup or terminate signal at
    // their next wait for a key; set before curses starts, which would
    // otherwise end the process on its own. The posting run, which waits
    // for no key, keeps the default: it may be stopped at any instant.
    if (needs_terminal) catch_termination_signals();
    if (attached || needs_terminal) {
        std::string error;
        term.reset(CursesTerminal::start(error));
        if (!term) {
            std::fprintf(stderr, "%s: %s\n", help.name, error.c_str());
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
    bool gone = false;
    try {
        rc = program(rt);
    } catch (const RunEnd& end) {
        rc = end.code;
    } catch (const TerminalGone& end) {
        rc = end.code;
        gone = true;
    }
    rt.end_open_document();
    term->suspend();
    bool fatal = !rt.last_words.empty();
    if (fatal) {
        bool reprinted = term->interactive() && !gone;
        if (reprinted) reprint_report(*term);
        // Not twice on one terminal: the screen shows the report and its
        // reason already.
        if (!reprinted || !::isatty(2)) std::fprintf(stderr, "%s\n", rt.last_words.c_str());
    }
    rc = rc & 0xff ? rc & 0xff : (rc ? 1 : 0);
    return fatal && rc == 0 ? 1 : rc;
}

}  // namespace orv
