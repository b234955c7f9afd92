// KLV03000, a small stand-in for the suite's main menu: it starts the three
// billing programs by name, shows the help, and ends with Esc.
#pragma once

#include "runtime/runtime.h"

namespace orv {

int run_menu(Runtime& rt);

}  // namespace orv
