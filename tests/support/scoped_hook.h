// A test hook that holds for a scope: set when the guard is made, taken
// away when it goes, so that an assertion that returns early cannot leave
// a fault or a checkpoint set for the tests that follow.
#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace orv::testing {

// Runs undo when it goes, or at end().
class [[nodiscard]] HookGuard {
  public:
    explicit HookGuard(std::function<void()> undo) : undo_(std::move(undo)) {}
    HookGuard(HookGuard&& other) noexcept : undo_(std::exchange(other.undo_, nullptr)) {}
    HookGuard(const HookGuard&) = delete;
    HookGuard& operator=(const HookGuard&) = delete;
    HookGuard& operator=(HookGuard&&) = delete;
    ~HookGuard() { end(); }
    // Takes the hook away now, before the scope ends.
    void end() {
        if (auto undo = std::exchange(undo_, nullptr)) undo();
    }

  private:
    std::function<void()> undo_;
};

// set(hook) now, set(no hook) at the end of the scope:
//   auto fault = testing::scoped_hook(io::set_fault, [&](io::Op, ...) {...});
template <typename Hook>
HookGuard scoped_hook(void (*set)(Hook), std::type_identity_t<Hook> hook) {
    set(std::move(hook));
    return HookGuard([set] { set(Hook()); });
}

}  // namespace orv::testing
