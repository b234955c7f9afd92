/*
 * Parses a key script into a queue, which read_key empties from the front, one key per call,
 * recording the screen each time.
 */
#include "runtime/terminal/virtual_terminal.h"

#include <map>

namespace orv {

void VirtualTerminal::type(const std::string& script) {
    static const std::map<std::string, KeyKind> names = {
        {"ENTER", KeyKind::Enter},  {"ESC", KeyKind::Esc},    {"F1", KeyKind::F1},
        {"F2", KeyKind::F2},        {"F3", KeyKind::F3},      {"F4", KeyKind::F4},
        {"F5", KeyKind::F5},        {"TAB", KeyKind::Tab},    {"BTAB", KeyKind::BackTab},
        {"UP", KeyKind::Up},        {"DOWN", KeyKind::Down},  {"LEFT", KeyKind::Left},
        {"RIGHT", KeyKind::Right},  {"HOME", KeyKind::Home},  {"END", KeyKind::End},
        {"BS", KeyKind::Backspace}, {"DEL", KeyKind::Delete}, {"OTHER", KeyKind::Other}};
    for (size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '{') {
            size_t close = script.find('}', i);
            // Checked before the name table, since {GONE} queues a marker that read_key turns into
            // an exception.
            if (close != std::string::npos && script.compare(i, close - i + 1, "{GONE}") == 0) {
                keys_.push_back(Key{KeyKind::Other, kGoneMarker});
                i = close;
                continue;
            }
            if (close != std::string::npos) {
                auto it = names.find(script.substr(i + 1, close - i - 1));
                if (it == names.end())
                    throw std::invalid_argument("unknown key in script: " + script);
                keys_.push_back(Key::named(it->second));
                i = close;
                continue;
            }
        }
        // A '{' with no '}' after it also lands here and is typed as itself.
        keys_.push_back(Key::of(script[i]));
    }
}

Key VirtualTerminal::read_key() {
    // Taken before the queue is checked, so the screen is kept even when this call throws.
    snapshots_.push_back(screen_text());
    if (keys_.empty()) throw ScriptEnded();
    Key k = keys_.front();
    keys_.pop_front();
    // {OTHER} has the same kind but ch 0, so it is returned as a key.
    if (k.kind == KeyKind::Other && k.ch == kGoneMarker) throw TerminalGone{1};
    return k;
}

}  // namespace orv
