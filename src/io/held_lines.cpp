#include "io/held_lines.h"

#include <algorithm>

#include "io/input_log.h"
#include "io/run_failure.h"

namespace kavelor {

namespace {

constexpr std::size_t kFirstRingSize = 64 * 1024;
constexpr std::size_t kFirstEntries = 64;
// The scratch file is used on from where its last line stands, and its
// lines are moved back to its start once this many times the memory limit
// lies unused before them (and no less than they take), so that it does
// not grow with the log.
constexpr std::uint64_t kScratchSlack = 16;
constexpr std::size_t kCopyChunk = 64 * 1024;

}  // namespace

HeldLines::~HeldLines() {
  if (scratch_.descriptor >= 0) fileSystem_.close(scratch_.descriptor);
}

void HeldLines::clear() {
  first_ = taken_ = end_ = 0;
  restart();
}

void HeldLines::addSlow(std::string_view line, std::uint64_t from, std::uint64_t to) {
  if (end_ - first_ == entries_.size()) growEntries();
  const std::size_t size = line.size();
  const std::uint64_t inMemory = ringTail_ - ringHead_;
  if (inMemory + size <= memoryLimit_) {
    if (inMemory + size > ringSize_) growRing(static_cast<std::size_t>(inMemory + size));
    entry(end_) = {ringTail_, size, Place::kMemory};
    toRing(line);
    ++end_;
  } else if (log_ >= 0) {
    entry(end_) = {from, to - from, Place::kLog};
    ++end_;
  } else {
    toScratch(line);
  }
}

void HeldLines::growEntries() {
  std::vector<Entry> grown(std::max(kFirstEntries, entries_.size() * 2));
  for (std::uint64_t number = first_; number < end_; ++number)
    grown[static_cast<std::size_t>(number) & (grown.size() - 1)] = entry(number);
  entries_.swap(grown);
}

void HeldLines::growRing(std::size_t needed) {
  std::size_t size = std::max(std::min(kFirstRingSize, memoryLimit_), ringSize_);
  while (size < needed) size *= 2;
  // Not value-initialised: only the bytes written are ever read.
  std::unique_ptr<char[]> grown(new char[size]);
  for (std::uint64_t at = ringHead_; at < ringTail_;) {
    const std::size_t from = static_cast<std::size_t>(at) & (ringSize_ - 1);
    const std::size_t to = static_cast<std::size_t>(at) & (size - 1);
    const std::size_t count = std::min<std::size_t>(
        {static_cast<std::size_t>(ringTail_ - at), ringSize_ - from, size - to});
    std::memcpy(grown.get() + to, ring_.get() + from, count);
    at += count;
  }
  ring_ = std::move(grown);
  ringSize_ = size;
}

void HeldLines::toRing(std::string_view line) {
  const std::size_t at = static_cast<std::size_t>(ringTail_) & (ringSize_ - 1);
  const std::size_t first = std::min(line.size(), ringSize_ - at);
  if (first != 0) std::memcpy(ring_.get() + at, line.data(), first);
  if (first < line.size()) std::memcpy(ring_.get(), line.data() + first, line.size() - first);
  ringTail_ += line.size();
}

void HeldLines::toScratch(std::string_view line) {
  if (scratch_.descriptor < 0) {
    if (IoError error = fileSystem_.openScratch(scratch_); error != IoError::kNone)
      throw RunFailure(kPathFileAccessError);
  }
  if (scratchHead_ >= kScratchSlack * memoryLimit_ && scratchHead_ >= scratchTail_ - scratchHead_)
    compactScratch();
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(scratch_, line.data(), line.size(), scratchTail_, written);
  if (error != IoError::kNone) throw RunFailure(writeMessage(error));
  entry(end_) = {scratchTail_, line.size(), Place::kScratch};
  ++end_;
  scratchTail_ += line.size();
}

void HeldLines::compactScratch() {
  // Front to back: each piece goes below where it was read from.
  for (std::uint64_t done = 0; scratchHead_ + done < scratchTail_;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, scratchTail_ - scratchHead_ - done));
    raw_.resize(count);
    if (fileSystem_.readAt(scratch_.descriptor, raw_.data(), count, scratchHead_ + done) != IoError::kNone)
      throw RunFailure(kDeviceIoError);
    std::size_t written = 0;
    IoError error = fileSystem_.writeAt(scratch_, raw_.data(), count, done, written);
    if (error != IoError::kNone) throw RunFailure(writeMessage(error));
    done += count;
  }
  for (std::uint64_t number = first_; number < end_; ++number)
    if (Entry& line = entry(number); line.place == Place::kScratch) line.at -= scratchHead_;
  scratchTail_ -= scratchHead_;
  scratchHead_ = 0;
}

std::string_view HeldLines::text(const Entry& line) {
  const std::size_t size = static_cast<std::size_t>(line.size);
  switch (line.place) {
    case Place::kMemory: {
      const std::size_t at = static_cast<std::size_t>(line.at) & (ringSize_ - 1);
      if (at + size <= ringSize_) return {ring_.get() + at, size};
      const std::size_t first = ringSize_ - at;
      line_.assign(ring_.get() + at, first);
      line_.append(ring_.get(), size - first);
      return line_;
    }
    case Place::kScratch:
      line_.resize(size);
      if (fileSystem_.readAt(scratch_.descriptor, line_.data(), size, line.at) != IoError::kNone)
        throw RunFailure(kDeviceIoError);
      return line_;
    case Place::kLog:
      return readBack(line);
  }
  return {};
}

// The line read again from the log by the reading rules: NULs are dropped,
// and a CR ends the line unless it comes right after an LF.
std::string_view HeldLines::readBack(const Entry& line) {
  line_.clear();
  int previous = -1;
  for (std::uint64_t done = 0; done < line.size;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, line.size - done));
    raw_.resize(count);
    if (fileSystem_.readAt(log_, raw_.data(), count, line.at + done) != IoError::kNone)
      throw RunFailure(kDeviceIoError);
    for (std::size_t at = 0; at < count; ++at) {
      const char byte = raw_[at];
      if (byte == '\r' && previous != '\n') return line_;
      if (byte == '\0') {
        previous = 0;
        continue;
      }
      // Only a log changed under the run can give more than was read.
      if (line_.size() == kMaxLineLength) throw RunFailure(kIllegalFunctionCall);
      line_ += byte;
      previous = static_cast<unsigned char>(byte);
    }
    done += count;
  }
  return line_;
}

void HeldLines::replayTaken(std::size_t first, std::size_t count,
                            const std::function<void(std::string_view)>& visit) {
  const std::uint64_t from = first_ + first;
  for (std::uint64_t number = from; number < from + count && number < taken_; ++number)
    visit(text(entry(number)));
}

}  // namespace kavelor
