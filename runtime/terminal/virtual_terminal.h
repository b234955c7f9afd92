// The terminal of the tests: the grid, a script of keys, and snapshots of
// the screen taken each time the program waits for a key, so a test can
// compare every screen the operator would have seen.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/terminal/terminal.h"

namespace orv {

// Thrown when a program asks for a key after the script has run out.
struct ScriptEnded : std::runtime_error {
    ScriptEnded() : std::runtime_error("key script ended") {}
};

class VirtualTerminal : public GridTerminal {
  public:
    VirtualTerminal() = default;
    // Keys as text: printable characters stand for themselves; {ENTER},
    // {ESC}, {F1}..{F5}, {TAB}, {BTAB}, {UP}, {DOWN}, {LEFT}, {RIGHT},
    // {HOME}, {END}, {BS}, {DEL} name the others; {OTHER} is a key no form
    // uses; {GONE} is the terminal going away (read_key throws TerminalGone).
    explicit VirtualTerminal(const std::string& script) { type(script); }
    void type(const std::string& script);

    void bell() override { ++bells_; }
    void put(int line, int column, std::string_view text, uint8_t attr,
             std::optional<Scheme> scheme) override {
        transcript_ += std::string(text) + "\n";
        GridTerminal::put(line, column, text, attr, scheme);
    }
    // Every text put on the screen, one a line, also those painted over
    // before the next key.
    const std::string& transcript() const { return transcript_; }
    Key read_key() override;
    void refresh() override {}
    void set_interactive(bool on) { interactive_ = on; }
    bool interactive() const override { return interactive_; }

    // Screens as they stood at each read_key, in order.
    const std::vector<std::string>& snapshots() const { return snapshots_; }
    // A script's keys are all meant: a discard is only counted.
    void discard_typed_keys() override { ++discards_; }
    int discards() const { return discards_; }

  private:
    static constexpr char kGoneMarker = '\x04';
    std::deque<Key> keys_;
    std::vector<std::string> snapshots_;
    bool interactive_ = true;
    int discards_ = 0;
    std::string transcript_;
};

}  // namespace orv
