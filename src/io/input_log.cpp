#include "io/input_log.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

namespace {

void throwIfInterrupted(IoError error) {
  if (error == IoError::kInterrupted) throw RunInterrupted{pendingSignal()};
}

// The read buffer starts on a page: the kernel's copy into a buffer 16
// bytes past a page took four times as long (on the 1 GiB mixed bench log,
// 0.7 s of system time less, out of 2.7 s). Zeroed, so that the mask's
// loads past the bytes read never meet undefined bytes.
char* newReadBuffer(std::size_t size) {
  long page = ::sysconf(_SC_PAGESIZE);
  std::size_t alignment = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* buffer = std::aligned_alloc(alignment, rounded);
  if (buffer == nullptr) throw std::bad_alloc();
  std::memset(buffer, 0, rounded);
  return static_cast<char*>(buffer);
}

}  // namespace

void InputLog::FreeBuffer::operator()(char* buffer) const { std::free(buffer); }

InputLog::InputLog(FileSystem& fileSystem, std::size_t heldMemory)
    : fileSystem_(fileSystem),
      buffer_(newReadBuffer(kBufferSize + 64)),
      held_(fileSystem, heldMemory),
      look_(fileSystem) {
  held_.setReadBuffer(buffer_.get());
}

InputLog::~InputLog() { close(); }

void InputLog::open(const std::string& name, bool standardInput) {
  name_ = name;
  if (name.empty()) throw RunFailure(kBadFileNameOrNumber);
  if (!standardInput && name.find_first_of("*?") != std::string::npos) throw RunFailure(kBadFileName, name);
  IoError error = standardInput ? fileSystem_.openStandardInput(descriptor_, identity_)
                                : fileSystem_.openForReading(name, descriptor_, identity_);
  if (error != IoError::kNone) {
    descriptor_ = -1;
    throwIfInterrupted(error);
    throw RunFailure(inputOpenMessage(error), name);
  }
  readsMayWait_ = fileSystem_.readsMayWait(descriptor_);
  held_.setLog(canReadAgain() ? descriptor_ : -1);
  look_.setLog(canReadAgain() ? descriptor_ : -1);
}

void InputLog::close() {
  if (descriptor_ >= 0) fileSystem_.close(descriptor_);
  descriptor_ = -1;
}

bool InputLog::fill() {
  if (held_.inReadBuffer()) copyHeldOutOfBuffer();
  begin_ = 0;
  end_ = 0;
  maskValid_ = false;
  if (physicalEnd_ || descriptor_ < 0) return false;
  if (hook_ != nullptr) hook_->beforeRead(readsMayWait_);
  std::size_t got = 0;
  IoError error = fileSystem_.read(descriptor_, buffer_.get(), kBufferSize, got);
  throwIfInterrupted(error);
  if (error != IoError::kNone) {
    fail(kDeviceIoError);
    return false;
  }
  if (got == 0) {
    physicalEnd_ = true;
    return false;
  }
  bytesRead_ += got;
  end_ = got;
  return true;
}

std::size_t InputLog::nextSpecialSlow(std::size_t from) {
  if (!maskValid_ || from < maskBase_ || from >= maskBase_ + 64) {
    maskBase_ = from & ~std::size_t{63};
    mask_ = specialBits(buffer_.get() + maskBase_);
    maskValid_ = true;
  }
  std::uint64_t bits = mask_ & (~std::uint64_t{0} << (from - maskBase_));
  while (bits == 0) {
    maskBase_ += 64;
    if (maskBase_ >= end_) {
      maskValid_ = false;
      return end_;
    }
    bits = mask_ = specialBits(buffer_.get() + maskBase_);
  }
  std::size_t at = maskBase_ + static_cast<std::size_t>(std::countr_zero(bits));
  return std::min(at, end_);  // bits past end_ come from stale bytes
}

bool InputLog::atEndSlow() {
  if (ended_) return true;
  if (begin_ == end_ && !fill()) return true;
  if (buffer_[begin_] == kEndOfFileByte) ended_ = true;
  return ended_;
}

void InputLog::appendRun(std::size_t from, std::size_t to) {
  if (assembled_.size() + (to - from) > kMaxLineLength) {
    tooLong(assembled_, from);
    return;
  }
  assembled_.append(buffer_.get() + from, to - from);
}

