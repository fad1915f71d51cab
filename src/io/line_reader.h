// A reader of the log's lines over the window, by the reading rules
// (line_rules.h). The scan reads through one; the look below a trigger is
// a second one, ahead of it over the same window, and a replay of kept
// lines a third. Each hands out a line where it lies in the window's
// memory, or put together in a line of its own when it crosses a read,
// lies below memory or loses a NUL.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/block_scan.h"
#include "base/byte_scan.h"
#include "io/line_rules.h"
#include "io/log_window.h"

namespace kavelor {

// What the reader saw of a line too long to read: its characters (NULs
// left out) and line feeds, as far as the bytes already read reach.
struct LongLine {
  std::uint64_t characters = 0;  // 0 when no line was too long
  std::uint64_t lineFeeds = 0;
  std::uint64_t carriageReturns = 0;  // each right after a line feed, so text
  bool whole = false;                 // the line ends within the bytes read, so the counts are its own
};

// What a read met.
enum class LineMet : std::uint8_t {
  kLine,     // a line
  kEnd,      // the end of the input: a 1Ah, or the physical end
  kStop,     // a failed read of the log, met at its offset
  kTooLong,  // a line of more than kMaxLineLength characters
  kBound,    // the reader's bound: it takes no byte at or past it
};

class LineReader {
 public:
  // Which reader it is. The scan's reader keeps the window's bytes from
  // where it stands, ends for good at the physical end, and measures a
  // line too long; a look ahead finds a last line again once the log grew.
  enum class Role : std::uint8_t { kScan, kLook, kReplay };

  LineReader(LogWindow& window, Role role) : window_(window), role_(role) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The offset of the next byte to be taken.
  std::uint64_t position() const { return base_ + begin_; }
  // Goes on from `offset`, the start of a line.
  void moveTo(std::uint64_t offset);
  // Takes no byte at or past `offset`: a read that needs one meets
  // kBound. The bytes at hand are taken again within the new bound.
  void setBound(std::uint64_t offset) {
    if (offset == bound_) return;
    bound_ = offset;
    moveTo(position());
  }
  // Another reader may have read on, and moved the window's memory: the
  // bytes at hand are found there again.
  void refresh();
  // The line that ended the run with "Illegal function call" for its length.
  const LongLine& longLine() const { return longLine_; }
  // The failure of the stop that a read met (kStop): the window's, or that
  // of a read of the log again below memory.
  std::string_view stopMessage() const { return belowFailure_.empty() ? window_.stopMessage() : belowFailure_; }
  // Whether the line read last was ended by the physical end of a file,
  // which may still grow.
  bool lastEndedByPhysicalEnd() const { return physicalEndOfLine_; }

  // The end-of-input test: kLine when a line follows.
  LineMet testEnd() { return lineAtHand() ? LineMet::kLine : testEndSlow(); }
  // Reads the next line into `line`, valid until the next read by any
  // reader of the window.
  LineMet read(std::string_view& line) {
    // Most lines lie whole in memory and end in a CR with more to come.
    if (lineAtHand()) {
      const std::size_t at = nextSpecial(begin_);
      if (at + 2 < end_ && at - begin_ <= kMaxLineLength) {
        if (const std::size_t lineEnd = plainLineEnd(data_, begin_, at); lineEnd != 0) {
          line = std::string_view(data_ + begin_, at - begin_);
          begin_ = at + lineEnd;
          return LineMet::kLine;
        }
      }
    }
    return readSlow(line);
  }
  // Takes whole lines from the bytes at hand by the common rule alone (no
  // NUL, 1Ah or CR after an LF in them, and the byte after their CR at
  // hand), up to `count` of them or the first for which `stop(line)`
  // answers true; answers how many it took, and sets `stopped`. What it
  // leaves is for read, by the rules in full. Each line that stop may
  // answer true for ends in `ending` (empty: none is known), so a 64-byte
  // block of common lines of which none ends so is counted at once
  // (countLineBlocks); the others are taken line by line.
  template <class Stop>
  std::size_t skim(std::size_t count, std::string_view ending, Stop&& stop, bool& stopped) {
    stopped = false;
    if (ended_ || count == 0 || begin_ >= end_) return 0;
    BlockCount at{begin_ & ~std::size_t{63}, begin_, count};
    for (;;) {
      // The block, line by line.
      std::uint64_t specials = specialsAt(data_ + at.block);
      if (at.start > at.block) specials &= ~std::uint64_t{0} << (at.start - at.block);
      for (; specials != 0; specials &= specials - 1) {
        const std::size_t special = at.block + static_cast<std::size_t>(std::countr_zero(specials));
        if (special + 1 >= end_ || special - at.start > kMaxLineLength) return skimmed(at, count);
        const std::size_t lineEnd = plainLineEnd(data_, at.start, special);
        if (lineEnd == 0) return skimmed(at, count);
        const std::string_view line(data_ + at.start, special - at.start);
        at.start = special + lineEnd;
        --at.left;
        if (stop(line)) {
          stopped = true;
          return skimmed(at, count);
        }
        if (at.left == 0) return skimmed(at, count);
      }
      // All its CRs ended lines: the blocks after it, at once where they can be.
      at.block += 64;
      if (at.block >= end_) return skimmed(at, count);
      if (!ending.empty()) countLineBlocks(data_, end_, ending, kMaxLineLength, at);
    }
  }

