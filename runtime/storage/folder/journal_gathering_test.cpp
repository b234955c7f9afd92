// The keyed files' journals gathered into few writes: the journal still
// restores every page it holds, and SQLite's many small writes reach the
// disk as large ones.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "runtime/storage/engine.h"
#include "runtime/storage/keyed_file.h"
#include "runtime/storage/posix_io.h"
#include "tests/support/fault_vfs.h"
#include "tests/support/fixture.h"
#include "tests/support/scoped_hook.h"

namespace orv {
namespace {

using testing::TempDir;

constexpr int kRecords = 40000;  // about 3 MiB of pages

std::string record_of(int i, char fill) {
    return std::to_string(100000 + i) + std::string(58, fill);
}

std::vector<std::string> every_record(IndexedFile& f) {
    std::vector<std::string> records;
    f.set_key(std::string(6, '0'));
    if (!f.start_not_less().success()) return records;
    while (f.read_next().success()) records.push_back(f.record());
    return records;
}

bool ends_with(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// A unit that changes more pages than a file opened for input and output
// keeps in its cache: SQLite syncs the journal and writes pages into the
// file before the unit ends, and the rollback must read them all back
// from the journal, the last of them still gathered.
TEST(JournalGathering, AUnitLargerThanTheCacheRollsBackWholeAndItsJournalIsWrittenInLargePieces) {
    testing::install_fault_vfs();
    TempDir dir;
    auto engine = dir.engine();
    IndexedFile f(*engine, "X.DAT", 64, 0, 6, 4096);  // a history file's pages
    ASSERT_EQ(f.open_new().code(), "00");
    for (int i = 0; i < kRecords; ++i) {
        f.record() = record_of(2 * i, 'a');
        ASSERT_EQ(f.write_record().code(), "00");
    }
    ASSERT_EQ(f.commit_unit().code(), "00");
    ASSERT_TRUE(f.close_file().success());

    std::atomic<size_t> writes = 0, bytes = 0, syncs = 0;
    auto counting = testing::scoped_hook(
        io::set_fault, [&](io::Op op, std::string_view path, std::string_view data) {
            if (!ends_with(path, "X.DAT-journal")) return 0;
            if (op == io::Op::Write) {
                ++writes;
                bytes += data.size();
            }
            if (op == io::Op::Sync) ++syncs;
            return 0;
        });
    ASSERT_EQ(f.open_io().code(), "00");
    std::vector<std::string> before = every_record(f);
    ASSERT_EQ(before.size(), static_cast<size_t>(kRecords));
    ASSERT_EQ(f.begin_unit().code(), "00");
    for (int i = 0; i < kRecords; ++i) {
        f.record() = record_of(2 * i + 1, 'b');  // between two records on file
        ASSERT_EQ(f.write_record().code(), "00");
    }
    f.rollback_unit();
    counting.end();
    EXPECT_GT(syncs, 0u) << "the unit never outgrew the cache";
    EXPECT_EQ(every_record(f), before);
    ASSERT_GT(writes, 0u);
    // Without gathering a page's record goes in three writes, 1,368 bytes
    // each on average.
    EXPECT_GT(bytes / writes, 16u * 1024) << writes << " writes of " << bytes << " bytes";
    EXPECT_TRUE(f.close_file().success());
}

}  // namespace
}  // namespace orv
