#include "io/held_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

#include "io/file_system.h"

namespace kavelor {
namespace {

// Lines go in and come out in a steady stream, a few waiting at a time, the
// way a look ahead at every line of a log uses them: each comes out as it
// went in, whether it stayed in memory (used round and round) or went to the
// scratch file (moved back to its start as the stream goes on).
TEST(HeldLinesTest, StreamOfLines) {
  PosixFileSystem fileSystem;
  for (std::size_t memory : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
    for (std::size_t waiting : {std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
      HeldLines held(fileSystem, memory);
      std::deque<std::string> expected;
      std::size_t mostInMemory = 0;
      for (int number = 0; number < 3000; ++number) {
        std::string line = number % 17 == 0 ? "" : std::to_string(number) + std::string(number % 29, 'h');
        held.add(line, 0, 0, HeldLines::kElsewhere);
        expected.push_back(line);
        mostInMemory = std::max(mostInMemory, held.memoryBytes());
        if (held.waiting() > waiting) {
          held.releaseTaken();
          ASSERT_EQ(expected.front(), held.take()) << "memory " << memory << ", line " << number;
          expected.pop_front();
        }
      }
      while (held.waiting() > 0) {
        held.releaseTaken();
        ASSERT_EQ(expected.front(), held.take());
        expected.pop_front();
      }
      EXPECT_LE(mostInMemory, memory);
      held.releaseTaken();
      EXPECT_EQ(0u, held.taken());
    }
  }
}

// Lines kept where they lie in the reader's buffer come out the same after
// the buffer is filled again, copied out just before, in their order among
// lines copied at once (those that do not lie in the buffer).
TEST(HeldLinesTest, LinesInTheReadBuffer) {
  PosixFileSystem fileSystem;
  for (std::size_t memory : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
    HeldLines held(fileSystem, memory);
    std::string buffer(4096, '\0');
    held.setReadBuffer(buffer.data());
    std::size_t used = 0;
    std::deque<std::string> expected;
    for (int number = 0; number < 3000; ++number) {
      std::string line = std::to_string(number) + std::string(number % 23, 'b');
      if (number % 7 == 3) {
        held.add(line, 0, 0, HeldLines::kElsewhere);
      } else {
        if (used + line.size() > buffer.size()) {
          // A fill: what still lies in the buffer is copied out first.
          held.releaseTaken();
          held.copyOutOfReadBuffer();
          std::fill(buffer.begin(), buffer.end(), '#');
          used = 0;
        }
        line.copy(buffer.data() + used, line.size());
        held.add(std::string_view(buffer.data() + used, line.size()), 0, 0, 0);
        used += line.size();
      }
      expected.push_back(line);
      if (held.waiting() > 25) {
        ASSERT_EQ(expected.front(), held.take()) << "memory " << memory << ", line " << number;
        expected.pop_front();
        if (number % 5 == 0) held.releaseTaken();
      }
    }
    held.copyOutOfReadBuffer();
    std::fill(buffer.begin(), buffer.end(), '#');
    EXPECT_FALSE(held.inReadBuffer());
    for (; !expected.empty(); expected.pop_front()) ASSERT_EQ(expected.front(), held.take());
  }
}

TEST(HeldLinesTest, TakenLinesAreReplayedUntilReleased) {
  PosixFileSystem fileSystem;
  HeldLines held(fileSystem, 16);
  const std::string lines[] = {"first", "", "a line longer than memory", "x", "last of them"};
  for (const std::string& line : lines) held.add(line, 0, 0, HeldLines::kElsewhere);
  for (const std::string& line : lines) EXPECT_EQ(line, held.take());
  std::string replayed;
  held.replayTaken(1, 3, [&](std::string_view line) { replayed += std::string(line) + "|"; });
  EXPECT_EQ("|a line longer than memory|x|", replayed);
  held.releaseTaken();
  EXPECT_EQ(0u, held.taken());
  EXPECT_EQ(0u, held.memoryBytes());
}

}  // namespace
}  // namespace kavelor
