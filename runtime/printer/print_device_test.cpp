// LPT1: the print stream's bytes, readiness, pipes and printer commands.
#include "runtime/printer/print_device.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::read_bytes;
using testing::TempDir;

TEST(PrintDevice, AdvancingOverprintAndFormFeed) {
    TempDir dir;
    PrintDevice p(dir.file("LPT1.PRN"));
    EXPECT_EQ(p.test_printer(), kPrinterReady);
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_after("TITLE   ", 0).success());
    EXPECT_TRUE(p.write_after("UNDERLINE", 0).success());  // lands on a line that holds text
    EXPECT_TRUE(p.write_before("NEXT", 2).success());
    EXPECT_TRUE(p.write_after("", 1).success());
    EXPECT_TRUE(p.write_after("LAST", PrintDevice::kPage).success());
    EXPECT_TRUE(p.write_before("", PrintDevice::kPage).success());
    EXPECT_EQ(p.close_file().code(), "00");
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_before("SECOND", PrintDevice::kPage).success());
    EXPECT_TRUE(p.close_file().success());
    EXPECT_EQ(read_bytes(dir.file("LPT1.PRN")), "TITLE\rUNDERLINE\rNEXT\n\n\n\fLAST\fSECOND\f");
}

// A document that stops part-way gets the end of the line it stands on and
// a form feed, on a file and through a command alike, so the next document
// starts on a page of its own; a document closed whole gets neither.
TEST(PrintDevice, ADocumentClosedUnfinishedEndsItsLineAndEjectsThePage) {
    struct Case {
        std::function<void(PrintDevice&)> writes;
        const char* bytes;  // of the unfinished document and a whole one after it
    } cases[] = {
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_after("LINE", 1).success()); }, "\nLINE\n\f"},
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_before("LINE", 1).success()); }, "LINE\n\f"},
        {[](PrintDevice& p) { ASSERT_TRUE(p.write_before("", 1).success()); }, "\n\f"},
        {[](PrintDevice&) {}, "\f"},
    };
    for (const char* target : {"file", "command"}) {
        for (const Case& c : cases) {
            TempDir dir;
            std::string out = dir.file("LPT1.PRN");
            PrintDevice p(std::string(target) == "file" ? out : "|cat >> " + out);
            ASSERT_TRUE(p.open_output().success());
            c.writes(p);
            ASSERT_TRUE(p.close_unfinished().success()) << target;
            ASSERT_TRUE(p.open_output().success());
            ASSERT_TRUE(p.write_before("NEXT", PrintDevice::kPage).success());
            ASSERT_TRUE(p.close_file().success());
            EXPECT_EQ(read_bytes(out), std::string(c.bytes) + "NEXT\f") << target;
        }
    }
    PrintDevice closed(TempDir().file("LPT1.PRN"));
    EXPECT_EQ(closed.close_unfinished().code(), "42");
}

TEST(PrintDevice, ReadyOnlyWhenTheTargetCanTakeADocument) {
    TempDir dir;
    EXPECT_NE(PrintDevice(dir.file("off/LPT1.PRN")).test_printer(), kPrinterReady);
    std::filesystem::create_directory(dir.file("off"));
    EXPECT_EQ(PrintDevice(dir.file("off/LPT1.PRN")).test_printer(), kPrinterReady);
    EXPECT_EQ(PrintDevice("|cat > /dev/null").test_printer(), kPrinterReady);
    EXPECT_NE(PrintDevice("|no-such-printer-program-here -d x").test_printer(), kPrinterReady);
}

TEST(PrintDevice, APipeReceivesEachDocument) {
    TempDir dir;
    PrintDevice p("|cat >> " + dir.file("piped.txt"));
    EXPECT_TRUE(p.open_output().success());
    EXPECT_TRUE(p.write_before("HELLO", PrintDevice::kPage).success());
    ASSERT_EQ(p.close_file().code(), "00");
    EXPECT_EQ(read_bytes(dir.file("piped.txt")), "HELLO\f");
}

// A printer command that fails, ends early, never reads or never ends is a
// print failure whose reason says what it did and what it said; the
// program is neither killed (SIGPIPE) nor held beyond the command's limit.
TEST(PrintDevice, APrinterCommandThatFailsOrStallsIsAFailureWithItsWords) {
    const std::string big(1 << 20, 'x');  // more than a pipe holds
    struct Case {
        const char* command;
        bool big_document;
        const char* says;  // "" for success
    } cases[] = {
        {"exit 3", false, "printer command exit 3 failed with exit status 3"},
        {"echo 'lp: The printer or class does not exist.' >&2; exit 1", false,
         "failed with exit status 1: lp: The printer or class does not exist."},
        {"head -c 10 >/dev/null", true, "ended before taking the whole document (0 of 1048576"},
        {"exec sleep 60", true, "did not take the document within 0.30 seconds and was stopped"},
        {"cat >/dev/null; exec sleep 60", false, "did not finish within 0.30 seconds"},
        {"kill -TERM $$", false, "was ended by signal 15"},
        {"cat >/dev/null; echo request id is frontdesk-12; echo noise >&2", true, ""},
    };
    for (const auto& c : cases) {
        PrintDevice p(std::string("|") + c.command);
        p.set_command_limit(30);
        EXPECT_TRUE(p.open_output().success());
        EXPECT_TRUE(
            p.write_before(c.big_document ? big : "STATEMENT", PrintDevice::kPage).success());
        FileStatus st = p.close_file();
        if (!*c.says) {
            EXPECT_EQ(st.code(), "00") << c.command << ": " << st.reason();
            continue;
        }
        EXPECT_EQ(st.code(), "30") << c.command;
        // The bytes actually taken vary with the pipe; the words do not.
        std::string says = c.says;
        EXPECT_NE(st.reason().find(says.substr(0, says.find(" (0 of"))), std::string::npos)
            << c.command << ": " << st.reason();
    }
}

}  // namespace
}  // namespace orv
