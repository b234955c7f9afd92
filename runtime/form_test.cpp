// Forms on the virtual terminal: painting as the table says, boxes over a
// screen, the editing keys, hand-over of numeric fields, and fields that
// keep what was typed last.
#include "runtime/form.h"

#include <gtest/gtest.h>

#include <cstring>

#include "runtime/virtual_terminal.h"

namespace orv {
namespace {

// Two fields on row 3: name in columns 11 to 18, chart in 28 to 33. Row 0 in the CHART: literal
// means the row of the item before it, here 3.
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
    // Columns 28 to 33 are blank because chart was not set; its zeros come when accept_form hands
    // the field over.
    EXPECT_EQ(t.line_text(3).substr(0, 34), "    NAME: ANN       CHART:        ");
    EXPECT_EQ(t.cell(1, 27).attr, kReverse);
    EXPECT_EQ(t.cell(3, 5).attr, kHighlight);
    EXPECT_EQ(t.cell(3, 21).ch, 'C');  // column-only item on the line before
    Form box;
    box.items = {literal(2, 3, "\xC9\xCD\xBB", kHighlight, Scheme::Box)};
    FormData bd(box);
    display_form(t, box, bd);
    // Each box character comes back as three bytes of UTF-8, so 2 blanks and 9 bytes make 11.
    EXPECT_EQ(t.line_text(2).substr(0, 11), "  \u2554\u2550\u2557");
    EXPECT_EQ(t.cell(2, 3).scheme, Scheme::Box);
    EXPECT_EQ(t.cell(2, 6).scheme, Scheme::Normal);
    EXPECT_EQ(t.line_text(3).substr(0, 13), "    NAME: ANN");  // outside the box unchanged
}

// One script of keys, the field values it must leave and the code accept_form must return; name is
// given without its padding.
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

// In the third to fifth cases a cursor key comes first, so the old text is edited, not replaced:
// {RIGHT}{DEL}{DEL} takes L and D out of OLDNAME. The numeric field ignores the "a" in 12a3, and
// {BTAB} from the first field wraps to the last.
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
    // One script serves both accepts: the second gets just {ENTER} and must hand back the stored
    // name.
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

// Blanks turn into zeros on the left, and a value too long keeps its last digits: 1234567 in 6
// places loses the 1.
TEST(Form, NumericHandOver) {
    EXPECT_EQ(numeric_hand_over("1", 6), "000001");
    EXPECT_EQ(numeric_hand_over(" 3", 2), "03");
    EXPECT_EQ(numeric_hand_over("  ", 2), "00");
    EXPECT_EQ(numeric_hand_over("1234567", 6), "234567");
}

}  // namespace
}  // namespace orv
