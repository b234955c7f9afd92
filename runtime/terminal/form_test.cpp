// Forms on the virtual terminal: painting as the table says, boxes over a
// screen, the editing keys, hand-over of numeric fields, and fields that
// keep what was typed last.
#include "runtime/terminal/form.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstring>
#include <string>

#include "runtime/terminal/virtual_terminal.h"
#include "screens/box.h"

namespace orv {
namespace {

Form sample() {
    Form f;
    f.clear_screen = true;
    f.items = {literal(1, 27, "  TITLE  ", kReverse), literal(3, 5, "NAME:", kHighlight),
               input(3, 11, 8, "name"), literal(0, 21, "CHART:"),
               input(3, 28, 6, "chart", kPlain, FieldClass::Numeric)};
    return f;
}

TEST(Form, PaintsItemsAtTheirPositionsWithAttributesAndScheme) {
    VirtualTerminal t;
    Form f = sample();
    FormData d(f);
    d.set("name", "ANN");
    display_form(t, f, d);
    EXPECT_EQ(t.line_text(3).substr(0, 34), "    NAME: ANN       CHART:        ");
    EXPECT_EQ(t.cell(1, 27).attr, kReverse);
    EXPECT_EQ(t.cell(3, 5).attr, kHighlight);
    EXPECT_EQ(t.cell(3, 21).ch, 'C');  // column-only item on the line before
    Form box;
    box.items = {literal(2, 3, "\xC9\xCD\xBB", kHighlight, Scheme::Box)};
    FormData bd(box);
    display_form(t, box, bd);
    EXPECT_EQ(t.line_text(2).substr(0, 11), "  \u2554\u2550\u2557");
    EXPECT_EQ(t.cell(2, 3).scheme, Scheme::Box);
    EXPECT_EQ(t.cell(2, 6).scheme, Scheme::Normal);
    EXPECT_EQ(t.line_text(3).substr(0, 13), "    NAME: ANN");  // outside the box unchanged
}

struct EditCase {
    const char* keys;
    const char* name;
    const char* chart;
    const char* code;
};

class FormEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(FormEditing, KeysEditTheFields) {
    const EditCase& c = GetParam();
    VirtualTerminal t(c.keys);
    Form f = sample();
    FormData d(f);
    d.set("name", "OLDNAME");
    display_form(t, f, d);
    EXPECT_EQ(accept_form(t, f, d), c.code);
    EXPECT_EQ(d.get("name"), std::string(c.name) + std::string(8 - std::strlen(c.name), ' '));
    EXPECT_EQ(d.get("chart"), c.chart);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, FormEditing,
    ::testing::Values(EditCase{"{ENTER}", "OLDNAME", "000000", "00"},
                      EditCase{"NEW{TAB}1{ENTER}", "NEW", "000001", "00"},  // first key replaces
                      EditCase{"{END}{BS}X{F4}", "OLDNAMX", "000000", "05"},
                      EditCase{"{RIGHT}{DEL}{DEL}{ESC}", "ONAME", "000000", "01"},
                      EditCase{"{HOME}Z{F1}", "ZOLDNAME", "000000", "02"},
                      EditCase{"ABCDEFGHIJ{F2}", "ABCDEFGH", "000000", "03"},  // a full field stays
                      EditCase{"{DOWN}12a3{UP}Q{F3}", "Q", "000123", "04"},
                      EditCase{"{BTAB}9{F5}", "OLDNAME", "000009", "06"}),
    // Named by the case and the code it ends with, so that the names stay
    // the same from one build to the next.
    [](const ::testing::TestParamInfo<EditCase>& info) {
        return "Case" + std::to_string(info.index) + "EndsWith" + info.param.code;
    });

TEST(Form, AFieldKeepsWhatWasTypedAcrossDisplays) {
    VirtualTerminal t("SMITH{ENTER}{ENTER}");
    Form f = sample();
    FormData d(f);
    display_form(t, f, d);
    accept_form(t, f, d);
    display_form(t, f, d);
    EXPECT_EQ(t.line_text(3).substr(10, 5), "SMITH");
    accept_form(t, f, d);
    EXPECT_EQ(d.get("name"), "SMITH   ");
}

TEST(Form, NumericHandOver) {
    EXPECT_EQ(numeric_hand_over("1", 6), "000001");
    EXPECT_EQ(numeric_hand_over(" 3", 2), "03");
    EXPECT_EQ(numeric_hand_over("  ", 2), "00");
    EXPECT_EQ(numeric_hand_over("1234567", 6), "234567");
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Sequences as terminals send them when curses has no name for them: the
// keys the forms use are decoded, every other one is one ignored key.
TEST(KeySequences, DecodedWholeOrIgnoredWhole) {
    struct Case {
        const char* rest;  // what followed the Esc
        KeyKind kind;
    } cases[] = {
        {"[1~", KeyKind::Home},   {"[4~", KeyKind::End},      {"[H", KeyKind::Home},
        {"OF", KeyKind::End},     {"[3~", KeyKind::Delete},   {"[A", KeyKind::Up},
        {"OD", KeyKind::Left},    {"[Z", KeyKind::BackTab},   {"OP", KeyKind::F1},
        {"[15~", KeyKind::F5},    {"[[D", KeyKind::F4},       {"[[E", KeyKind::F5},
        {"[2~", KeyKind::Other},  {"[5~", KeyKind::Other},    {"[6~", KeyKind::Other},
        {"[17~", KeyKind::Other}, {"[24~", KeyKind::Other},   {"[1;5A", KeyKind::Other},
        {"x", KeyKind::Other},    {"\x1b[A", KeyKind::Other}, {"[200~", KeyKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(escape_sequence_complete(c.rest)) << c.rest;
        EXPECT_EQ(decode_escape_sequence(c.rest), c.kind) << c.rest;
        // Every part before the end is not yet a whole sequence.
        std::string_view r(c.rest);
        for (size_t n = 1; n < r.size(); ++n)
            EXPECT_FALSE(escape_sequence_complete(r.substr(0, n))) << c.rest << " " << n;
    }
    EXPECT_FALSE(escape_sequence_complete(""));
}

// A key no form uses rings the bell and changes nothing: the fields keep
// their content, the accept goes on, Enter then ends it.
TEST(KeySequences, UnknownKeysDoNothingButRing) {
    Form f;
    f.items = {input(1, 1, 5, "a"), input(2, 1, 5, "b")};
    FormData data(f);
    data.set("a", "AB");
    VirtualTerminal term("{OTHER}{OTHER}{ENTER}");
    EXPECT_EQ(accept_form(term, f, data), kKeyEnter);
    EXPECT_EQ(data.get("a"), "AB   ");
    EXPECT_EQ(term.bells(), 2);
}

// Which ways a line character's lines run, and whether they are double.
struct Arms {
    bool up = false, down = false, left = false, right = false;
    bool double_vertical = false, double_horizontal = false;
    bool operator==(const Arms&) const = default;
};

// The arms of a box-drawing character, read off the way Unicode lays the
// block out: the light and double lines, then U+2552 to U+256C in groups
// of three (single vertical with double horizontal, double vertical with
// single horizontal, both double) for down-right, down-left, up-right,
// up-left, vertical-right, vertical-left, down-horizontal, up-horizontal
// and vertical-horizontal. Anything else: no arms at all.
Arms unicode_arms(char32_t cp) {
    Arms a;
    if (cp == 0x2500 || cp == 0x2550) {
        a.left = a.right = true;
        a.double_horizontal = cp == 0x2550;
    } else if (cp == 0x2502 || cp == 0x2551) {
        a.up = a.down = true;
        a.double_vertical = cp == 0x2551;
    } else if (cp >= 0x2552 && cp <= 0x256C) {
        const struct {
            bool up, down, left, right;
        } group[] = {{0, 1, 0, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 0, 1, 0}, {1, 1, 0, 1},
                     {1, 1, 1, 0}, {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}};
        auto g = group[(cp - 0x2552) / 3];
        unsigned which = (cp - 0x2552) % 3;
        a = {g.up, g.down, g.left, g.right, which != 0, which != 1};
    }
    return a;
}

// The arms of a letter of the terminal's line-drawing set, as terminfo's
// acsc names them (the VT100's j k l m n q t u v w x); double is the
// terminal's to choose.
Arms line_drawing_arms(char letter) {
    switch (letter) {
        case 'j':
            return {true, false, true, false};
        case 'k':
            return {false, true, true, false};
        case 'l':
            return {false, true, false, true};
        case 'm':
            return {true, false, false, true};
        case 'n':
            return {true, true, true, true};
        case 'q':
            return {false, false, true, true};
        case 't':
            return {true, true, false, true};
        case 'u':
            return {true, true, true, false};
        case 'v':
            return {true, false, true, true};
        case 'w':
            return {false, true, true, true};
        case 'x':
            return {true, true, false, false};
    }
    return {};
}

// The character code page 437 has at byte b, in UTF-8, as iconv reads it.
std::string cp437_character(unsigned char b) {
    iconv_t cd = ::iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1)) return "";
    char in[1] = {static_cast<char>(b)}, out[8] = {};
    char *from = in, *to = out;
    size_t left = 1, room = sizeof out;
    size_t done = ::iconv(cd, &from, &left, &to, &room);
    ::iconv_close(cd);
    return done == static_cast<size_t>(-1) ? "" : std::string(out, to);
}

char32_t decoded(const std::string& utf8) {
    if (utf8.size() != 3) return 0;
    auto u = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(utf8[i])); };
    return (u(0) & 0x0F) << 12 | (u(1) & 0x3F) << 6 | (u(2) & 0x3F);
}

