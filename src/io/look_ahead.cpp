#include "io/look_ahead.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/byte_scan.h"
#include "io/line_rules.h"

namespace kavelor {

std::size_t LookAhead::find(std::uint64_t at, std::uint64_t atLine, std::string_view buffered, std::size_t count,
                            std::size_t longest, const LineSought& line) {
  // What the last look found holds while the reader has not gone past it.
  if (frontier_ < at || frontierLine_ < atLine || (frontier_ == at) != (frontierLine_ == atLine)) {
    frontier_ = at;
    frontierLine_ = atLine;
    stopped_ = false;
  }
  std::size_t lines = static_cast<std::size_t>(frontierLine_ - atLine);
  while (lines < count && !stopped_) {
    const char* data;
    std::size_t size;
    std::uint64_t base;
    if (bytesAtFrontier(at, buffered, data, size, base)) {
      if (std::size_t found = takeWholeLines(data, size, base, count - lines, longest, line); found != 0)
        return lines + found;
      lines = static_cast<std::size_t>(frontierLine_ - atLine);
      if (lines >= count) break;
    }
    // Any other line, by the reading rules in full.
    if (!nextLine(at, buffered, longest)) break;
    ++lines;
    if (text_.size() <= kKept && sought(line, text_)) return lines;
    // A last line without its line end is not taken for good: the log may
    // still grow, and a later look finds it again.
    if (line_.last) break;
  }
  return 0;
}

// Most lines lie whole in the bytes at hand, with no NUL and no CR in them,
// and end in a CR that an LF follows: they are taken here one after another,
// 64 bytes at a time.
std::size_t LookAhead::takeWholeLines(const char* data, std::size_t size, std::uint64_t base, std::size_t count,
                                      std::size_t longest, const LineSought& line) {
  std::size_t start = static_cast<std::size_t>(frontier_ - base);
  std::size_t left = count;
  std::size_t block = start;
  std::uint64_t bits = specialBits(data + block);
  const std::size_t shortest = line.shortest;
  const std::size_t range = line.longest - line.shortest;
  // Past `last` a line's end, or the byte after it, is not at hand.
  const std::size_t last = size - 1;
  bool found = false;
  for (;;) {
    while (bits == 0) {
      block += 64;
      if (block >= size) break;
      bits = specialBits(data + block);
    }
    if (bits == 0) break;
    const std::size_t cr = block + static_cast<std::size_t>(std::countr_zero(bits));
    // A NUL, a 1Ah, a CR after an LF, a line too long, or one whose end is
    // not all at hand: the reading rules in full take it.
    if (cr >= last || cr - start > longest) break;
    const std::size_t lineEnd = plainLineEnd(data, start, cr);
    if (lineEnd == 0) break;
    const std::size_t length = cr - start;
    const std::size_t from = start;
    start = cr + lineEnd;
    --left;
    if (length - shortest <= range && line.found({data + from, length})) {
      found = true;
      break;
    }
    if (left == 0) break;
    bits &= bits - 1;
  }
  frontier_ = base + start;
  frontierLine_ += count - left;
  return found ? count - left : 0;
}

bool LookAhead::bytesAtFrontier(std::uint64_t at, std::string_view buffered, const char*& data, std::size_t& size,
                                std::uint64_t& base) {
  if (frontier_ >= at && frontier_ - at < buffered.size()) {
    data = buffered.data();
    size = buffered.size();
    base = at;
    return true;
  }
  if (frontier_ < sideAt_ || frontier_ - sideAt_ >= sideSize_) {
    if (!side_) side_.reset(new char[kSideSize + 64]());
    std::size_t got = 0;
    if (fileSystem_.readUpTo(log_, side_.get(), kSideSize, frontier_, got) != IoError::kNone) got = 0;
    sideAt_ = frontier_;
    sideSize_ = got;
    if (got == 0) return false;
  }
  data = side_.get();
  size = sideSize_;
  base = sideAt_;
  return true;
}

bool LookAhead::nextLine(std::uint64_t at, std::string_view buffered, std::size_t longest) {
  line_.length = 0;
  line_.raw = 0;
  line_.previous = -1;
  line_.crSeen = false;
  line_.tooLong = false;
  line_.endOfInput = false;
  line_.last = false;
  std::uint64_t position = frontier_;
  for (;;) {
    const char* data;
    std::size_t size;
    std::size_t from;
    if (position >= at && position - at < buffered.size()) {
      data = buffered.data();
      size = buffered.size();
      from = static_cast<std::size_t>(position - at);
    } else {
      if (position < sideAt_ || position - sideAt_ >= sideSize_) {
        if (!side_) side_.reset(new char[kSideSize + 64]());
        std::size_t got = 0;
        if (fileSystem_.readUpTo(log_, side_.get(), kSideSize, position, got) != IoError::kNone) {
          sideSize_ = 0;
          return false;  // the reader meets the failure, if it is one, itself
        }
        sideAt_ = position;
        sideSize_ = got;
        if (got == 0) {
          // The physical end: it ends a line begun, which is the last one
          // so far (the log may still grow).
          if (line_.raw == 0) return false;
          line_.last = true;
          text_ = {line_.head, static_cast<std::size_t>(std::min<std::uint64_t>(line_.length, kKept))};
          return true;
        }
      }
      data = side_.get();
      size = sideSize_;
      from = static_cast<std::size_t>(position - sideAt_);
    }
    bool done = false;
    const std::size_t taken = take(data, size, from, longest, done);
    position += taken;
    line_.raw += taken;
    if (line_.tooLong) {
      stopped_ = true;
      return false;
    }
    if (done) {
      text_ = {line_.head, static_cast<std::size_t>(std::min<std::uint64_t>(line_.length, kKept))};
      break;
    }
  }
  if (line_.endOfInput) {
    stopped_ = true;
    if (line_.raw == 0) return false;  // the 1Ah stands at a line's start
  }
  frontier_ += line_.raw;
  ++frontierLine_;
  return true;
}

std::size_t LookAhead::take(const char* data, std::size_t size, std::size_t from, std::size_t longest, bool& done) {
  if (line_.crSeen) {
    // The line ended in a CR; an LF right after it belongs to the line end.
    done = true;
    return endsAfterCarriageReturn(data[from]) ? 1 : 0;
  }
  LineRules rules(line_.previous);
  const LineStep step = rules.take(data, from, size, [&](std::size_t runFrom, std::size_t runTo) {
    if (line_.length < kKept)
      std::memcpy(line_.head + line_.length, data + runFrom,
                  std::min<std::size_t>(runTo - runFrom, kKept - static_cast<std::size_t>(line_.length)));
    line_.length += runTo - runFrom;
  });
  line_.previous = rules.previous();
  if (line_.length > longest) {
    line_.tooLong = true;
    return step.at - from;
  }
  switch (step.stop) {
    case LineStop::kMore: return size - from;
    case LineStop::kCarriageReturn: {
      std::size_t end = step.at + 1;
      if (end < size) {
        if (endsAfterCarriageReturn(data[end])) ++end;
        done = true;
      } else {
        line_.crSeen = true;
      }
      return end - from;
    }
    case LineStop::kEndOfInput: break;
  }
  // 1Ah: the input ends before it.
  line_.endOfInput = true;
  done = true;
  return step.at - from;
}

}  // namespace kavelor
