/*
 * Stops a posting run at a chosen instant by raising SIGKILL from two hooks, the posting
 * checkpoint and the write fault, so no destructor or handler gets to tidy up. count_instants
 * names what the same two hooks pass in a reference run, and kill_at_instant dies at a position in
 * that list, which fits only if the second run repeats the first. Both kill functions set the
 * hooks without a guard, so they belong inside the work given to killed_in_child.
 */
#include "tests/support/kill_points.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>

#include "runtime/storage/posix_io.h"

namespace orv::testing {
namespace {

// Record and year steps carry their number even the first time; the other two only from the second
// on, as "(time 2)".
std::string ordinal_step(PostingStep step, int nth) {
    switch (step) {
        case PostingStep::RecordPosted:
            return "after record " + std::to_string(nth) + " posted";
        case PostingStep::YearNoted:
            return "after year note " + std::to_string(nth) + " was set";
        case PostingStep::YearsCommitted:
        case PostingStep::QueueToBeReplaced:
            break;
    }
    std::string said = posting_step_name(step);
    if (step == PostingStep::YearsCommitted)
        said = "after " + said + ", before the queue was replaced";
    return nth == 1 ? said : said + " (time " + std::to_string(nth) + ")";
}

// Static, so the names outlive the guard of count_instants; null until the first count.
std::shared_ptr<std::vector<std::string>>& passed() {
    static std::shared_ptr<std::vector<std::string>> names;
    return names;
}

}  // namespace

std::string describe(const KillPoint& point) {
    std::string said = ordinal_step(point.step, point.nth);
    return point.at_next_write ? "at the first write of a file " + said : said;
}

void kill_at(const KillPoint& point) {
    auto seen = std::make_shared<int>(0);
    auto armed = std::make_shared<bool>(false);
    set_posting_checkpoint([=](PostingStep step) {
        // The count moves only when the step matches, so other steps between do not use up nth.
        if (step != point.step || ++*seen != point.nth) return;
        if (!point.at_next_write) ::raise(SIGKILL);
        *armed = true;
    });
    io::set_write_fault([=](std::string_view, std::string_view) {
        if (*armed) ::raise(SIGKILL);
        return 0;
    });
}

HookGuard count_instants() {
    auto names = std::make_shared<std::vector<std::string>>();
    auto per_step = std::make_shared<std::map<PostingStep, int>>();
    auto per_file = std::make_shared<std::map<std::string, int>>();
    passed() = names;
    set_posting_checkpoint(
        [=](PostingStep step) { names->push_back(ordinal_step(step, ++(*per_step)[step])); });
    io::set_write_fault([=](std::string_view path, std::string_view) {
        std::string file = std::filesystem::path(path).filename().string();
        // Counted by file name without its folder, so runs in different temporary folders give the
        // same names.
        names->push_back("at write " + std::to_string(++(*per_file)[file]) + " of " + file);
        return 0;
    });
    return HookGuard([] {
        set_posting_checkpoint(nullptr);
        io::set_write_fault(nullptr);
    });
}

std::vector<std::string> instants_passed() {
    return passed() ? *passed() : std::vector<std::string>{};
}

void kill_at_instant(size_t index) {
    auto calls = std::make_shared<size_t>(0);
    set_posting_checkpoint([=](PostingStep) {
        // Both hooks share one counter, as both push to one list when counting; index 0 is the
        // first call of either.
        if ((*calls)++ == index) ::raise(SIGKILL);
    });
    io::set_write_fault([=](std::string_view, std::string_view) {
        if ((*calls)++ == index) ::raise(SIGKILL);
        return 0;
    });
}

bool killed_in_child(const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // _exit skips the exit handlers and static destructors inherited from the parent, such as
        // the one that stops the test server.
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

}  // namespace orv::testing
