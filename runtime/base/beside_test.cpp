// Work beside the caller: on a thread, and in turn when no thread can be
// had, with what the work captured intact either way.
#include "runtime/base/beside.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

namespace orv {
namespace {

// Work that owns what it works on, as a seal's chunk of records does.
std::future<std::string> reversed_beside(std::string text) {
    return beside([owned = std::make_unique<std::string>(std::move(text))] {
        return std::string(owned->rbegin(), owned->rend());
    });
}

TEST(Beside, GivesTheWorksResultOnAThreadAndWithoutOne) {
    EXPECT_EQ(reversed_beside("abc").get(), "cba");
    // No thread to be had: a child process limited to the processes it
    // has (an unprivileged one: the limit does not bind the superuser).
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::geteuid() == 0 && ::setuid(65534) != 0) ::_exit(3);
        struct rlimit none {
            0, 0
        };
        if (::setrlimit(RLIMIT_NPROC, &none) != 0) ::_exit(3);
        bool no_thread = false;
        try {
            std::thread([] {}).join();
        } catch (const std::system_error&) {
            no_thread = true;
        }
        if (!no_thread) ::_exit(2);
        ::_exit(reversed_beside("abc").get() == "cba" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2 || WEXITSTATUS(status) == 3)
        GTEST_SKIP() << "this machine gives threads beyond the process limit";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the work ran in turn without what it captured";
}

// Work not worth a thread runs on the caller's own, when its result is
// asked for and not before; other work runs on a thread of its own.
TEST(Beside, WorkNotWorthAThreadRunsInTurnOnTheCallersThread) {
    const std::thread::id caller = std::this_thread::get_id();
    bool ran = false;
    auto small = beside(
        [&] {
            ran = true;
            return std::this_thread::get_id();
        },
        false);
    EXPECT_FALSE(ran);
    EXPECT_EQ(small.get(), caller);
    EXPECT_TRUE(ran);
    EXPECT_NE(beside([] { return std::this_thread::get_id(); }).get(), caller);
}

}  // namespace
}  // namespace orv
