// The printer check both printing programs make before a document: while
// LPT1 is not ready the printer error box asks the operator to make it
// ready; Esc in the box leaves the program for the main menu.
#pragma once

#include "runtime/runtime.h"

namespace orv {

// Returns only when the printer is ready (the screen then cleared).
void printer_check(Runtime& rt);

}  // namespace orv
