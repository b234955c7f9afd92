// The real screen through ncurses: the grid is painted on refresh and on
// every wait for a key. Frames use the terminal's own line drawing: the
// box-drawing characters where the locale is UTF-8, else the terminal's
// alternate character set, else + - |, so a frame always shows and a box
// always hides what lies under it.
//
// Keys: a lone Esc is Esc; every other sequence that starts with Esc is
// read whole and, when curses does not know it and it is none of the keys
// the forms use, handed over as KeyKind::Other (which the forms ignore).
// End of input, a read error or a termination signal ends the run
// (TerminalGone) instead of being read again.
#pragma once

#include <string>

#include "runtime/terminal/terminal.h"

namespace orv {

// The frame style of the terminal curses has started on: Unicode under a
// UTF-8 locale, else its line drawing when terminfo gives it one, else ASCII.
FrameStyle frame_style_of_terminal();

class CursesTerminal : public GridTerminal {
  public:
    // Starts curses. Fails (with a message in error) when standard input or
    // output is no terminal or the terminal is smaller than 80 x 24.
    static CursesTerminal* start(std::string& error);
    ~CursesTerminal() override;

    void bell() override;
    Key read_key() override;
    void refresh() override;
    void suspend() override;
    void discard_typed_keys() override;

  private:
    CursesTerminal() = default;
    void paint();
    int next_byte(bool within_sequence);
    Key read_escape_sequence();
    bool active_ = false;
    FrameStyle style_ = FrameStyle::Ascii;
};

}  // namespace orv
