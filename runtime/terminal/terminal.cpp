/*
 * Keeps a screen as a grid of cells in memory and holds the lookups for frame characters and keys.
 * Writing, clearing and moving the cursor change only the grid and the cursor position, both
 * counted from 1; nothing here paints a device. The text views read the grid back, turning frame
 * bytes into UTF-8 through the glyph table. The two escape sequence functions work on the bytes
 * after the first Esc: one tells when a sequence is whole, the other names its key.
 */
#include "runtime/terminal/terminal.h"

namespace orv {

namespace {
// Double outside, single separators joined to the double sides (╟ ╢).
constexpr FrameGlyph kFrameGlyphs[] = {
    {0xC9, "\u2554", L'\u2554', 'l', '+'},  // top left
    {0xCD, "\u2550", L'\u2550', 'q', '-'},  // double horizontal
    {0xBB, "\u2557", L'\u2557', 'k', '+'},  // top right
    {0xBA, "\u2551", L'\u2551', 'x', '|'},  // double vertical
    {0xC8, "\u255A", L'\u255A', 'm', '+'},  // bottom left
    {0xBC, "\u255D", L'\u255D', 'j', '+'},  // bottom right
    {0xC7, "\u255F", L'\u255F', 't', '+'},  // double vertical, single right
    {0xC4, "\u2500", L'\u2500', 'q', '-'},  // single horizontal
    {0xB6, "\u2562", L'\u2562', 'u', '+'},  // double vertical, single left
};
}  // namespace

// The result points into the static table, so it stays valid and is not to be freed; null means
// the byte is no frame character.
const FrameGlyph* frame_glyph(unsigned char c) {
    for (const FrameGlyph& g : kFrameGlyphs)
        if (g.cp437 == c) return &g;
    return nullptr;
}

const char* frame_utf8(unsigned char c) {
    const FrameGlyph* g = frame_glyph(c);
    return g ? g->utf8 : nullptr;
}

bool escape_sequence_complete(std::string_view rest) {
    if (rest.empty()) return false;
    // A second Esc is skipped and the rest judged alone, so Esc Esc [ A is swallowed as one
    // sequence; the table has no such entry and it decodes as Other.
    if (rest[0] == '\x1b') return escape_sequence_complete(rest.substr(1));
    if (rest[0] == 'O') return rest.size() >= 2;
    if (rest[0] != '[') return true;  // Alt and a key: two bytes
    // The console's function keys: Esc [ [ and a letter.
    if (rest.size() >= 2 && rest[1] == '[') return rest.size() >= 3;
    // A control sequence ends with its final byte, @ to ~.
    unsigned char last = static_cast<unsigned char>(rest.back());
    // The size test matters because [ itself lies in the final byte range; without it a bare [
    // would already count as whole.
    return rest.size() >= 2 && last >= 0x40 && last <= 0x7E;
}

KeyKind decode_escape_sequence(std::string_view rest) {
    static const struct {
        const char* seq;
        KeyKind kind;
    } known[] = {
        {"[A", KeyKind::Up},      {"[B", KeyKind::Down},  {"[C", KeyKind::Right},
        {"[D", KeyKind::Left},    {"[H", KeyKind::Home},  {"[F", KeyKind::End},
        {"[Z", KeyKind::BackTab}, {"OA", KeyKind::Up},    {"OB", KeyKind::Down},
        {"OC", KeyKind::Right},   {"OD", KeyKind::Left},  {"OH", KeyKind::Home},
        {"OF", KeyKind::End},     {"OM", KeyKind::Enter}, {"OP", KeyKind::F1},
        {"OQ", KeyKind::F2},      {"OR", KeyKind::F3},    {"OS", KeyKind::F4},
        {"[[A", KeyKind::F1},     {"[[B", KeyKind::F2},   {"[[C", KeyKind::F3},
        {"[[D", KeyKind::F4},     {"[[E", KeyKind::F5},   {"[1~", KeyKind::Home},
        {"[7~", KeyKind::Home},   {"[4~", KeyKind::End},  {"[8~", KeyKind::End},
        {"[3~", KeyKind::Delete}, {"[11~", KeyKind::F1},  {"[12~", KeyKind::F2},
        {"[13~", KeyKind::F3},    {"[14~", KeyKind::F4},  {"[15~", KeyKind::F5},
    };
    // Only an exact match counts, so [A is Up but [1;5A is Other.
    for (const auto& k : known)
        if (rest == k.seq) return k.kind;
    return KeyKind::Other;
}

void GridTerminal::put(int line, int column, std::string_view text, uint8_t attr,
                       std::optional<Scheme> scheme) {
    if (line < 1 || line > kLines) return;
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        // Text starting left of the screen loses only its head: ABCD at column -1 shows C in
        // column 1.
        if (col < 1) continue;
        if (col > kColumns) break;
        Cell& c = grid_[line - 1][col - 1];
        c.ch = text[i];
        c.attr = attr;
        // Without a scheme the cell keeps the one it had.
        if (scheme) c.scheme = *scheme;
    }
    int end = column + static_cast<int>(text.size());
    cursor_line_ = line;
    cursor_column_ = end > kColumns ? kColumns : (end < 1 ? 1 : end);
}

void GridTerminal::clear(Scheme scheme) {
    for (auto& row : grid_)
        for (Cell& c : row) c = Cell{' ', kPlain, scheme};
    cursor_line_ = 1;
    cursor_column_ = 1;
}

void GridTerminal::set_cursor(int line, int column) {
    // Each coordinate is checked by itself, so a bad line still lets a good column take effect.
    if (line >= 1 && line <= kLines) cursor_line_ = line;
    if (column >= 1 && column <= kColumns) cursor_column_ = column;
}

// The line must be 1 to kLines, as it is not checked. Frame characters take several bytes, so byte
// offsets in the result can differ from columns.
std::string GridTerminal::line_text(int line) const {
    std::string out;
    for (const Cell& c : grid_[line - 1]) {
        if (const char* f = frame_utf8(static_cast<unsigned char>(c.ch)))
            out += f;
        else
            out += (static_cast<unsigned char>(c.ch) < 32 || static_cast<unsigned char>(c.ch) > 126)
                       ? '?'
                       : c.ch;
    }
    return out;
}

std::string GridTerminal::screen_text() const {
    std::string out;
    for (int l = 1; l <= kLines; ++l) {
        out += line_text(l);
        if (l < kLines) out += '\n';
    }
    return out;
}

}  // namespace orv
