// Whether the terminal TERM names can show the forms, asked of terminfo
// before curses starts: curses itself would, on a type it does not know,
// print its own message and end the process, and on a type that cannot
// place the cursor (TERM=dumb) start and show nothing at all.
#pragma once

#include <string>

namespace orv {

// True when TERM names a type this machine's terminfo knows and that can
// place the cursor. Otherwise false, with one line in error saying what is
// wrong and which TERM is needed. Touches no file but terminfo's.
bool terminal_type_can_show_forms(std::string& error);

}  // namespace orv
