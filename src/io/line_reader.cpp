#include "io/line_reader.h"

#include <algorithm>

namespace kavelor {

void LineReader::moveTo(std::uint64_t offset) {
  data_ = "";
  begin_ = end_ = 0;
  base_ = offset;
  inMemory_ = false;
  maskValid_ = false;
  ended_ = false;
  belowFailure_ = {};
}

void LineReader::refresh() {
  if (!inMemory_) return;
  const std::uint64_t at = position();
  if (at >= window_.memoryBase() && at <= window_.reach()) {
    hold(window_.inMemory(), at, true);
  } else {
    moveTo(at);
  }
}

void LineReader::hold(const LogBytes& bytes, std::uint64_t at, bool inMemory) {
  data_ = bytes.data;
  end_ = bytes.size;
  base_ = bytes.base;
  begin_ = static_cast<std::size_t>(at - bytes.base);
  // The bytes past the bound are not at hand. Those after end_ are still
  // readable, as the loads of 64 bytes need; they are log bytes.
  if (bound_ < base_ + end_) end_ = bound_ > base_ + begin_ ? static_cast<std::size_t>(bound_ - base_) : begin_;
  inMemory_ = inMemory;
  maskValid_ = false;
}

bool LineReader::take() {
  const std::uint64_t at = position();
  if (at >= bound_) return false;
  if (at < window_.memoryBase()) {
    if (!below_) below_.reset(new char[LogWindow::kBelowSize + 64]);
    LogBytes bytes;
    belowFailure_ = window_.readBelow(at, below_.get(), bytes);
    if (!belowFailure_.empty()) return false;
    hold(bytes, at, false);
    return true;
  }
  if (at < window_.reach()) {
    hold(window_.inMemory(), at, true);
    return true;
  }
  // At the far end: only the scan's reader and the look read on.
  bool got = false;
  if (role_ != Role::kReplay && !physicalEnd_) {
    if (role_ == Role::kScan) window_.keepFrom(at);
    got = window_.extend();
    // The scan's reader ends for good at the physical end.
    if (!got && role_ == Role::kScan && window_.stopMessage().empty()) physicalEnd_ = true;
  }
  hold(window_.inMemory(), at, true);
  return got;
}

LineMet LineReader::endMet() {
  if (!belowFailure_.empty()) return LineMet::kStop;
  if (position() >= bound_) return LineMet::kBound;
  if (window_.stopAtReach() && !window_.stopMessage().empty() && position() == window_.reach()) return LineMet::kStop;
  return LineMet::kEnd;
}

std::size_t LineReader::nextSpecialSlow(std::size_t from) {
  if (!maskValid_ || from < maskBase_ || from >= maskBase_ + 64) {
    maskBase_ = from & ~std::size_t{63};
    mask_ = specialsAt(data_ + maskBase_);
    maskValid_ = true;
  }
  std::uint64_t bits = mask_ & (~std::uint64_t{0} << (from - maskBase_));
  while (bits == 0) {
    maskBase_ += 64;
    if (maskBase_ >= end_) {
      maskValid_ = false;
      return end_;
    }
    bits = mask_ = specialsAt(data_ + maskBase_);
  }
  std::size_t at = maskBase_ + static_cast<std::size_t>(std::countr_zero(bits));
  return std::min(at, end_);  // bits past end_ come from stale bytes
}

LineMet LineReader::testEndSlow() {
  if (ended_) return LineMet::kEnd;
  if (begin_ == end_ && !take()) return endMet();
  if (data_[begin_] == kEndOfFileByte) ended_ = true;
  return ended_ ? LineMet::kEnd : LineMet::kLine;
}

LineMet LineReader::readSlow(std::string_view& out) {
  physicalEndOfLine_ = false;
  if (const LineMet met = testEnd(); met != LineMet::kLine) return met;
  // The line is handed out where it lies, unless it crosses a read or the
  // bytes at hand, or loses a NUL: then it is put together in assembled_.
  bool assembling = false;
  bool inPlace = false;  // its one run so far, [placeFrom, placeTo), where it lies
  std::size_t placeFrom = 0;
  std::size_t placeTo = 0;
  bool tooLong = false;
  std::size_t tooLongFrom = 0;
  auto assemble = [&] {
    if (assembling) return;
    assembled_.clear();
    if (inPlace) assembled_.append(data_ + placeFrom, placeTo - placeFrom);
    assembling = true;
  };
  auto text = [&](std::size_t from, std::size_t to) {
    if (tooLong) return;
    if (!assembling && !inPlace) {
      if (to - from > kMaxLineLength) {
        tooLong = true;
        tooLongFrom = from;
        return;
      }
      placeFrom = from;
      placeTo = to;
      inPlace = true;
      return;
    }
    assemble();
    if (assembled_.size() + (to - from) > kMaxLineLength) {
      tooLong = true;
      tooLongFrom = from;
      return;
    }
    assembled_.append(data_ + from, to - from);
  };
  auto line = [&]() -> std::string_view {
    if (assembling) return assembled_;
    // A line of NULs alone is empty, and lies where the reader stands.
    return inPlace ? std::string_view(data_ + placeFrom, placeTo - placeFrom) : std::string_view(data_ + begin_, 0);
  };
  LineRules rules;
  for (;;) {
    const LineStep step = rules.take(
        data_, begin_, end_, [this](std::size_t at) { return nextSpecial(at); }, text);
    if (tooLong) {
      if (role_ == Role::kScan)
        measureTooLong(assembling ? std::string_view(assembled_) : std::string_view(), tooLongFrom);
      return LineMet::kTooLong;
    }
    if (step.stop == LineStop::kMore) {
      assemble();
      begin_ = end_;
      if (!take()) {
        if (const LineMet met = endMet(); met != LineMet::kEnd) return met;
        // The physical end ends the line.
        physicalEndOfLine_ = true;
        out = assembled_;
        return LineMet::kLine;
      }
      continue;
    }
    if (step.stop == LineStop::kEndOfInput) {
      begin_ = step.at;
      ended_ = true;
      out = line();
      return LineMet::kLine;
    }
    std::string_view taken = line();
    begin_ = step.at + 1;
    if (begin_ < end_ && endsAfterCarriageReturn(data_[begin_])) ++begin_;
    if (begin_ == end_) {
      // The next read may move the line. Only a CR that was the last byte
      // at hand needs a look at the next one, which may wait; a whole CR
      // LF leaves the next read to the next line, so that a log that
      // arrives through a pipe hands out each line as it comes.
      if (!assembling) assembled_.assign(taken);
      taken = assembled_;
      if (begin_ == step.at + 1) {
        if (take()) {
          if (endsAfterCarriageReturn(data_[begin_])) ++begin_;
        } else if (const LineMet met = endMet(); met != LineMet::kEnd) {
          // A CR at the bound: whether an LF follows is not known.
          return met;
        } else {
          physicalEndOfLine_ = true;
        }
      }
    }
    out = taken;
    return LineMet::kLine;
  }
}

// Measures the line for the report: `before`, the bytes at hand from
// `from` on to the line's end, those after them that were read and, when
// the log is a file on disk (whose reads never wait), what follows of it
// up to kMeasureLimit. Nothing else runs meanwhile: the held export bytes
// stay held and the screen is not shown.
void LineReader::measureTooLong(std::string_view before, std::size_t from) {
  constexpr std::uint64_t kMeasureLimit = 64 * 1024 * 1024;
  LongLine line;
  line.characters = before.size();
  line.lineFeeds = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  line.carriageReturns = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\r'));
  LineRules rules(before.empty() ? 0 : static_cast<unsigned char>(before.back()));
  auto measure = [&](const char* bytes, std::size_t start, std::size_t size) {
    return rules
               .take(bytes, start, size,
                     [&](std::size_t runFrom, std::size_t runTo) {
                       line.characters += runTo - runFrom;
                       line.lineFeeds += static_cast<std::uint64_t>(std::count(bytes + runFrom, bytes + runTo, '\n'));
                       line.carriageReturns +=
                           static_cast<std::uint64_t>(std::count(bytes + runFrom, bytes + runTo, '\r'));
                     })
               .stop != LineStop::kMore;
  };
  line.whole = measure(data_, from, end_);
  // The bytes read already, up to the window's far end.
  while (!line.whole && base_ + end_ < window_.reach()) {
    begin_ = end_;
    if (!take()) break;
    line.whole = measure(data_, begin_, end_);
  }
  if (!line.whole && !window_.readsMayWait()) {
    LogBytes bytes;
    for (std::uint64_t read = 0; !line.whole && read < kMeasureLimit && window_.readOn(bytes);) {
      line.whole = bytes.size == 0 || measure(bytes.data, 0, bytes.size);
      read += bytes.size;
    }
    moveTo(window_.reach());  // the window holds no more of the line
  }
  longLine_ = line;
}

}  // namespace kavelor
