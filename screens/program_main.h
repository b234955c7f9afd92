// main of every program: builds the real run-time context (curses
// terminal, system clock, LPT1 from ORVANTIC_LPT1, the current directory)
// and runs the program on it.
#pragma once

#include <functional>

#include "runtime/runtime.h"

namespace orv {

// needs_terminal: an interactive program refuses to run without one. A
// program that can run without (the posting run) gets a terminal that
// draws nothing and is told so by Terminal::interactive().
int program_main(const std::function<int(Runtime&)>& program, bool needs_terminal);

}  // namespace orv
