/*
 * Works out the append offset from size and tail alone, without file access.
 */
#include "io/append_position.h"

#include <cstring>

#include "base/byte_scan.h"

namespace kavelor {

std::uint64_t appendPosition(std::uint64_t size, std::string_view tail) {
  // An empty view's data may be null, which memchr must not get.
  const void* mark = tail.empty() ? nullptr : std::memchr(tail.data(), kEndOfFileByte, tail.size());
  if (mark == nullptr) return size;
  // Size 1000, tail 128, mark at index 28: 900.
  return size - tail.size() + static_cast<std::uint64_t>(static_cast<const char*>(mark) - tail.data());
}

}  // namespace kavelor
