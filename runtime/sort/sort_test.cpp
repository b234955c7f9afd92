// The sort: keys, equal keys in input order, in memory and spilled.
#include "runtime/sort/sort.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::read_bytes;
using testing::TempDir;

// A budget that keeps the sort in memory or spills it, and the keys'
// bytes: digits (sorted as numbers), letters, or digits with one letter
// among them (which must sort as bytes all the same).
struct SortCase {
    size_t budget;
    const char* alphabet;
    bool one_letter;
};
class SortTest : public ::testing::TestWithParam<SortCase> {};

// Records "KKKn": key KKK (read in the order 2nd, 1st, 3rd), n the input
// order. Equal keys keep input order, in memory and when runs spill to the
// work file.
TEST_P(SortTest, SortsByKeysKeepingInputOrderOfEqualKeys) {
    TempDir dir;
    std::string input;
    std::vector<std::string> records;
    unsigned seed = 7;
    const char* alphabet = GetParam().alphabet;
    for (int i = 0; i < 500; ++i) {
        seed = seed * 1103515245 + 12345;
        char rec[16];
        std::snprintf(rec, sizeof rec, "%c%c%c%04d", alphabet[(seed >> 16) % 5],
                      alphabet[(seed >> 8) % 3], alphabet[(seed >> 4) % 2], i);
        if (GetParam().one_letter && i == 250) rec[0] = 'Z';
        records.push_back(rec);
        input += rec;
    }
    EXPECT_TRUE(io::replace_file(dir.file("IN.DAT"), input).success());
    Sorter s(dir.file("SORT.TMP"), 7, {{1, 1}, {0, 1}, {2, 1}}, GetParam().budget);
    ASSERT_TRUE(s.sort_file(dir.file("IN.DAT")).success());
    std::vector<std::string> expected = records;
    std::stable_sort(
        expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
            return std::make_tuple(a[1], a[0], a[2]) < std::make_tuple(b[1], b[0], b[2]);
        });
    std::vector<std::string> got;
    std::string rec;
    uint64_t ordinal;
    while (s.sort_return(rec, ordinal).success()) {
        EXPECT_EQ(records[ordinal], rec);
        got.push_back(rec);
    }
    EXPECT_EQ(s.sort_return(rec).code(), "10");
    EXPECT_EQ(s.end_sort().code(), "00");
    EXPECT_EQ(got, expected);
    if (GetParam().budget < 1000) {
        EXPECT_GT(s.runs_spilled(), 1u);
    }
    EXPECT_FALSE(io::file_exists(dir.file("SORT.TMP")));
}

INSTANTIATE_TEST_SUITE_P(
    InMemoryAndSpilled, SortTest,
    ::testing::Values(SortCase{1u << 20, "ABCDE", false}, SortCase{200u, "ABCDE", false},
                      SortCase{1u << 20, "90817", false}, SortCase{200u, "90817", false},
                      SortCase{1u << 20, "90817", true}, SortCase{200u, "90817", true}),
    [](const ::testing::TestParamInfo<SortCase>& info) {
        const SortCase& c = info.param;
        return std::string(c.budget < 1000 ? "Spilled" : "InMemory") +
               (std::isdigit(static_cast<unsigned char>(c.alphabet[0])) ? "Digits" : "Letters") +
               (c.one_letter ? "WithOneLetter" : "");
    });

TEST(Sort, AMissingInputFailsTheSort) {
    TempDir dir;
    Sorter s(dir.file("SORT.TMP"), 6, {{0, 1}});
    EXPECT_EQ(s.sort_file(dir.file("NONE.DAT")).code(), "35");
    std::string rec;
    EXPECT_EQ(s.sort_return(rec).code(), "35");
    EXPECT_EQ(s.end_sort().code(), "35");
}

}  // namespace
}  // namespace orv
