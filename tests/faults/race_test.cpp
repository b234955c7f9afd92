// Walkouts appending from several processes at once while posting runs
// take the queue: every appended transaction ends up in history once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include "records/layouts.h"
#include "runtime/posix_io.h"
#include "runtime/sequential_file.h"
#include "tests/faults/fault_report.h"
#include "tests/support/fixture.h"

namespace orv {
namespace {

using testing::TempDir;

// The queue as a walkout appends to it: its records together, at close.
void append_walkout(const TempDir& dir, int writer, int walkout) {
    SequentialFile queue(dir.file("ARTRANS.DAT"), transaction::kLength);
    if (!queue.open_extend().success()) ::_exit(2);
    for (int line = 0; line < 3; ++line) {
        char amount[24], account[24];
        // The amount tells every transaction of the test apart.
        std::snprintf(amount, sizeof amount, "%08d", writer * 100000 + walkout * 10 + line);
        std::snprintf(account, sizeof account, "%06d", 200 + writer);
        queue.write_record(testing::queue_record(account, "260105", line == 2 ? '2' : '1', account,
                                                 line == 2 ? "     " : "01110", amount));
    }
    if (!queue.close_file().success()) ::_exit(3);
}

TEST(Race, WalkoutsAndPostingRunsTogetherPostEachTransactionOnce) {
    int rounds = testing::soak() ? 40 : 4, writers = 4, walkouts = 12, posters = 2;
    size_t tries = 0, lost = 0, doubled = 0;
    for (int round = 0; round < rounds; ++round) {
        TempDir dir;
        io::replace_file(dir.file("ARTRANS.DAT"), transaction::empty_queue_record());
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < writers + posters; ++p) {
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(go[1]);
                char c;
                if (::read(go[0], &c, 1) != 0) ::_exit(4);  // all start when the pipe closes
                if (p < writers)
                    for (int w = 0; w < walkouts; ++w) append_walkout(dir, p, w);
                else
                    for (int run = 0; run < 5; ++run)
                        if (!testing::post_without_terminal(dir)) ::_exit(5);
                ::_exit(0);
            }
            children.push_back(child);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t c : children) {
            int status = 0;
            ::waitpid(c, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        ASSERT_TRUE(testing::post_without_terminal(dir));
        std::map<std::string, int> seen;
        for (const auto& r : testing::all_history(dir)) {
            std::string rec = r.substr(13);
            if (history::transaction_date.of(rec) == "260105")
                ++seen[std::string(history::amount.of(rec))];
        }
        for (int p = 0; p < writers; ++p)
            for (int w = 0; w < walkouts; ++w)
                for (int line = 0; line < 3; ++line) {
                    char amount[24];
                    std::snprintf(amount, sizeof amount, "%08d", p * 100000 + w * 10 + line);
                    int n = seen[amount];
                    EXPECT_EQ(n, 1) << "transaction " << amount << " in round " << round;
                    lost += n == 0;
                    doubled += n > 1 ? static_cast<size_t>(n - 1) : 0;
                }
        ++tries;
    }
    testing::note_fault_outcome(
        {"4 walkout processes appending while 2 posting runs take the queue", tries, lost, doubled,
         "every transaction posted once"});
}

}  // namespace
}  // namespace orv
