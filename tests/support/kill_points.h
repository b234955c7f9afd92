// Where a test stops a posting run: the named steps of the run, and the
// writes of files between them, so a test says "killed after the year
// files committed, before the queue was replaced" and a failure names the
// instant it came from.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "posting/posting.h"
#include "tests/support/scoped_hook.h"

namespace orv::testing {

// The nth time (from 1) the run passes step; with at_next_write, the first
// write of a file after that.
struct KillPoint {
    PostingStep step;
    int nth = 1;
    bool at_next_write = false;
};
std::string describe(const KillPoint& point);

// Installs the hooks that end the process by SIGKILL at point.
void kill_at(const KillPoint& point);

// Every instant of a posting run a stop can fall between (each step and
// each write of a file), named in the order the run passed them: counted
// while the guard lasts, around a reference run; then take what the run
// passed.
HookGuard count_instants();
std::vector<std::string> instants_passed();
// Installs the hooks that end the process by SIGKILL at the instant of
// that index into instants_passed().
void kill_at_instant(size_t index);

// Runs work in a child process; true when the child died by SIGKILL.
bool killed_in_child(const std::function<void()>& work);

}  // namespace orv::testing
