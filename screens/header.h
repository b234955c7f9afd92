// The common header of every full-screen form: the product title centred
// in a 27-character reverse field at line 1, column 27, and the program's
// subtitle below it.
#pragma once

#include <string>

#include "runtime/form.h"

namespace orv {

inline constexpr const char* kProductTitle = "ORVANTIC";

// The title centred with blanks in width characters.
std::string centred(const std::string& text, size_t width);
Item title_item(std::optional<Scheme> scheme = Scheme::Normal);

// CP437 frame bytes.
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

}  // namespace orv
