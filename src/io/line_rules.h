// The reading rules, in one place: where a line of the log ends. A CR ends
// a line, unless it comes right after an LF of the same line (then it is
// text), and an LF right after that CR belongs to the line end; an LF alone
// never ends one; a NUL is dropped, but parts an LF from a CR; a 1Ah ends
// the input before it. The line reader (the scan's, the look below a
// trigger's and a replay's) and its measure of a line too long find line
// ends here.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/byte_scan.h"

namespace kavelor {

inline constexpr std::size_t kMaxLineLength = 32766;

// The first CR, NUL or 1Ah in `data` at or after `from`, or `size`; `data`
// has 64 readable bytes after `size`.
inline std::size_t firstSpecial(const char* data, std::size_t size, std::size_t from) {
  for (std::size_t block = from; block < size; block += 64) {
    if (const std::uint64_t bits = specialBits(data + block); bits != 0)
      return std::min(size, block + static_cast<std::size_t>(std::countr_zero(bits)));
  }
  return size;
}

// The common line, tested at once: `at`, the first CR, NUL or 1Ah of the
// line that starts at `start`, is a CR that ends it, and the byte after it
// is at hand. Answers the length of its line end (2 with the LF after it,
// else 1), or 0 for any other line, which the full rules (LineRules) take.
inline std::size_t plainLineEnd(const char* data, std::size_t start, std::size_t at) {
  if (data[at] != '\r' || (at != start && data[at - 1] == '\n')) return 0;
  return data[at + 1] == '\n' ? 2 : 1;
}

// Whether the byte after a CR that ended a line belongs to its line end.
inline bool endsAfterCarriageReturn(char next) { return next == '\n'; }

// Why LineRules::take stopped.
enum class LineStop : std::uint8_t {
  kMore,            // the bytes ran out: the line goes on in the next ones
  kCarriageReturn,  // at the CR that ends the line (its LF not taken)
  kEndOfInput,      // at a 1Ah: the line and the input end before it
};

struct LineStep {
  std::size_t at;  // where it stopped: the CR, the 1Ah, or the end of the bytes
  LineStop stop;
};

// The full rules, over a line that may lie in several pieces of bytes.
class LineRules {
 public:
  // `previous`: the raw byte before the first one taken, on this line (-1
  // at its start, 0 after a NUL).
  explicit LineRules(int previous = -1) : previous_(previous) {}

  // Takes the line's bytes from `from` up to its end or `size`, whichever
  // comes first, and hands each run of its text to `text(from, to)` (offsets
  // in `data`). `next(at)` finds the first CR, NUL or 1Ah at or after `at`,
  // or `size` (firstSpecial, or a reader's own search).
  template <class Next, class Text>
  LineStep take(const char* data, std::size_t from, std::size_t size, Next&& next, Text&& text) {
    std::size_t run = from;
    std::size_t scan = from;
    for (;;) {
      const std::size_t at = next(scan);
      if (at >= size) {
        if (size > run) {
          text(run, size);
          previous_ = static_cast<unsigned char>(data[size - 1]);
        }
        return {size, LineStop::kMore};
      }
      const char byte = data[at];
      if (byte == '\r') {
        const int before = at > run ? static_cast<unsigned char>(data[at - 1]) : previous_;
        if (before == '\n') {  // text
          scan = at + 1;
          continue;
        }
        if (at > run) text(run, at);
        return {at, LineStop::kCarriageReturn};
      }
      if (at > run) text(run, at);
      if (byte == kEndOfFileByte) return {at, LineStop::kEndOfInput};
      previous_ = 0;  // the NUL is dropped
      run = scan = at + 1;
    }
  }
  // The same, finding the bytes that matter with firstSpecial.
  template <class Text>
  LineStep take(const char* data, std::size_t from, std::size_t size, Text&& text) {
    return take(
        data, from, size, [&](std::size_t at) { return firstSpecial(data, size, at); }, static_cast<Text&&>(text));
  }

  int previous() const { return previous_; }

 private:
  int previous_;
};

}  // namespace kavelor
