#include "io/write_hold.h"

#include <cstring>

#include "io/run_failure.h"

namespace kavelor {

void WriteHold::add(const AppendTarget& target, std::uint64_t position, const char* data, std::size_t size) {
  if (failure_ || size == 0) return;  // nothing after a failed write goes out
  if (openBytes() == 0) {
    openTarget_ = &target;
    openPosition_ = position;
  }
  bytes_.insert(bytes_.end(), data, data + size);
}

void WriteHold::endWrite(std::uint64_t mark) {
  if (failure_) return;
  ended_.push_back({openTarget_, openPosition_, openBytes(), mark});
  endedBytes_ = bytes_.size();
}

void WriteHold::writeOut() {
  if (failure_) throwFailure();
  std::size_t offset = 0;
  for (std::size_t first = 0; first < ended_.size();) {
    // One write for the held writes that follow on in the same file.
    const HeldWrite& start = ended_[first];
    std::size_t last = first;
    std::size_t size = start.size;
    while (last + 1 < ended_.size() && ended_[last + 1].target == start.target &&
           (start.target->isDevice || ended_[last + 1].position == start.position + size))
      size += ended_[++last].size;
    std::size_t written = 0;
    IoError error = fileSystem_.writeAt(*start.target, bytes_.data() + offset, size, start.position, written);
    // Fewer bytes stored than written is a full disk, whatever the answer.
    if (error == IoError::kNone && written < size) error = IoError::kNoSpace;
    if (error != IoError::kNone) {
      // The held write that a write at every close would have failed at:
      // the first one that did not reach the file whole.
      std::size_t failed = first;
      for (std::size_t reached = ended_[first].size; failed < last && reached <= written;
           reached += ended_[++failed].size) {
      }
      failure_ = Failure{writeMessage(error), ended_[failed].mark};
      clear();
      throwFailure();
    }
    offset += size;
    first = last + 1;
  }
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(endedBytes_));
  endedBytes_ = 0;
  ended_.clear();
}

void WriteHold::clear() {
  bytes_.clear();
  endedBytes_ = 0;
  ended_.clear();
}

void WriteHold::throwFailure() const { throw RunFailure(failure_->message); }

}  // namespace kavelor
