/*
 * Builds the title field with its text centred.
 */
#include "screens/header.h"

namespace orv {

std::string centred(const std::string& text, size_t width) {
    if (text.size() >= width) return text.substr(0, width);
    // An odd blank goes right: 8 characters in 27 get 9 before, 10 after.
    size_t left = (width - text.size()) / 2;
    std::string s(left, ' ');
    s += text;
    s.resize(width, ' ');
    return s;
}

Item title_item(std::optional<Scheme> scheme) {
    return literal(1, 27, centred(kProductTitle, 27), kReverse, scheme);
}

}  // namespace orv
