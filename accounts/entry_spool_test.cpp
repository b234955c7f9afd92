// The statement run's work file: what goes in comes back an account at a
// time, whether it was written to disk yet or still gathered in memory,
// and a disk that refuses it is said.
#include "accounts/entry_spool.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "runtime/storage/posix_io.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"

namespace orv {
namespace {

using accounts::EntrySpool;

std::string record_of(int account, int n) {
    char text[64];
    std::snprintf(text, sizeof text, "%06d%06d history or queue record, number %08d", account, n,
                  n);
    return text;
}

TEST(EntrySpool, GivesBackEachAccountsRecordsInOrderFromDiskAndFromMemory) {
    testing::TempDir dir;
    EntrySpool spool(dir.file("STATMENT.TMP"));
    // Three accounts a file at a time, over two files and the queue (33
    // bytes), enough to be written out several times part-way through.
    std::map<int, EntrySpool::Runs> runs;
    std::map<int, std::vector<std::string>> added;
    int n = 0;
    for (int file = 0; file < 3; ++file)
        for (int account = 1; account <= 3; ++account)
            for (int i = 0; i < 9000; ++i) {
                std::string r = record_of(account, ++n);
                if (file == 2) r.resize(33);
                ASSERT_TRUE(spool.add(r, runs[account]).success());
                added[account].push_back(r);
            }
    for (int account = 1; account <= 3; ++account) {
        // One run for each file.
        EXPECT_EQ(runs[account].size(), 3u);
        std::vector<std::string_view> back;
        ASSERT_TRUE(spool.read(runs[account], back).success());
        ASSERT_EQ(back.size(), added[account].size());
        for (size_t i = 0; i < back.size(); ++i) ASSERT_EQ(back[i], added[account][i]) << i;
    }
    // Nothing is left in the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(EntrySpool, AFullDiskIsTheWriteFailureNamingTheWorkFile) {
    testing::TempDir dir;
    EntrySpool spool(dir.file("STATMENT.TMP"));
    auto full =
        testing::scoped_hook(io::set_fault, [](io::Op op, std::string_view path, std::string_view) {
            return op == io::Op::Write && path.find("STATMENT.TMP") != std::string_view::npos
                       ? ENOSPC
                       : 0;
        });
    EntrySpool::Runs runs;
    FileStatus st = FileStatus::ok();
    for (int i = 0; st.success() && i < 100000; ++i) st = spool.add(record_of(1, i), runs);
    full.end();
    EXPECT_TRUE(st.error());
    EXPECT_NE(st.describe().find("STATMENT.TMP"), std::string::npos) << st.describe();
}

}  // namespace
}  // namespace orv
