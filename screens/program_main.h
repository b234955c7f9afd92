// main of every program: builds the real run-time context (curses
// terminal, system clock, LPT1 from ORVANTIC_LPT1, the current directory)
// and runs the program on it.
#pragma once

#include <functional>
#include <string>

#include "runtime/runtime.h"

namespace orv {

// The version every program and orvfile answer --version with.
inline constexpr const char* kVersion = "1.0.0";

// What a program says to --help: its name, one line on its job, and the
// few lines on its keys and settings.
struct ProgramHelp {
    const char* name;
    const char* job;
    const char* details;
};

// The programs take no arguments: --help and --version are answered on
// standard output with exit 0, touching no file; anything else is refused
// with exit 2. Returns the exit status, or -1 when the program is to run.
int answer_arguments(const ProgramHelp& help, int argc, char** argv);

// What a program makes sure of before it takes the terminal, on the run's
// engine: empty when it may start, else the one line that tells the
// operator what to do (the run then ends with exit status 1).
using StartCheck = std::function<std::string(Engine&)>;

// needs_terminal: an interactive program refuses to run without one. A
// program that can run without (the posting run) gets a terminal that
// draws nothing and is told so by Terminal::interactive(). A terminal
// whose TERM cannot show the forms, or smaller than 80 x 24, is refused in
// one line with exit status 2, the type before any file is touched.
//
// The exit status is the run's return code, and never 0 after a fatal
// report or when the terminal went away or the run was told to end.
int program_main(const std::function<int(Runtime&)>& program, bool needs_terminal,
                 const ProgramHelp& help, int argc, char** argv,
                 const StartCheck& start_check = {});

}  // namespace orv
