// The one queue of marks: outputs released up to the oldest write not yet
// done, cut back to the mark of the write that fails, in whatever order
// the run takes marks, releases and cuts back; and the marks it keeps are
// bounded.
#include "base/mark_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace kavelor {
namespace {

// An output of bytes: what it made, and how much of it may go out.
struct TextOutput final : HeldOutput {
  std::string made;
  std::uint64_t released = 0;

  std::uint64_t position() const override { return made.size(); }
  void releaseTo(std::uint64_t position) override {
    EXPECT_LE(position, made.size());
    released = std::max(released, position);
  }
  void cutBack(std::uint64_t position) override {
    EXPECT_GE(position, released) << "cut back into what went out";
    made.resize(static_cast<std::size_t>(position));
  }
};

TEST(MarkQueueTest, ReleasedUpToTheOldestPendingWriteAndCutBackToAFailedOne) {
  std::mt19937 random(2027);
  for (int trial = 0; trial < 300; ++trial) {
    std::deque<std::uint64_t> pending;  // the marks of writes not yet done, oldest first
    MarkQueue marks(1 + random() % 16, [&]() -> std::optional<std::uint64_t> {
      if (pending.empty()) return std::nullopt;
      return pending.front();
    });
    TextOutput screen, notes;
    marks.add(screen);
    marks.add(notes);
    // Where both stood at each mark.
    std::vector<std::pair<std::size_t, std::size_t>> at;
    const int steps = 1 + static_cast<int>(random() % 400);
    for (int step = 0; step < steps; ++step) {
      switch (random() % 6) {
        case 0: screen.made += static_cast<char>('a' + random() % 26); break;
        case 1: notes.made += static_cast<char>('A' + random() % 26); break;
        case 2: {
          const std::uint64_t mark = marks.mark();
          ASSERT_EQ(at.size(), mark) << "marks are numbered in the order taken";
          at.emplace_back(screen.made.size(), notes.made.size());
          pending.push_back(mark);
          break;
        }
        case 3:
          if (!pending.empty()) pending.pop_front();  // the oldest write is done
          break;
        case 4: {
          marks.releaseDone();
          const std::size_t screenTo = pending.empty() ? screen.made.size() : at[pending.front()].first;
          const std::size_t notesTo = pending.empty() ? notes.made.size() : at[pending.front()].second;
          ASSERT_EQ(screenTo, screen.released) << "trial " << trial << ", step " << step;
          ASSERT_EQ(notesTo, notes.released) << "trial " << trial << ", step " << step;
          break;
        }
        default:
          // Whatever was released lies before every pending write's mark.
          if (!pending.empty()) {
            ASSERT_LE(screen.released, at[pending.front()].first);
            ASSERT_LE(notes.released, at[pending.front()].second);
          }
          break;
      }
    }
    if (pending.empty()) continue;
    // The oldest pending write fails: both outputs end where they stood
    // when it was made, and the next mark follows it.
    const std::uint64_t failed = pending.front();
    marks.cutBack(failed);
    EXPECT_EQ(at[failed].first, screen.made.size()) << "trial " << trial;
    EXPECT_EQ(at[failed].second, notes.made.size()) << "trial " << trial;
    EXPECT_EQ(failed + 1, marks.mark());
  }
}

TEST(MarkQueueTest, KeepsAtMostTheMarksOfPendingWritesAndOneLookMore) {
  constexpr std::size_t kLookEvery = 100;
  std::optional<std::uint64_t> oldest;  // every write done
  MarkQueue marks(kLookEvery, [&] { return oldest; });
  TextOutput output;
  marks.add(output);
  for (int write = 0; write < 10000; ++write) {
    output.made += 'x';
    marks.mark();
    ASSERT_LE(marks.heldMarks(), kLookEvery + 1);
  }
  // A write that stays pending keeps its mark and every later one; what
  // lies before it is released.
  const std::size_t atOldest = output.made.size();
  oldest = marks.mark();
  for (int write = 0; write < 1000; ++write) {
    output.made += 'y';
    marks.mark();
  }
  EXPECT_GE(marks.heldMarks(), 1001u);
  EXPECT_EQ(atOldest, output.released);

  // Stopped, everything is released and nothing is held any more.
  marks.stop();
  EXPECT_FALSE(marks.holding());
  EXPECT_EQ(output.made.size(), output.released);
  EXPECT_EQ(0u, marks.mark());
  EXPECT_EQ(0u, marks.heldMarks());
}

// A cut-back to a mark already released, or not yet taken, changes nothing.
TEST(MarkQueueTest, CutBackOnlyToAHeldMark) {
  std::optional<std::uint64_t> oldest;
  MarkQueue marks(16, [&] { return oldest; });
  TextOutput output;
  marks.add(output);
  output.made = "one";
  const std::uint64_t first = marks.mark();
  output.made += "two";
  oldest = marks.mark();
  output.made += "three";
  marks.releaseDone();
  EXPECT_EQ(6u, output.released);
  marks.cutBack(first);
  marks.cutBack(*oldest + 5);
  EXPECT_EQ("onetwothree", output.made);
  marks.cutBack(*oldest);
  EXPECT_EQ("onetwo", output.made);
}

}  // namespace
}  // namespace kavelor
