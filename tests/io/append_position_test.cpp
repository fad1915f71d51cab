/*
 * Checks with a table of sizes and tails, opening no file, that appendPosition gives the offset of
 * the tail's first 1Ah byte, or the size when there is none.
 */
#include "io/append_position.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace kavelor {
namespace {

using testing::visible;

TEST(AppendPositionTest, FirstEndOfFileByteOfTheTailOrTheEnd) {
  // One byte short of a full tail, so one more byte at either end makes 128.
  const std::string x127(127, 'x');
  const struct {
    const char* what;
    std::uint64_t size;
    std::string tail;  // the file's last min(size, 128) bytes
    // Counted from the start of the file: a 128-byte tail of 1000 bytes begins at 872, so 1Ah at
    // its index 127 gives 999.
    std::uint64_t position;
  } cases[] = {
      {"an empty file", 0, "", 0},
      {"no 1Ah: the end", 5, "old\r\n", 5},
      {"1Ah as the last byte", 6, "old\r\n\x1a", 5},
      {"1Ah as the only byte", 1, "\x1a", 0},
      {"1Ah with bytes after it", 13,
       "old\x1a"
       "ABCDEFGHI",
       3},
      {"the first of several", 12,
       "a\x1a"
       "bbbbbbb\x1a"
       "cc",
       1},
      {"the first byte of a 128-byte tail of a longer file", 1000, "\x1a" + x127, 872},
      {"the last byte of a 128-byte tail", 1000, x127 + "\x1a", 999},
      {"a tail of 128 bytes without 1Ah", 1000, x127 + "y", 1000},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.position, appendPosition(c.size, c.tail)) << c.what << ": " << visible(c.tail);
}

}  // namespace
}  // namespace kavelor
