// The common header of every full-screen form: the product title centred
// in a 27-character reverse field at line 1, column 27, and the program's
// subtitle below it.
#pragma once

#include <string>

#include "runtime/terminal/form.h"

namespace orv {

inline constexpr const char* kProductTitle = "ORVANTIC";

// The title centred with blanks in width characters.
std::string centred(const std::string& text, size_t width);
Item title_item(std::optional<Scheme> scheme = Scheme::Normal);

}  // namespace orv
