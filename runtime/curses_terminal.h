// The real screen through ncurses: the grid is painted on refresh and on
// every wait for a key. Frames use the terminal's own double-line drawing
// characters, so they show in any locale.
#pragma once

#include <string>

#include "runtime/terminal.h"

namespace orv {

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

  private:
    CursesTerminal() = default;
    void paint();
    bool active_ = false;
};

}  // namespace orv
