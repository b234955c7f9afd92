// The main menu's help choice: a menu of topics, and each topic's pages
// with F2 and F3, in the suite's form style; Esc goes back a step.
#pragma once

#include "runtime/runtime.h"

namespace orv {

// Returns when the operator leaves the help with Esc.
void run_help(Runtime& rt);

}  // namespace orv
