/*
 * Holds a screen as a grid of character cells with a cursor, and turns it back into UTF-8 text.
 * Writes clip at the edges and move the cursor, which later writes do not consult. Lines and
 * columns count from 1, the grid's indexes from 0.
 */
#include "runtime/terminal.h"

namespace orv {

const char* frame_utf8(unsigned char c) {
    switch (c) {
        case 0xC9:
            return "\u2554";
        case 0xCD:
            return "\u2550";
        case 0xBB:
            return "\u2557";
        case 0xBA:
            return "\u2551";
        case 0xC8:
            return "\u255A";
        case 0xBC:
            return "\u255D";
        case 0xC7:
            return "\u255F";
        case 0xC4:
            return "\u2500";
        case 0xB6:
            return "\u2562";
        default:
            return nullptr;
    }
}

// Text is clipped, never wrapped: "ABC" at column 0 leaves B and C in columns 1 and 2 and the
// cursor in 3. Without a scheme each cell keeps the one it had.
void GridTerminal::put(int line, int column, std::string_view text, uint8_t attr,
                       std::optional<Scheme> scheme) {
    if (line < 1 || line > kLines) return;
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        if (col < 1) continue;
        if (col > kColumns) break;
        Cell& c = grid_[line - 1][col - 1];
        c.ch = text[i];
        c.attr = attr;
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

// Each coordinate is checked alone, so a bad line does not stop a good column being taken.
void GridTerminal::set_cursor(int line, int column) {
    if (line >= 1 && line <= kLines) cursor_line_ = line;
    if (column >= 1 && column <= kColumns) cursor_column_ = column;
}

// The caller keeps line within 1 to kLines, as it indexes the grid directly.
std::string GridTerminal::line_text(int line) const {
    std::string out;
    for (const Cell& c : grid_[line - 1]) {
        // Frame bytes are looked up first, since they lie above 126 and would otherwise come out
        // as '?'.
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
