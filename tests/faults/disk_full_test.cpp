// A practice on a small file system that fills up (a size-limited tmpfs,
// mounted when the test runs as root): the posting run stops with its
// history report and changes nothing, a rerun after space is freed posts
// everything once; a walkout whose append does not fit is told so and the
// queue stays whole.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"
#include "walkout/walkout.h"

namespace orv {
namespace {

using testing::TempDir;

class SmallDisk : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small tmpfs; not run";
        std::string opts = "size=" + std::to_string(kBytes);
        if (::mount("tmpfs", mount_.path().c_str(), "tmpfs", 0, opts.c_str()) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here (" << std::strerror(errno) << "); not run";
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) ::umount2(mount_.path().c_str(), MNT_DETACH);
    }
    // Fills the file system up to about `leave` bytes with a file that
    // can be removed to free the space again.
    void fill_leaving(size_t leave) {
        std::ofstream filler(mount_.file("filler"), std::ios::binary);
        std::string block(4096, 'f');
        for (;;) {
            auto free = std::filesystem::space(mount_.path()).available;
            if (leave > 0 && free <= leave + block.size()) break;
            filler.write(block.data(), static_cast<std::streamsize>(block.size()));
            filler.flush();
            if (!filler) break;  // full
        }
    }
    static constexpr size_t kBytes = 3 << 20;
    TempDir mount_;
    bool mounted_ = false;
};

std::string big_queue() {
    std::string q = transaction::empty_queue_record();
    for (int i = 0; i < 6000; ++i) {
        char acct[24], amount[24];
        std::snprintf(acct, sizeof acct, "%06d", 100 + i % 500);
        std::snprintf(amount, sizeof amount, "%08d", i);
        q += testing::queue_record(acct, "260301", '1', acct, "01110", amount);
    }
    return q;
}

TEST_F(SmallDisk, PostingStopsCleanlyAndARerunAfterFreeingSpacePostsOnce) {
    TempDir reference;
    io::replace_file(reference.file("ARTRANS.DAT"), big_queue());
    ASSERT_TRUE(testing::post_without_terminal(reference));
    auto want = testing::all_history(reference);

    io::replace_file(mount_.file("ARTRANS.DAT"), big_queue());
    testing::load(mount_, "HISTRY26.DAT",
                  {history::header_record("000100"), history::trailer_record("000100")});
    auto history_before = testing::all_history(mount_);
    fill_leaving(256 << 10);
    std::string last_words;
    EXPECT_FALSE(testing::post_without_terminal(mount_, nullptr,
                                                PostingMethod::TakenFromAccountKeys, &last_words));
    EXPECT_NE(last_words.find("ERROR IN HISTORY MASTER FILE"), std::string::npos) << last_words;
    EXPECT_EQ(testing::read_bytes(mount_.file("ARTRANS.DAT")), big_queue());
    EXPECT_EQ(testing::all_history(mount_), history_before);

    std::filesystem::remove(mount_.file("filler"));
    ASSERT_TRUE(testing::post_without_terminal(mount_));
    auto got = testing::all_history(mount_);
    // The pre-loaded header and trailer of 000100 are the reference's too.
    EXPECT_EQ(got, want);
    testing::note_fault_outcome({"disk full during a posting run, rerun after freeing space", 1,
                                 got == want ? 0u : 1u, 0,
                                 "history error report; queue and history as before"});
}

TEST_F(SmallDisk, AWalkoutWhoseAppendDoesNotFitIsToldAndTheQueueStaysWhole) {
    testing::make_practice(mount_);
    std::string queue = testing::read_bytes(mount_.file("ARTRANS.DAT"));
    fill_leaving(0);
    testing::ProgramRun run(mount_, "2{ENTER}123{ENTER}{TAB}{TAB}{TAB}01110{ENTER}{F4}{ENTER}");
    run.go(run_walkout);
    EXPECT_NE(run.term.transcript().find("FILE ERROR ON ARTRANS.DAT, STATUS 3"), std::string::npos)
        << run.term.transcript();
    EXPECT_EQ(testing::read_bytes(mount_.file("ARTRANS.DAT")), queue);
    EXPECT_FALSE(std::filesystem::exists(mount_.file("ARTRANS.DAT.append")));
    testing::note_fault_outcome(
        {"disk full during a walkout's append", 1, 0, 0, "file error report; queue unchanged"});
}

}  // namespace
}  // namespace orv
