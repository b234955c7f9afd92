// Frames drawn over a screen: a box is drawn line by line, each line a
// literal (or a left edge, a text and a right edge) at the box's left
// column, so it hides what lies under it.
#pragma once

#include <string>

namespace orv {

// A frame line of width characters: left, (width - 2) times fill, right.
std::string frame_line(char left, char fill, char right, size_t width);

}  // namespace orv