// Measures the line for the report: `before`, the buffer from `from` to the
// line's end and, when the log is a file on disk (whose reads never wait),
// what follows of it up to kMeasureLimit. Nothing else runs meanwhile: the
// held export bytes stay held and the screen is not shown.
void InputLog::tooLong(std::string_view before, std::size_t from) {
  constexpr std::uint64_t kMeasureLimit = 64 * 1024 * 1024;
  LongLine line;
  line.characters = before.size();
  line.lineFeeds = static_cast<std::uint64_t>(std::count(before.begin(), before.end(), '\n'));
  LineRules rules(before.empty() ? 0 : static_cast<unsigned char>(before.back()));
  auto measure = [&](const char* bytes, std::size_t start, std::size_t size) {
    return rules
               .take(bytes, start, size,
                     [&](std::size_t runFrom, std::size_t runTo) {
                       line.characters += runTo - runFrom;
                       line.lineFeeds += static_cast<std::uint64_t>(std::count(bytes + runFrom, bytes + runTo, '\n'));
                     })
               .stop != LineStop::kMore;
  };
  line.whole = measure(buffer_.get(), from, end_);
  if (!line.whole && descriptor_ >= 0 && !readsMayWait_) {
    for (std::uint64_t read = 0; !line.whole && read < kMeasureLimit;) {
      std::size_t got = 0;
      if (fileSystem_.read(descriptor_, buffer_.get(), kBufferSize, got) != IoError::kNone) break;
      line.whole = got == 0 || measure(buffer_.get(), 0, got);
      read += got;
    }
    end_ = begin_ = 0;  // the buffer holds no more of the log
    maskValid_ = false;
  }
  longLine_ = line;
  fail(kIllegalFunctionCall);
}

void InputLog::fail(std::string_view message) {
  if (!readingAhead_) throw RunFailure(message, name_, linesHanded_ + 1);
  stopAhead_ = message;
}

std::string_view InputLog::readLineSlow() {
  if (atEnd()) throw RunFailure(kInputPastEndOfFile, name_);
  const char* data = buffer_.get();
  // The line is handed out where it lies in the buffer, unless it crosses a
  // refill or loses a NUL: then it is put together in assembled_.
  bool assembling = false;
  bool inPlace = false;  // its one run so far, [placeFrom, placeTo), where it lies
  std::size_t placeFrom = 0;
  std::size_t placeTo = 0;
  auto assemble = [&] {
    if (assembling) return;
    assembled_.clear();
    if (inPlace) assembled_.append(data + placeFrom, placeTo - placeFrom);
    assembling = true;
  };
  auto text = [&](std::size_t from, std::size_t to) {
    if (!stopAhead_.empty()) return;
    if (!assembling && !inPlace) {
      if (to - from > kMaxLineLength) {
        tooLong({}, from);
        return;
      }
      placeFrom = from;
      placeTo = to;
      inPlace = true;
      return;
    }
    assemble();
    appendRun(from, to);
  };
  auto line = [&]() -> std::string_view {
    if (assembling) return assembled_;
    // A line of NULs alone is empty, and lies where the reader stands.
    return inPlace ? std::string_view(data + placeFrom, placeTo - placeFrom) : std::string_view(data + begin_, 0);
  };
  LineRules rules;
  for (;;) {
    const LineStep step = rules.take(
        data, begin_, end_, [this](std::size_t at) { return nextSpecial(at); }, text);
    if (!stopAhead_.empty()) return {};  // met again by the reader
    if (step.stop == LineStop::kMore) {
      assemble();
      begin_ = end_;
      if (!fill()) return assembled_;  // the physical end ends the line
      continue;
    }
    if (step.stop == LineStop::kEndOfInput) {
      begin_ = step.at;
      ended_ = true;
      return line();
    }
    std::string_view taken = line();
    begin_ = step.at + 1;
    if (begin_ < end_ && endsAfterCarriageReturn(data[begin_])) ++begin_;
    if (begin_ == end_) {
      // The next fill would overwrite the line. Only a CR that was the
      // last byte read needs a look at the next one, which may wait; a
      // whole CR LF leaves the next read to the next line, so that a log
      // that arrives through a pipe hands out each line as it comes.
      if (!assembling) assembled_.assign(taken);
      taken = assembled_;
      if (begin_ == step.at + 1 && fill() && endsAfterCarriageReturn(data[begin_])) ++begin_;
    }
    return taken;
  }
}

}  // namespace kavelor
