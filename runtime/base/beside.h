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
//
// Work too small to pay for a thread (one that is waited for at once, or
// a few kilobytes to read) is given worth_a_thread = false and is run in
// turn, by the same caller's code either way.
template <typename Work>
auto beside(Work work, bool worth_a_thread = true) {
    auto held = std::make_shared<Work>(std::move(work));
    auto run = [held] { return (*held)(); };
    if (!worth_a_thread) return std::async(std::launch::deferred, run);
    try {
        return std::async(std::launch::async, run);
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, run);
    }
}

}  // namespace orv
