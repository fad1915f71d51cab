/*
 * Turns the raw bytes of a log into lines through one fixed buffer that is refilled in place.
 * readLine asks atEnd first, then copies runs of ordinary bytes into the caller's string, stopping
 * at the places nextSpecial finds and calling fill whenever the scan position begin_ meets end_.
 * Failures leave as RunFailure with a fixed message, and a signal during an open or a read leaves
 * as RunInterrupted.
 */
#include "run/input_log.h"

#include <algorithm>
#include <cstring>

#include "run/failure_report.h"

namespace kavelor {

namespace {

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr char kEndOfFileByte = '\x1a';

std::string_view openMessage(IoError error) {
  switch (error) {
    case IoError::kNotFound: return kFileNotFound;
    case IoError::kPathNotFound: return kPathNotFound;
    case IoError::kBadName: return kBadFileName;
    case IoError::kLocked: return kPermissionDenied;
    default: return kPathFileAccessError;
  }
}

// Must run before an error is turned into a message: openMessage has no case for kInterrupted and
// would report it as an access error.
void throwIfInterrupted(IoError error) {
  if (error == IoError::kInterrupted) throw RunInterrupted{pendingSignal()};
}

}  // namespace

InputLog::InputLog(FileSystem& fileSystem)
    : fileSystem_(fileSystem), buffer_(new char[kBufferSize]) {}

InputLog::~InputLog() { close(); }

void InputLog::open(const std::string& name) {
  if (name.empty()) throw RunFailure(kBadFileNameOrNumber);
  if (name.find_first_of("*?") != std::string::npos) throw RunFailure(kBadFileName);
  IoError error = fileSystem_.openForReading(name, descriptor_, identity_);
  if (error != IoError::kNone) {
    descriptor_ = -1;
    throwIfInterrupted(error);
    throw RunFailure(openMessage(error));
  }
}

void InputLog::close() {
  if (descriptor_ >= 0) fileSystem_.close(descriptor_);
  descriptor_ = -1;
}

bool InputLog::fill() {
  // Emptied before any return or throw, so a refill that yields nothing leaves no old bytes to be
  // read twice.
  begin_ = 0;
  end_ = 0;
  specialValid_ = false;
  if (physicalEnd_ || descriptor_ < 0) return false;
  std::size_t got = 0;
  IoError error = fileSystem_.read(descriptor_, buffer_.get(), kBufferSize, got);
  throwIfInterrupted(error);
  if (error != IoError::kNone) throw RunFailure(kDeviceIoError);
  if (got == 0) {
    physicalEnd_ = true;
    return false;
  }
  end_ = got;
  return true;
}

std::size_t InputLog::nextSpecial() {
  // The stop found last stays good until the scan passes it, so several lines in one block share a
  // single search.
  if (!specialValid_ || special_ < begin_) {
    const char* from = buffer_.get() + begin_;
    std::size_t size = end_ - begin_;
    const void* nul = std::memchr(from, '\0', size);
    // Searching only the bytes before the NUL makes any 1Ah found the earlier stop. With a NUL at
    // 10 and a 1Ah at 20, this finds nothing and the NUL is taken.
    const void* eof = std::memchr(from, kEndOfFileByte, nul ? static_cast<const char*>(nul) - from : size);
    const void* first = eof ? eof : nul;
    special_ = first ? static_cast<std::size_t>(static_cast<const char*>(first) - buffer_.get()) : end_;
    specialValid_ = true;
  }
  return special_;
}

bool InputLog::atEnd() {
  if (ended_) return true;
  if (begin_ == end_ && !fill()) return true;
  if (buffer_[begin_] == kEndOfFileByte) ended_ = true;
  return ended_;
}

void InputLog::readLine(std::string& slot) {
  if (atEnd()) throw RunFailure(kInputPastEndOfFile);
  slot.clear();
  const char* data = buffer_.get();
  int previous = -1;  // the byte before the scan position on this line, or -1
  for (;;) {
    if (begin_ == end_ && !fill()) return;  // the physical end ends the line
    std::size_t stop = nextSpecial();
    std::size_t at = begin_;
    const char* cr = nullptr;
    // A CR right after an LF of the same line is text; any other CR ends it.
    while (at < stop) {
      cr = static_cast<const char*>(std::memchr(data + at, '\r', stop - at));
      if (cr == nullptr) break;
      std::size_t position = static_cast<std::size_t>(cr - data);
      // For "a LF CR b CR", the first CR follows an LF and is kept as text, and the second follows
      // b and ends the line. A CR at the scan position has its predecessor in an earlier run or
      // block, hence previous.
      int before = position > begin_ ? static_cast<unsigned char>(data[position - 1]) : previous;
      if (before != '\n') break;
      at = position + 1;
      cr = nullptr;
    }
    std::size_t runEnd = cr ? static_cast<std::size_t>(cr - data) : stop;
    std::size_t runLength = runEnd - begin_;
    if (runLength > 0) {
      if (slot.size() + runLength > kMaxLineLength) throw RunFailure(kIllegalFunctionCall);
      slot.append(data + begin_, runLength);
      previous = static_cast<unsigned char>(data[runEnd - 1]);
    }
    begin_ = runEnd;
    if (cr != nullptr) {
      ++begin_;
      // A CR may be the last byte of a block; without this refill, an LF opening the next block
      // would start the next line.
      if (begin_ == end_) fill();
      if (begin_ < end_ && data[begin_] == '\n') ++begin_;
      return;
    }
    if (begin_ < end_) {  // at a NUL or 1Ah
      if (data[begin_] == kEndOfFileByte) {
        ended_ = true;
        return;
      }
      previous = 0;  // the NUL is dropped, but it parts an LF from a CR
      ++begin_;
    }
  }
}

}  // namespace kavelor
