// Work run on a thread of its own while the caller goes on.
#pragma once

#include <future>
#include <memory>
#include <system_error>
#include <utility>

namespace orv {

// The work on a thread of its own, or, when no thread can be had, in turn
// when its result is asked for. The work is held once, outside the
// attempt: a failed start of a thread has already moved what it was given
// away, and the work run in turn must still have what it captured.
template <typename Work>
auto beside(Work work) {
    auto held = std::make_shared<Work>(std::move(work));
    auto run = [held] { return (*held)(); };
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, run);
    }
}

}  // namespace orv
