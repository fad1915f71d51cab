// The code page 437 glyph of every byte, as UTF-8.
#pragma once

#include <string_view>

namespace kavelor {

extern const std::string_view kCp437Utf8[256];

}  // namespace kavelor
