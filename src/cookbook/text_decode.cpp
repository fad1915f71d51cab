#include "cookbook/text_decode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include "base/cp437.h"

namespace kavelor {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when it is not valid
// (overlong forms, surrogates and code points past U+10FFFF are not).
std::size_t sequenceLength(std::string_view bytes, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = lead < 0x80 ? 1 : lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
  if (length == 0 || at + length > bytes.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  if (length == 3) {
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0)) return 0;
  }
  if (length == 4) {
    const unsigned char second = byte(at + 1);
    if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90)) return 0;
  }
  return length;
}

std::uint32_t codePoint(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(sequence[i])); };
  switch (sequence.size()) {
    case 1: return byte(0);
    case 2: return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3: return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default: return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) | (byte(3) & 0x3F);
  }
}

// The glyphs of 80h to FFh by code point, for the way back.
const std::array<std::pair<std::uint32_t, char>, 129>& glyphBytes() {
  static const std::array<std::pair<std::uint32_t, char>, 129> table = [] {
    std::array<std::pair<std::uint32_t, char>, 129> made{};
    for (int byte = 0x7F; byte <= 0xFF; ++byte)
      made[static_cast<std::size_t>(byte - 0x7F)] = {codePoint(kCp437Utf8[byte]), static_cast<char>(byte)};
    std::sort(made.begin(), made.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return made;
  }();
  return table;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool isUtf8Text(std::string_view bytes) {
  bool high = false;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = sequenceLength(bytes, at);
    if (length == 0) return false;
    high = high || length > 1;
    at += length;
  }
  return high;
}

void appendDecoded(std::string_view bytes, bool utf8, std::string& out) {
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // A tab is a blank in a recipe, as it is on the screen's line; the other
    // control bytes show their glyphs, in a UTF-8 record as well, so that no
    // page or JSON holds them raw. A UTF-8 record's bytes at 80h and above
    // are its own characters.
    if ((byte >= 0x20 && byte < 0x7F) || (utf8 && byte >= 0x80))
      out += c;
    else if (byte == '\t')
      out += ' ';
    else
      out.append(kCp437Utf8[byte]);
  }
}

std::string tidied(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingBlank = false;
  for (char c : text) {
    if (isBlank(c)) {
      pendingBlank = !out.empty();
      continue;
    }
    if (pendingBlank) out += ' ';
    pendingBlank = false;
    out += c;
  }
  return out;
}

void appendCp437(std::string_view text, std::string& out) {
  const auto& table = glyphBytes();
  for (std::size_t at = 0; at < text.size();) {
    std::size_t length = sequenceLength(text, at);
    if (length == 0) length = 1;
    const std::uint32_t code = codePoint(text.substr(at, length));
    if (length == 1) {
      out += (code >= 0x20 && code < 0x7F) ? static_cast<char>(code) : '?';
    } else {
      auto hit = std::lower_bound(
          table.begin(), table.end(), code,
          [](const std::pair<std::uint32_t, char>& entry, std::uint32_t key) { return entry.first < key; });
      out += (hit != table.end() && hit->first == code) ? hit->second : '?';
    }
    at += length;
  }
}

}  // namespace kavelor
