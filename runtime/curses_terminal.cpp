/*
 * Shows the inherited grid of cells through curses and turns key codes into Key values. start must
 * succeed before anything is painted: it checks the terminal, sets the input modes and marks the
 * object active. Painting redraws the whole grid, and runs before a bell and before a wait for a
 * key, so the user sees the current state. suspend gives the terminal back and ends painting, and
 * the destructor relies on it.
 */
#include "runtime/curses_terminal.h"

#include <curses.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>

namespace orv {
namespace {

constexpr short kNormalPair = 1;
constexpr short kBoxPair = 2;

// Null means the cell is no frame character, and paint then treats it as text.
const cchar_t* frame_char(unsigned char c) {
    switch (c) {
        case 0xC9:
            return WACS_D_ULCORNER;
        case 0xCD:
            return WACS_D_HLINE;
        case 0xBB:
            return WACS_D_URCORNER;
        case 0xBA:
            return WACS_D_VLINE;
        case 0xC8:
            return WACS_D_LLCORNER;
        case 0xBC:
            return WACS_D_LRCORNER;
        case 0xC7:
            return WACS_D_LTEE;  // double vertical, single right
        case 0xC4:
            return WACS_HLINE;
        case 0xB6:
            return WACS_D_RTEE;
        default:
            return nullptr;
    }
}

}  // namespace

CursesTerminal* CursesTerminal::start(std::string& error) {
    if (!::isatty(0) || !::isatty(1)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    // Set before initscr, since curses takes its character handling from the locale in force.
    std::setlocale(LC_ALL, "");
    // Escape must be told from the start of a function key quickly.
    if (!std::getenv("ESCDELAY")) ::setenv("ESCDELAY", "25", 1);
    if (!initscr()) {
        error = "cannot start the terminal";
        return nullptr;
    }
    if (LINES < kLines || COLS < kColumns) {
        // The size is known only once curses has started. It is copied first, then curses is ended
        // so that the caller can report the error on the ordinary screen.
        int lines = LINES, cols = COLS;
        endwin();
        error = "the terminal is " + std::to_string(cols) + " x " + std::to_string(lines) +
                "; at least 80 x 24 is needed";
        return nullptr;
    }
    // Ctrl-C arrives as code 3 instead of raising a signal, and read_key returns it as Other.
    raw();
    noecho();
    // Keeps Enter from being translated from carriage return to newline on input.
    nonl();
    keypad(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        init_pair(kNormalPair, COLOR_WHITE, COLOR_BLACK);
        init_pair(kBoxPair, COLOR_BLACK, COLOR_CYAN);
    }
    // The caller owns the object and must delete it, or the terminal stays in curses mode.
    auto* t = new CursesTerminal();
    t->active_ = true;
    t->paint();
    return t;
}

CursesTerminal::~CursesTerminal() {
    suspend();
}

void CursesTerminal::suspend() {
    // The flag lets a suspend be followed by the destructor without ending curses twice.
    if (active_) {
        endwin();
        active_ = false;
    }
}

void CursesTerminal::bell() {
    paint();
    beep();
}

void CursesTerminal::paint() {
    // A refresh after endwin would put the terminal back in curses mode.
    if (!active_) return;
    for (int l = 0; l < kLines; ++l) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = grid_[l][c];
            attr_t a = A_NORMAL;
            if (cell.attr & kReverse) a |= A_REVERSE;
            if (cell.attr & kHighlight) a |= A_BOLD;
            if (cell.attr & kBlink) a |= A_BLINK;
            short pair = cell.scheme == Scheme::Box ? kBoxPair : kNormalPair;
            if (const cchar_t* f = frame_char(static_cast<unsigned char>(cell.ch))) {
                // Copied because the line characters belong to curses and are shared by its
                // callers.
                cchar_t cc = *f;
                // The alternate character set bit must survive, or a line drawn through that set
                // would show as a plain letter. The cell's own attributes replace the rest.
                cc.attr = (cc.attr & A_ALTCHARSET) | a;
                setcchar(&cc, cc.chars, cc.attr, pair, nullptr);
                mvadd_wch(l, c, &cc);
            } else {
                attr_set(a, pair, nullptr);
                unsigned char ch = static_cast<unsigned char>(cell.ch);
                // Control and non-ASCII bytes become '?', so each cell still fills one column and
                // the grid stays aligned.
                mvaddch(l, c, (ch >= 32 && ch < 127) ? ch : '?');
            }
        }
    }
    attr_set(A_NORMAL, kNormalPair, nullptr);
    move(cursor_line_ - 1, cursor_column_ - 1);
    wrefresh(stdscr);
}

void CursesTerminal::refresh() {
    paint();
}

Key CursesTerminal::read_key() {
    paint();
    for (;;) {
        int ch = getch();
        switch (ch) {
            case ERR:
                continue;
            case KEY_RESIZE:
                // The grid is unchanged by a resize, so it is drawn again and the wait goes on
                // without reporting a key.
                paint();
                continue;
            case 27:
                return Key::named(KeyKind::Esc);
            case '\n':
            case '\r':
            case KEY_ENTER:
                return Key::named(KeyKind::Enter);
            case '\t':
                return Key::named(KeyKind::Tab);
            case KEY_BTAB:
                return Key::named(KeyKind::BackTab);
            case KEY_UP:
                return Key::named(KeyKind::Up);
            case KEY_DOWN:
                return Key::named(KeyKind::Down);
            case KEY_LEFT:
                return Key::named(KeyKind::Left);
            case KEY_RIGHT:
                return Key::named(KeyKind::Right);
            case KEY_HOME:
                return Key::named(KeyKind::Home);
            case KEY_END:
                return Key::named(KeyKind::End);
            // Terminals differ in what the backspace key sends, so all three codes are taken.
            case KEY_BACKSPACE:
            case 127:
            case 8:
                return Key::named(KeyKind::Backspace);
            case KEY_DC:
                return Key::named(KeyKind::Delete);
            default:
                break;
        }
        // Relies on F1 to F5 being consecutive in KeyKind: KEY_F(3) gives F1 plus 2. Higher
        // function keys end as Other.
        if (ch >= KEY_F(1) && ch <= KEY_F(5))
            return Key::named(static_cast<KeyKind>(static_cast<int>(KeyKind::F1) + ch - KEY_F(1)));
        if (ch >= 32 && ch < 127) return Key::of(static_cast<char>(ch));
        return Key::named(KeyKind::Other);
    }
}

}  // namespace orv
