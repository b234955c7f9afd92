// Frames drawn over a screen: a box is drawn line by line, each line a
// literal (or a left edge, a text and a right edge) at the box's left
// column, so it hides what lies under it.
#pragma once

#include <string>

namespace orv {

// The frame characters, as code page 437 bytes; the terminal shows each
// as the terminal can (runtime/terminal/terminal.h).
namespace frame {
inline constexpr char kTopLeft = '\xC9';
inline constexpr char kDouble = '\xCD';
inline constexpr char kTopRight = '\xBB';
inline constexpr char kSide = '\xBA';
inline constexpr char kBottomLeft = '\xC8';
inline constexpr char kBottomRight = '\xBC';
inline constexpr char kTeeLeft = '\xC7';
inline constexpr char kSingle = '\xC4';
inline constexpr char kTeeRight = '\xB6';
}  // namespace frame

// A frame line of width characters: left, (width - 2) times fill, right.
std::string frame_line(char left, char fill, char right, size_t width);

}  // namespace orv
