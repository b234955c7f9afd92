// Which frame characters the terminal can show. Apart from the painter
// because terminfo's header defines names (lines, bell) the painter uses.
#include "runtime/terminal/curses_terminal.h"
// After our headers: terminfo's defines names (lines, bell) they use.
#include <curses.h>
#include <langinfo.h>
#include <term.h>

#include <cstring>

namespace orv {

FrameStyle frame_style_of_terminal() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return FrameStyle::Unicode;
    // The alternate character set as terminfo's acsc names it; curses itself
    // draws + - | for a line character that set lacks.
    char name[] = "acsc";
    char* acsc = tigetstr(name);
    if (acsc && acsc != reinterpret_cast<char*>(-1) && *acsc) return FrameStyle::LineDrawing;
    return FrameStyle::Ascii;
}

}  // namespace orv
