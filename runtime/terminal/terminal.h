// The terminal: a 24 x 80 grid of characters with attributes and colour
// scheme, a cursor, a bell and a keyboard.
//
// GridTerminal keeps the grid; VirtualTerminal adds a script of keys for
// tests, CursesTerminal paints the grid on the real screen. Both take the
// same calls, so a test sees exactly what the operator would. Frame
// characters are kept as their code page 437 bytes (0xC9 and so on) and
// turned into line drawing only where they are shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orv {

constexpr int kLines = 24;
constexpr int kColumns = 80;

enum class Scheme : uint8_t { Normal, Box };

// Attribute bits.
constexpr uint8_t kPlain = 0;
constexpr uint8_t kReverse = 1;
constexpr uint8_t kHighlight = 2;
constexpr uint8_t kBlink = 4;

struct Cell {
    char ch = ' ';
    uint8_t attr = kPlain;
    Scheme scheme = Scheme::Normal;
};

enum class KeyKind {
    Char,
    Enter,
    Esc,
    F1,
    F2,
    F3,
    F4,
    F5,
    Tab,
    BackTab,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    Backspace,
    Delete,
    Other  // a key or key sequence no form uses
};

struct Key {
    KeyKind kind = KeyKind::Other;
    char ch = 0;
    static Key of(char c) { return Key{KeyKind::Char, c}; }
    static Key named(KeyKind k) { return Key{k, 0}; }
};

// Thrown by read_key when the terminal has gone away (end of input, a
// read error) or the run was told to end (hangup, terminate): the run
// unwinds as after Esc, so nothing of an unfinished walkout is written.
struct TerminalGone {
    int code;  // the exit status: 1, or 128 + the signal
};

class Terminal {
  public:
    virtual ~Terminal() = default;
    // Text at a 1-based position; a missing scheme keeps the colours the
    // screen already has there. Text past column 80 is cut.
    virtual void put(int line, int column, std::string_view text, uint8_t attr,
                     std::optional<Scheme> scheme) = 0;
    virtual void clear(Scheme scheme) = 0;
    virtual void bell() = 0;
    virtual void set_cursor(int line, int column) = 0;
    virtual Key read_key() = 0;
    // Shows what was put so far (the real screen); the grid is always current.
    virtual void refresh() = 0;
    // Restores the terminal before another program takes it over.
    virtual void suspend() {}
    // Drops what was typed ahead, for a wait whose keys nobody meant.
    virtual void discard_typed_keys() {}
    // Whether an operator sits at it (false for a run without a terminal).
    virtual bool interactive() const { return true; }
    // Position of the cursor, 1-based, for displays without position.
    virtual int cursor_line() const = 0;
    virtual int cursor_column() const = 0;
};

class GridTerminal : public Terminal {
  public:
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override;
    void clear(Scheme scheme) override;
    void set_cursor(int line, int column) override;
    int cursor_line() const override { return cursor_line_; }
    int cursor_column() const override { return cursor_column_; }

    const Cell& cell(int line, int column) const { return grid_[line - 1][column - 1]; }
    // One screen line as UTF-8 text (frames as box-drawing characters).
    std::string line_text(int line) const;
    // The whole screen, 24 lines joined by newlines, trailing blanks kept.
    std::string screen_text() const;
    int bells() const { return bells_; }

  protected:
    std::array<std::array<Cell, kColumns>, kLines> grid_{};
    int cursor_line_ = 1;
    int cursor_column_ = 1;
    int bells_ = 0;
};

// How a code page 437 frame byte is drawn, from the best a terminal can
// show to the least: the box-drawing character (UTF-8 locales), the
// terminal's own line drawing (the letter naming it in terminfo's acsc
// table), and plain ASCII, so that a frame is never drawn as nothing.
struct FrameGlyph {
    unsigned char cp437;
    const char* utf8;
    wchar_t wide;
    char acs;
    char ascii;
};
enum class FrameStyle { Unicode, LineDrawing, Ascii };
// The glyph of a frame byte, or null for any other byte.
const FrameGlyph* frame_glyph(unsigned char c);
// The UTF-8 box-drawing character for a code page 437 frame byte, or null.
const char* frame_utf8(unsigned char c);
// What a key sequence that began with Esc stands for, given the bytes that
// followed the Esc. Sequences no form uses are KeyKind::Other.
KeyKind decode_escape_sequence(std::string_view rest);
// Whether the bytes after an Esc make a whole sequence yet.
bool escape_sequence_complete(std::string_view rest);

}  // namespace orv
