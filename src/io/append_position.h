// The append rule of export files: where an open for appending writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kavelor {

// An open looks for the end-of-file byte among this many last bytes.
inline constexpr std::size_t kTailSize = 128;

// Where an open for appending writes into a file of `size` bytes whose last
// min(size, kTailSize) bytes are `tail`: at the first 1Ah of the tail,
// which the new text then overwrites, or else at the end. Nothing after
// that position is cut off; the new text only overwrites what it covers.
std::uint64_t appendPosition(std::uint64_t size, std::string_view tail);

}  // namespace kavelor
