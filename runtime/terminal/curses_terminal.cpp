#include "runtime/terminal/curses_terminal.h"

#include <curses.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

#include "runtime/base/termination.h"

namespace orv {
namespace {

constexpr short kNormalPair = 1;
constexpr short kBoxPair = 2;
// How long the rest of a sequence may take once its Esc has come.
constexpr int kSequenceByteWaitMs = 50;
constexpr size_t kLongestSequence = 16;

}  // namespace

CursesTerminal* CursesTerminal::start(std::string& error) {
    if (!::isatty(0) || !::isatty(1)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    std::setlocale(LC_ALL, "");
    // Escape must be told from the start of a function key quickly.
    if (!std::getenv("ESCDELAY")) ::setenv("ESCDELAY", "25", 1);
    // newterm, not initscr: on a terminal it cannot start, initscr prints
    // its own message and ends the process.
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (!screen) {
        error = "cannot start the terminal";
        return nullptr;
    }
    set_term(screen);
    if (LINES < kLines || COLS < kColumns) {
        int lines = LINES, cols = COLS;
        endwin();
        error = "the terminal is " + std::to_string(cols) + " x " + std::to_string(lines) +
                "; at least 80 x 24 is needed";
        return nullptr;
    }
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    if (has_colors()) {
        start_color();
        init_pair(kNormalPair, COLOR_WHITE, COLOR_BLACK);
        init_pair(kBoxPair, COLOR_BLACK, COLOR_CYAN);
    }
    auto* t = new CursesTerminal();
    t->active_ = true;
    t->style_ = frame_style_of_terminal();
    t->paint();
    return t;
}

CursesTerminal::~CursesTerminal() {
    suspend();
}

void CursesTerminal::suspend() {
    if (active_) {
        endwin();
        active_ = false;
    }
}

void CursesTerminal::bell() {
    paint();
    beep();
}

void CursesTerminal::discard_typed_keys() {
    if (active_) flushinp();
}

void CursesTerminal::paint() {
    if (!active_) return;
    for (int l = 0; l < kLines; ++l) {
        for (int c = 0; c < kColumns; ++c) {
            const Cell& cell = grid_[l][c];
            attr_t a = A_NORMAL;
            if (cell.attr & kReverse) a |= A_REVERSE;
            if (cell.attr & kHighlight) a |= A_BOLD;
            if (cell.attr & kBlink) a |= A_BLINK;
            short pair = cell.scheme == Scheme::Box ? kBoxPair : kNormalPair;
            unsigned char ch = static_cast<unsigned char>(cell.ch);
            const FrameGlyph* frame = frame_glyph(ch);
            if (frame && style_ == FrameStyle::Unicode) {
                // The character is handed over in its own array: setcchar
                // clears the cell it fills before it copies.
                wchar_t wide[] = {frame->wide, L'\0'};
                cchar_t cc;
                setcchar(&cc, wide, a, pair, nullptr);
                mvadd_wch(l, c, &cc);
                continue;
            }
            attr_set(a, pair, nullptr);
            if (frame && style_ == FrameStyle::LineDrawing)
                mvaddch(l, c, NCURSES_ACS(frame->acs));
            else if (frame)
                mvaddch(l, c, static_cast<chtype>(frame->ascii));
            else
                mvaddch(l, c, (ch >= 32 && ch < 127) ? ch : '?');
        }
    }
    attr_set(A_NORMAL, kNormalPair, nullptr);
    move(cursor_line_ - 1, cursor_column_ - 1);
    wrefresh(stdscr);
}

void CursesTerminal::refresh() {
    paint();
}

namespace {

// A terminal that is gone is left for a session of our own before the run
// unwinds: when the shell that started us exits too, the kernel signals
// the process group it leaves behind (hangup, continue), and those signals
// must not fall into the end of the run (a sanitizer build's leak check at
// exit then waits for ever).
// sig: the signal that ends the run, 0 when the terminal itself went away.
[[noreturn]] void end_run(int sig) {
    if (sig == 0 || sig == SIGHUP) ::setsid();
    throw TerminalGone{sig ? 128 + sig : 1};
}

}  // namespace

// The next byte or key from curses; ERR when a sequence's next byte did not
// come in time. Throws TerminalGone when the terminal is gone or the run
// was told to end.
int CursesTerminal::next_byte(bool within_sequence) {
    int interrupted = 0;
    timeout(within_sequence ? kSequenceByteWaitMs : -1);
    for (;;) {
        if (int sig = termination_signal()) end_run(sig);
        errno = 0;
        int ch = getch();
        if (ch != ERR) return ch;
        if (within_sequence && errno != EINTR) return ERR;
        // A signal that does not end the run (a window change, a stop and
        // continue) is read past; end of input and read errors are not
        // read again, so a terminal that went away leaves no spinning
        // process behind.
        if (errno == EINTR && ++interrupted < 100) continue;
        end_run(termination_signal());
    }
}

Key CursesTerminal::read_escape_sequence() {
    std::string rest;
    bool known_key_inside = false;
    // What curses had already read with the Esc comes at once; the rest of
    // a sequence it does not know follows within a few milliseconds.
    timeout(0);
    errno = 0;
    int ch = getch();
    if (ch == ERR) {
        if (int sig = termination_signal()) end_run(sig);
        return Key::named(KeyKind::Esc);
    }
    for (;;) {
        if (ch >= 256 || ch < 0)
            known_key_inside = true;  // a key curses decoded, after an Alt
        else
            rest += static_cast<char>(ch);
        if (known_key_inside || escape_sequence_complete(rest) || rest.size() >= kLongestSequence)
            break;
        ch = next_byte(true);
        if (ch == ERR) return Key::named(KeyKind::Other);
    }
    if (known_key_inside) return Key::named(KeyKind::Other);
    return Key::named(decode_escape_sequence(rest));
}

Key CursesTerminal::read_key() {
    paint();
    for (;;) {
        int ch = next_byte(false);
        switch (ch) {
            case KEY_RESIZE:
                paint();
                continue;
            case 27:
                return read_escape_sequence();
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
            case KEY_BACKSPACE:
            case 127:
            case 8:
                return Key::named(KeyKind::Backspace);
            case KEY_DC:
                return Key::named(KeyKind::Delete);
            default:
                break;
        }
        if (ch >= KEY_F(1) && ch <= KEY_F(5))
            return Key::named(static_cast<KeyKind>(static_cast<int>(KeyKind::F1) + ch - KEY_F(1)));
        if (ch >= 32 && ch < 127) return Key::of(static_cast<char>(ch));
        return Key::named(KeyKind::Other);
    }
}

}  // namespace orv
