/*
 * Builds one frame line; width must be at least 2.
 */
#include "screens/box.h"

namespace orv {

std::string frame_line(char left, char fill, char right, size_t width) {
    std::string s(1, left);
    s.append(width - 2, fill);
    s += right;
    return s;
}

}  // namespace orv
