// A file of its own: term.h defines a macro for every capability name
// (lines, columns, clear_screen...), which would clash with names elsewhere.
#include "runtime/terminal/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <cstdlib>

namespace orv {
namespace {

const char* const kTypesNeeded =
    "set it to the terminal's type, such as xterm-256color, screen or linux";

// A string capability the entry has: terminfo answers null for one it
// lacks and (char*)-1 for a name that is no string capability.
bool has_string(const char* name) {
    char* value = tigetstr(name);
    return value && value != reinterpret_cast<char*>(-1);
}

}  // namespace

bool terminal_type_can_show_forms(std::string& error) {
    const char* type = std::getenv("TERM");
    if (!type || !*type) {
        error = std::string("TERM is not set; ") + kTypesNeeded;
        return false;
    }
    const std::string shown = std::string("TERM=") + type;
    int found = 0;
    // The entry only is read: nothing is sent to the terminal.
    if (setupterm(type, STDOUT_FILENO, &found) != OK) {
        error = found == -1 ? "no terminfo database on this machine, so " + shown +
                                  " cannot be looked up; install ncurses-base"
                            : shown + " is not a type this machine knows (no terminfo entry); " +
                                  kTypesNeeded;
        return false;
    }
    bool usable = has_string("cup") && !tigetflag("hc");
    del_curterm(cur_term);
    if (!usable) {
        error = shown + " cannot place the cursor, which the forms need; " + kTypesNeeded;
        return false;
    }
    return true;
}

}  // namespace orv
