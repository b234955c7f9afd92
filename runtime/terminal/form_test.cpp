// Forms on the virtual terminal: painting as the table says, boxes over a
// screen, the editing keys, hand-over of numeric fields, and fields that
// keep what was typed last.
#include "runtime/terminal/form.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/terminal/virtual_terminal.h"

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
                      EditCase{"{BTAB}9{F5}", "OLDNAME", "000009", "06"}));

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

// Each frame byte has a box-drawing character, a line-drawing letter of the
// terminal and an ASCII stand-in; the separators are single lines joined
// to double sides.
TEST(Frames, EveryFrameByteHasAGlyphOfEachStyle) {
    struct Case {
        unsigned char cp437;
        const char* utf8;
        char acs;
        char ascii;
    } cases[] = {
        {0xC9, "\u2554", 'l', '+'}, {0xCD, "\u2550", 'q', '-'}, {0xBB, "\u2557", 'k', '+'},
        {0xBA, "\u2551", 'x', '|'}, {0xC8, "\u255A", 'm', '+'}, {0xBC, "\u255D", 'j', '+'},
        {0xC7, "\u255F", 't', '+'}, {0xC4, "\u2500", 'q', '-'}, {0xB6, "\u2562", 'u', '+'},
    };
    for (const Case& c : cases) {
        const FrameGlyph* g = frame_glyph(c.cp437);
        ASSERT_NE(g, nullptr) << int(c.cp437);
        EXPECT_STREQ(g->utf8, c.utf8);
        EXPECT_EQ(g->acs, c.acs);
        EXPECT_EQ(g->ascii, c.ascii);
        EXPECT_NE(g->wide, L'\0');
    }
    EXPECT_EQ(frame_glyph('A'), nullptr);
    EXPECT_EQ(frame_glyph(0xB0), nullptr);
}

}  // namespace
}  // namespace orv