// Each frame byte shows in every style as the same shape: its box-drawing
// character is the one code page 437 has at that byte, the terminal's
// line-drawing letter runs the same ways, and the ASCII stand-in is - for
// a line across, | for one down and + where lines meet. Sides and corners
// are double; the separators are single lines joined to the double sides.
TEST(Frames, EveryFrameByteHasAGlyphOfEachStyle) {
    size_t glyphs = 0;
    for (unsigned b = 0x80; b <= 0xFF; ++b) {
        const FrameGlyph* g = frame_glyph(static_cast<unsigned char>(b));
        if (!g) continue;
        ++glyphs;
        SCOPED_TRACE(b);
        EXPECT_EQ(g->cp437, b);
        std::string own = cp437_character(static_cast<unsigned char>(b));
        ASSERT_FALSE(own.empty());
        EXPECT_EQ(std::string(g->utf8), own);
        EXPECT_EQ(std::string(frame_utf8(static_cast<unsigned char>(b))), own);
        char32_t cp = decoded(own);
        EXPECT_EQ(static_cast<char32_t>(g->wide), cp);
        Arms arms = unicode_arms(cp);
        ASSERT_TRUE(arms.up || arms.down || arms.left || arms.right) << "not a line character";
        Arms drawn = line_drawing_arms(g->acs);
        EXPECT_TRUE(drawn.up == arms.up && drawn.down == arms.down && drawn.left == arms.left &&
                    drawn.right == arms.right)
            << g->acs;
        bool across = arms.left || arms.right, down = arms.up || arms.down;
        EXPECT_EQ(g->ascii, across && down ? '+' : across ? '-' : '|');
        if (down) {
            EXPECT_TRUE(arms.double_vertical);
        }
    }
    // Every frame byte the screens draw has its glyphs.
    using namespace frame;
    for (char b : {kTopLeft, kDouble, kTopRight, kSide, kBottomLeft, kBottomRight, kTeeLeft,
                   kSingle, kTeeRight})
        EXPECT_NE(frame_glyph(static_cast<unsigned char>(b)), nullptr) << int(b);
    EXPECT_EQ(glyphs, 9u);
    EXPECT_TRUE(unicode_arms(decoded(frame_utf8(0xCD))).double_horizontal);
    EXPECT_FALSE(unicode_arms(decoded(frame_utf8(0xC4))).double_horizontal);
    for (unsigned char tee : {0xC7, 0xB6})
        EXPECT_FALSE(unicode_arms(decoded(frame_utf8(tee))).double_horizontal);
    EXPECT_EQ(frame_glyph('A'), nullptr);
    EXPECT_EQ(frame_glyph(0xB0), nullptr);  // a shade, no line
}

}  // namespace
}  // namespace orv
