// Exact comparisons and cuts of lines: same bytes and same length, case and
// blanks included. A prefix or suffix test never matches a shorter line.
#pragma once

#include <cstring>
#include <string_view>

namespace kavelor {

inline bool startsWith(std::string_view line, std::string_view prefix) {
  return line.size() >= prefix.size() && std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

inline bool endsWith(std::string_view line, std::string_view suffix) {
  return line.size() >= suffix.size() &&
         std::memcmp(line.data() + line.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// The last `count` characters; the whole line when it is shorter.
inline std::string_view lastCharacters(std::string_view line, std::size_t count) {
  return line.size() <= count ? line : line.substr(line.size() - count);
}

}  // namespace kavelor