  // Takes from the bytes at hand, in one piece, the common lines (block_scan.h)
  // each with two bytes after its CR at hand, no longer than kMaxLineLength
  // and ending within `most` bytes, for which `take(line)` answers true;
  // stops before the first other line, which read takes by the rules in
  // full. Answers how many it took, and sets `bytes` to them. `masksOf`
  // is the block kernel (lineBlock, or one version of it, for a caller
  // built for that version's target).
  template <class Take, class MasksOf>
  std::size_t takeCommon(std::size_t most, Take&& take, std::string_view& bytes, MasksOf masksOf) {
    bytes = {};
    if (ended_ || begin_ >= end_) return 0;
    const std::size_t from = begin_;
    const std::size_t limit = std::min(end_, from + most);
    std::size_t start = from;
    std::size_t lines = 0;
    std::size_t block = from & ~std::size_t{63};
    // A line starts at `from`: the byte before it, if any, ended a line.
    LineCarry carry = block == 0 ? LineCarry{} : carryBefore(data_ + block);
    for (; block < limit; block += 64) {
      const LineBlock masks = masksOf(data_ + block, '\r');
      std::uint64_t uncommon = uncommonBits(masks, carry);
      std::uint64_t ends = masks.returns;
      if (block < from) {
        const std::uint64_t after = ~std::uint64_t{0} << (from - block);
        uncommon &= after;
        ends &= after;
      }
      // The CRs before the first byte that ends the run end common lines.
      if (uncommon != 0) ends &= (uncommon & (~uncommon + 1)) - 1;
      for (; ends != 0; ends &= ends - 1) {
        const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(ends));
        // As in read's fast path, a byte after the line end is at hand too,
        // so that the next end test reads nothing and the line stays put.
        if (end + 2 >= limit || end - start > kMaxLineLength || !take(std::string_view(data_ + start, end - start)))
          return tookCommon(from, start, lines, bytes);
        start = end + (data_[end + 1] == '\n' ? 2 : 1);
        ++lines;
      }
      if (uncommon != 0) break;
      carry = carryAfter(masks, carry);
    }
    return tookCommon(from, start, lines, bytes);
  }

 private:
  std::size_t tookCommon(std::size_t from, std::size_t to, std::size_t lines, std::string_view& bytes) {
    bytes = std::string_view(data_ + from, to - from);
    begin_ = to;
    maskValid_ = false;
    return lines;
  }
  // A line starts at the bytes at hand: neither the end nor a 1Ah.
  bool lineAtHand() const { return !ended_ && begin_ < end_ && data_[begin_] != kEndOfFileByte; }
  std::size_t skimmed(const BlockCount& at, std::size_t count) {
    begin_ = at.start;
    maskValid_ = false;
    return count - at.left;
  }
  [[gnu::noinline]] LineMet testEndSlow();
  [[gnu::noinline]] LineMet readSlow(std::string_view& line);
  // Takes the bytes at position() into hand: from memory, from below it,
  // or read on at the window's far end. False when none came: then the
  // window's stop, or the physical end, stands there.
  bool take();
  // Takes `bytes` into hand, standing at `at` among them.
  void hold(const LogBytes& bytes, std::uint64_t at, bool inMemory);
  // What met the reader at the far end when nothing came.
  LineMet endMet();
  void measureTooLong(std::string_view before, std::size_t from);

  // The CRs, NULs and 1Ahs of the 64 bytes at `from`: where a line may end
  // or leave the common rule (block_scan.h).
  static std::uint64_t specialsAt(const char* from) {
    const LineBlock block = lineBlock(from, '\r');
    return block.returns | block.stops;
  }
  // The next CR, NUL or 1Ah at or after `from`, or end_.
  std::size_t nextSpecial(std::size_t from) {
    if (maskValid_ && from >= maskBase_ && from < maskBase_ + 64) {
      std::uint64_t bits = mask_ & (~std::uint64_t{0} << (from - maskBase_));
      // Most lines end in this block or the next one.
      if (bits == 0 && maskBase_ + 64 < end_) {
        maskBase_ += 64;
        // The bytes at hand have 64 bytes of room after their end, so the
        // loads never leave them.
        bits = mask_ = specialsAt(data_ + maskBase_);
      }
      if (bits != 0) {
        std::size_t at = maskBase_ + static_cast<std::size_t>(std::countr_zero(bits));
        return at < end_ ? at : end_;
      }
    }
    return nextSpecialSlow(from);
  }
  std::size_t nextSpecialSlow(std::size_t from);

  LogWindow& window_;
  const Role role_;
  // The bytes at hand: data_[0, end_) is the log from offset base_, and
  // the reader stands at begin_.
  const char* data_ = "";
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t base_ = 0;
  std::uint64_t bound_ = ~std::uint64_t{0};
  bool inMemory_ = false;  // the bytes at hand are the window's memory
  // The bytes that matter to a read (CR, NUL or 1Ah) among the 64 from
  // maskBase_, one bit each.
  std::size_t maskBase_ = 0;
  std::uint64_t mask_ = 0;
  bool maskValid_ = false;
  bool ended_ = false;              // a 1Ah met: nothing after it is ever read
  bool physicalEnd_ = false;        // the scan's reader met the physical end
  bool physicalEndOfLine_ = false;  // the last line read ended there
  std::string_view belowFailure_;   // a read below memory failed where the reader stands
  std::string assembled_;           // a line put together from several runs
  std::unique_ptr<char[]> below_;   // bytes read below the window's memory
  LongLine longLine_;
};

}  // namespace kavelor
