// Work run on a thread of its own while the caller goes on.
#pragma once

#include <future>
#include <system_error>
#include <utility>

namespace orv {

// The work on a thread of its own, or, when no thread can be had, in turn
// when its result is asked for.
template <typename Work>
auto beside(Work work) {
    try {
        return std::async(std::launch::async, std::move(work));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(work));
    }
}

}  // namespace orv
