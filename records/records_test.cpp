// Signed amounts, the typed amount, the amount and date edits, calendar
// dates and centuries, the control entries' marks.
#include <gtest/gtest.h>

#include <map>

#include "records/account_holder.h"
#include "records/amount.h"
#include "records/data_files.h"
#include "records/edits.h"
#include "records/layouts.h"
#include "records/queue_record.h"

namespace orv {
namespace {

// A negative amount carries its sign in the last byte, where p to y stand for 0 to 9: -1234 in
// seven places is 000123 and then t for the 4. The last case is wider than its field and keeps
// only the seven low digits.
TEST(SignedAmount, EncodeAndDecodeWithTheSignInTheLastByte) {
    struct Case {
        int64_t cents;
        int width;
        const char* field;
    } cases[] = {{2500, 8, "00002500"}, {-1000, 8, "0000100p"}, {-1234, 7, "000123t"},
                 {-9, 6, "00000y"},     {0, 7, "0000000"},      {123456789, 7, "3456789"}};
    for (const auto& c : cases) {
        EXPECT_EQ(encode_signed(c.cents, c.width), c.field);
        // Compared with the cut amount, not with cents, because 123456789 in seven places can only
        // come back as 3456789.
        EXPECT_EQ(decode_signed(c.field).value(), keep_digits(c.cents, c.width)) << c.field;
    }
    // A sign letter counts only in the last byte, and a capital letter is no sign at all. Where
    // decode_signed gives no value, signed_value gives 0, so a caller of the latter can't tell a
    // bad field from a zero one.
    EXPECT_FALSE(decode_signed("00p00000"));
    EXPECT_FALSE(decode_signed("12AB"));
    EXPECT_EQ(signed_value("12AB"), 0);
}

// The minus may stand before or after the number, blanks around it are ignored, and an empty entry
// is zero, not an error. One decimal digit means tenths: 12.5 is 1250 cents.
TEST(TypedAmount, TheFormsTheOperatorMayType) {
    struct Case {
        const char* typed;
        int64_t cents;
    } cases[] = {{"12.50", 1250},   {"12.5", 1250}, {"12", 1200},    {"1,234.50", 123450},
                 {"10.00-", -1000}, {"-10", -1000}, {"   .75 ", 75}, {"", 0},
                 {"0", 0},          {".5", 50},     {"5.", 500},     {"-.5", -50}};
    for (const auto& c : cases) EXPECT_EQ(parse_typed_amount(c.typed).value(), c.cents) << c.typed;
    for (const char* bad : {"1.2.3", "1.234", "12a", "1.0,0"})
        EXPECT_FALSE(parse_typed_amount(bad)) << bad;
}

// Traced for -123456: the digits are 0123456, the first zero turns blank, the 1 brings the comma
// with it, and the minus takes the tenth place. For 0 the digit before the point still shows.
TEST(AmountEdit, WorkedExamples) {
    struct Case {
        int64_t cents;
        const char* edit;
    } cases[] = {
        {1250, "    12.50 "},    {-123456, " 1,234.56-"}, {0, "     0.00 "},
        {500, "     5.00 "},     {123450, " 1,234.50 "},  {-1500, "    15.00-"},
        {9999999, "99,999.99 "}, {10000000, "     0.00 "}};  // 100,000.00 loses its leading digit
    for (const auto& c : cases) EXPECT_EQ(amount_edit(c.cents), c.edit) << c.cents;
}

// Patients of chains of responsible parties, and the account each is
// billed to: the responsible party, and that party's responsible party in
// turn, and no further.
TEST(AccountHolder, TheResponsiblePartyAndItsOwnAreFollowed) {
    // A master record of full length with only the two chart fields filled, which are what the
    // cases here turn on.
    auto record = [](const std::string& chart, const std::string& responsible) {
        std::string r(patient::kLength, ' ');
        patient::chart_number.put(r, chart);
        patient::responsible_chart.put(r, responsible);
        return r;
    };
    // 000300 -> 000301 -> 000302; 000400 -> 000401 -> 000402 -> 000403;
    // 000500 <-> 000501; 000600 -> 000777, not on file; 000700 -> 000701 ->
    // 000778, not on file; 000800 -> 000801, which cannot be read.
    std::map<std::string, std::string> on_file;
    // 000100 and 000101 are the two ways to be one's own account holder: a responsible chart of
    // 000000, or one's own number.
    for (auto [chart, responsible] : std::map<std::string, std::string>{{"000100", "000000"},
                                                                        {"000101", "000101"},
                                                                        {"000102", "000100"},
                                                                        {"000300", "000301"},
                                                                        {"000301", "000302"},
                                                                        {"000302", "000000"},
                                                                        {"000400", "000401"},
                                                                        {"000401", "000402"},
                                                                        {"000402", "000403"},
                                                                        {"000403", "000000"},
                                                                        {"000500", "000501"},
                                                                        {"000501", "000500"},
                                                                        {"000600", "000777"},
                                                                        {"000700", "000701"},
                                                                        {"000701", "000778"},
                                                                        {"000800", "000801"},
                                                                        {"000801", "000000"}})
        on_file[chart] = record(chart, responsible);
    // Counts the calls of read, so that the cases can also prove that no party is read needlessly.
    int reads = 0;
    ReadPatientByChart read = [&](const std::string& chart, std::string& master) {
        ++reads;
        // Tested before the lookup, because 000801 is in the map: its failure must come out as
        // status 30, damaged, and not as 23, not found. A failed read leaves master as it was, and
        // the check on h.master below depends on that.
        if (chart == "000801") return FileStatus::io_error("PATIENT.DAT is damaged");
        auto it = on_file.find(chart);
        if (it == on_file.end()) return FileStatus::not_found();
        master = it->second;
        return FileStatus::ok();
    };
    // chain lists the charts in the order they are followed, from the patient to the account
    // billed. A party that could not be read still ends the chain and is still the account, with
    // unread and status telling why.
    struct Case {
        const char* patient;
        const char* account;
        std::vector<std::string> chain;
        const char* unread;  // the party that could not be read
        const char* status;
    } cases[] = {
        {"000100", "000100", {"000100"}, "", "00"},
        {"000101", "000101", {"000101"}, "", "00"},  // names itself
        {"000102", "000100", {"000102", "000100"}, "", "00"},
        {"000300", "000302", {"000300", "000301", "000302"}, "", "00"},
        {"000301", "000302", {"000301", "000302"}, "", "00"},
        {"000400", "000402", {"000400", "000401", "000402"}, "", "00"},  // 000403 not followed
        {"000500", "000500", {"000500", "000501", "000500"}, "", "00"},  // a loop ends
        {"000501", "000501", {"000501", "000500", "000501"}, "", "00"},
        {"000600", "000777", {"000600", "000777"}, "000777", "23"},
        {"000700", "000778", {"000700", "000701", "000778"}, "000778", "23"},
        {"000800", "000801", {"000800", "000801"}, "000801", "30"},
    };
    for (const Case& c : cases) {
        reads = 0;
        AccountHolder h = find_account_holder(on_file[c.patient], read);
        EXPECT_EQ(h.chart, c.account) << c.patient;
        EXPECT_EQ(h.chain, c.chain) << c.patient;
        EXPECT_EQ(h.unread, c.unread) << c.patient;
        EXPECT_EQ(h.status.code(), c.status) << c.patient;
        // The patient's own record is handed in, so it costs no read; each further chart in the
        // chain costs one. The loop 000500, 000501, 000500 therefore takes two reads, the second
        // fetching the patient again.
        EXPECT_EQ(reads, static_cast<int>(c.chain.size()) - 1) << c.patient;
        // The record is the account holder's, or the last one read.
        std::string last = h.found() ? c.account : c.chain[c.chain.size() - 2];
        // When a read fails, the unread party is last in the chain and the record held belongs to
        // the one before it: 000701 for patient 000700, and the patient's own record for 000600.
        EXPECT_EQ(patient::chart_number.of(h.master), last) << c.patient;
    }
}

// Only the month loses its leading zero; the day keeps it, as 07 shows here.
TEST(DateEdit, MonthWithoutLeadingZero) {
    EXPECT_EQ(date_edit("920307"), " 3/07/92");
    EXPECT_EQ(date_edit("251117"), "11/17/25");
}

// Numbers of 100 and more wrap to their last two digits, so 100 gives 00.
TEST(LineEdits, TwoDigitsAndTextPlacedAtAColumn) {
    struct {
        int n;
        const char* want;
    } digits[] = {{0, "00"}, {7, "07"}, {42, "42"}, {99, "99"}, {100, "00"}, {123, "23"}};
    for (const auto& c : digits) EXPECT_EQ(two_digits(c.n), c.want) << c.n;
    // The walkout's date fields suppress zeros, the age a leading zero only.
    struct {
        const char* two;
        const char* suppressed;
        const char* leading_blank;
    } zeros[] = {{"00", "  ", " 0"}, {"05", " 5", " 5"}, {"10", "10", "10"}, {"92", "92", "92"}};
    // The two edits differ only for 00: zero_suppressed blanks both digits, while
    // blank_leading_zero leaves the second zero standing.
    for (const auto& c : zeros) {
        EXPECT_EQ(zero_suppressed(c.two), c.suppressed) << c.two;
        EXPECT_EQ(blank_leading_zero(c.two), c.leading_blank) << c.two;
    }
    // Columns count from 1. Text placed past the end is preceded by blanks (column 4 of an empty
    // line gives three), text inside overwrites without shifting the rest, and text that runs over
    // the end widens the line.
    struct {
        const char* line;
        size_t column;
        const char* text;
        const char* want;
    } placed[] = {
        {"", 1, "AB", "AB"},         {"", 4, "AB", "   AB"},    {"XXXXXX", 2, "ab", "XabXXX"},
        {"XXXX", 3, "abc", "XXabc"}, {"XXXX", 5, "a", "XXXXa"},
    };
    for (const auto& c : placed)
        EXPECT_EQ(put_at(c.line, c.column, c.text), c.want) << c.line << " " << c.column;
}

// Every named field lies inside its file's record and no two of one record
// share a byte, and each name finds its own entry and no other.
TEST(DataFiles, FieldsFitTheirRecordsAndNamesFindTheirEntry) {
    for (const DataFile& f : data_files()) {
        ASSERT_NE(f.fields, nullptr) << f.name_pattern;
        // One map of bytes for each of record indexes 0 and 1. A field entered in the table with a
        // higher index would need more maps here, since field.record indexes used directly.
        std::vector<std::vector<bool>> used(2, std::vector<bool>(f.layout.record_length, false));
        for (const NamedField& field : *f.fields) {
            // An ASSERT, not an EXPECT: it must stop the test before the loop below indexes past
            // the end of the map.
            ASSERT_LE(field.field.offset + field.field.width, f.layout.record_length)
                << f.name_pattern << " " << field.name;
            for (size_t b = field.field.offset; b < field.field.offset + field.field.width; ++b) {
                EXPECT_FALSE(used[field.record][b]) << f.name_pattern << " " << field.name;
                used[field.record][b] = true;
            }
        }
        // A key length is asked of indexed files only; sequential and relative files are not
        // reached by a key.
        if (!f.sequential && f.layout.organisation == Organisation::Indexed) {
            EXPECT_GT(f.layout.key_length, 0u) << f.name_pattern;
        }
    }
    // The last part of the path must fit the whole pattern: # takes a digit and nothing else, an
    // extra digit or suffix spoils the match, and case counts.
    struct {
        const char* path;
        const char* found;  // null: not a data file
    } names[] = {{"PATIENT.DAT", "PATIENT.DAT"},   {"some/dir/PATNAME.DAT", "PATNAME.DAT"},
                 {"HISTRY92.DAT", "HISTRY##.DAT"}, {"HISTRY9X.DAT", nullptr},
                 {"HISTRY921.DAT", nullptr},       {"ARTRANS.DAT", "ARTRANS.DAT"},
                 {"STATIC.DAT.tmp", nullptr},      {"patient.dat", nullptr}};
    for (const auto& c : names) {
        const DataFile* f = data_file(c.path);
        if (!c.found) {
            EXPECT_EQ(f, nullptr) << c.path;
            // Goes on to the next name, as there is no entry to compare and f is null.
            continue;
        }
        ASSERT_NE(f, nullptr) << c.path;
        EXPECT_STREQ(f->name_pattern, c.found) << c.path;
    }
    // The record index matters for STATIC.DAT: offset 30 is phone_number in its second record,
    // index 1, but lies within heading_line_1 in the first. Unnamed bytes are reported counting
    // from 1, so offset 4 reads as byte 5.
    EXPECT_EQ(field_at("HISTRY92.DAT", 0, history::amount.offset), "amount");
    EXPECT_EQ(field_at("STATIC.DAT", 1, practice::phone_number.offset), "phone_number");
    EXPECT_EQ(field_at("NOTOURS.DAT", 0, 4), "byte 5");
}

TEST(Names, UpToTheFirstDoubleBlankAndFixedWidth) {
    EXPECT_EQ(up_to_double_blank("JOHN        "), "JOHN");
    EXPECT_EQ(up_to_double_blank("MARY ANN  X"), "MARY ANN");
    EXPECT_EQ(up_to_double_blank("ABCDEFGHIJKL"), "ABCDEFGHIJKL");
    // ABC leaves room for two more characters, so DEFG is cut to DE.
    EXPECT_EQ(FixedLine(5).add("ABC").add("DEFG").str(), "ABCDE");
}

// 000229 passes because 00 is taken as 2000, a leap year by the rule of 400, while 250229 fails as
// 2025 has no leap day. The other bad dates fail on the month, the day or a character that is no
// digit.
TEST(CalendarDate, RealDatesOnly) {
    for (const char* ok : {"920229", "000229", "251231", "260101"})
        EXPECT_TRUE(is_calendar_date(ok, 2026)) << ok;
    for (const char* bad : {"000000", "251301", "250100", "250431", "250229", "9202AB"})
        EXPECT_FALSE(is_calendar_date(bad, 2026)) << bad;
}

// 000000 and 999999 are no account posted to and no transaction's date:
// a queued record with either is passed over, a history record with either
// is an account's header or trailer. Nothing near them is taken for them.
TEST(ControlEntry, OnlyTheTwoMarksInEitherFieldAreNoTransaction) {
    struct Case {
        const char* account;
        const char* date;
        bool control;
    };
    // The last five cases are near misses: neighbouring numbers, a blank in place of a digit,
    // seven zeros, and empty text. A mark must match in full, and one in either field is enough.
    const Case cases[] = {
        {"000123", "920203", false}, {"000000", "920203", true},   {"999999", "920203", true},
        {"000123", "000000", true},  {"000123", "999999", true},   {"000000", "999999", true},
        {"000001", "999998", false}, {"999998", "000001", false},  {"00000 ", "920203", false},
        {"000123", " 99999", false}, {"0000000", "920203", false}, {"", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_control_entry(c.account, c.date), c.control) << c.account << " " << c.date;
    EXPECT_TRUE(is_control_value(history::kHeaderDate));
    EXPECT_TRUE(is_control_value(history::kTrailerDate));
    // Reads the date back out of the built keys, which proves that header_key and trailer_key put
    // it where the layout has it. There 000000 sorts before an account's real dates and 999999
    // after them.
    EXPECT_EQ(history::transaction_date.of(history::header_key("000123")), history::kHeaderDate);
    EXPECT_EQ(history::transaction_date.of(history::trailer_key("000123")), history::kTrailerDate);
}

// Two digits equal to the current year's stay in this century; one more falls back nearly a
// hundred years, so in 2026 a 26 is 2026 but a 27 is 1927.
TEST(Century, LatestYearNotAfterToday) {
    EXPECT_EQ(full_year_of(26, 2026), 2026);
    EXPECT_EQ(full_year_of(92, 2026), 1992);
    EXPECT_EQ(full_year_of(25, 2026), 2025);
    EXPECT_EQ(full_year_of(27, 2026), 1927);
    EXPECT_EQ(full_year_of(0, 2000), 2000);
}

}  // namespace
}  // namespace orv

namespace orv {
namespace {

// Exactly the accepted forms are amounts; every other text is none, never
// another amount.
TEST(TypedAmount, AnythingButTheAcceptedFormsIsRefused) {
    // Empty braces mean refused. A comma must have exactly three digits after it, so 45,00 is not
    // taken for 4500 or 45.00. At most five digits may stand before the point, which keeps an
    // amount within the seven that amount_edit can show.
    struct Case {
        const char* typed;
        std::optional<int64_t> cents;
    } cases[] = {
        {"99,999.99", 9999999},
        {"99999.99", 9999999},
        {"12,345", 1234500},
        {"1,234", 123400},
        {"12.", 1200},
        {".5", 50},
        {"-0", 0},
        {"0.00-", 0},
        {"45,00", {}},
        {"50.000", {}},
        {"100000", {}},
        {"123456.78", {}},
        {"12-50", {}},
        {"1,23", {}},
        {"1,2345", {}},
        {"12,34.5", {}},
        {",123", {}},
        {"123,", {}},
        {"-", {}},
        {".", {}},
        {",", {}},
        {"-10-", {}},
        {"--10", {}},
        {"1 2", {}},
        {"100,000.00", {}},
        {"+10", {}},
    };
    // The optionals are compared whole, so a refused text and a zero stay apart: -0 must give 0,
    // while a lone minus must give no value.
    for (const Case& c : cases) EXPECT_EQ(parse_typed_amount(c.typed), c.cents) << c.typed;
}

// The digits the queue's layout has, as the database's constraint on the
// queue checks them; the empty-queue record is of the layout.
TEST(QueueRecord, DigitsWhereTheLayoutHasDigits) {
    // In layout order: account 000123, date 920203, type 1, patient 000123, procedure 00150,
    // amount 00001000 (10.00) and flag 0.
    const std::string good = "000123920203100012300150000010000";
    ASSERT_EQ(good.size(), transaction::kLength);
    EXPECT_EQ(transaction::layout_fault(good), "");
    EXPECT_EQ(transaction::layout_fault(transaction::empty_queue_record()), "");
    EXPECT_EQ(transaction::layout_fault(good.substr(0, 32) + "p"), "");  // the flag is free
    std::string negative = good;
    // Byte 31 is the last of the amount, so p there turns 10.00 into -10.00.
    negative[31] = 'p';
    EXPECT_EQ(transaction::layout_fault(negative), "");
    // Each case spoils one byte of the good record, so the fault named must be that field's. A
    // minus sign inside the amount is refused, and z is the first letter past the sign letters p
    // to y.
    struct Case {
        size_t at;
        char put;
        const char* fault;
    } cases[] = {{2, 'x', "account_chart is not 6 digits"},
                 {7, '/', "transaction_date is not 6 digits"},
                 {6, 'A', "transaction_date is not 6 digits"},
                 {12, ' ', "transaction_type is not a digit"},
                 {15, 'x', "patient_chart is not 6 digits"},
                 {25, '-', "amount is not a signed amount of 8 digits"},
                 {31, 'z', "amount is not a signed amount of 8 digits"}};
    for (const auto& c : cases) {
        std::string bad = good;
        bad[c.at] = c.put;
        EXPECT_EQ(transaction::layout_fault(bad), c.fault) << bad;
    }
    EXPECT_EQ(transaction::layout_fault(good.substr(0, 32)), "a record of 32 bytes, not 33");
    // The right length and an empty queue's zeros, but the last byte is not blank. It is thus not
    // the empty-queue record, and its blank transaction type is a fault.
    EXPECT_NE(transaction::layout_fault(std::string(12, '0') + std::string(20, ' ') + "x"), "");
}

}  // namespace
}  // namespace orv
