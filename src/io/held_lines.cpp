#include "io/held_lines.h"

#include "io/run_failure.h"

namespace kavelor {

HeldLines::~HeldLines() {
  if (scratch_.descriptor >= 0) fileSystem_.close(scratch_.descriptor);
}

void HeldLines::clear() {
  bytes_.clear();
  lengths_.clear();
  spilled_ = 0;  // the scratch file is written over from its start
}

void HeldLines::add(std::string_view line) {
  lengths_.push_back(static_cast<std::uint16_t>(line.size()));
  // Reserved once, so that the store never doubles past its limit.
  if (bytes_.capacity() < kMemoryLimit && bytes_.size() + line.size() > 64 * 1024)
    bytes_.reserve(kMemoryLimit + 32 * 1024);
  bytes_.append(line);
  if (bytes_.size() >= kMemoryLimit) spill();
}

void HeldLines::spill() {
  if (beforeWrite_) beforeWrite_();
  if (scratch_.descriptor < 0) {
    if (IoError error = fileSystem_.openScratch(scratch_); error != IoError::kNone)
      throw RunFailure(kPathFileAccessError);
  }
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(scratch_, bytes_.data(), bytes_.size(), spilled_, written);
  if (error != IoError::kNone) throw RunFailure(error == IoError::kNoSpace ? kDiskFull : kDeviceIoError);
  spilled_ += bytes_.size();
  bytes_.clear();
}

void HeldLines::replay(const std::function<void(std::string_view)>& visit) {
  std::uint64_t offset = 0;
  for (std::uint16_t length : lengths_) {
    if (offset < spilled_) {
      line_.resize(length);
      if (length > 0 && fileSystem_.readAt(scratch_.descriptor, line_.data(), length, offset) != IoError::kNone)
        throw RunFailure(kDeviceIoError);
      visit(line_);
    } else {
      visit(std::string_view(bytes_).substr(static_cast<std::size_t>(offset - spilled_), length));
    }
    offset += length;
  }
}

}  // namespace kavelor
