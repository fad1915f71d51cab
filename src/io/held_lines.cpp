#include "io/held_lines.h"

#include <algorithm>
#include <cstring>

#include "io/input_log.h"
#include "io/line_rules.h"
#include "io/run_failure.h"

namespace kavelor {

namespace {

// It has no name of its own; its failures name it so. A line read again
// from the log fails unnamed: the run names the log then.
constexpr std::string_view kScratchFile = "scratch file";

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

void HeldLines::reclaim() {
  for (; reclaimed_ < first_; ++reclaimed_) {
    const Entry& line = entry(reclaimed_);
    if (line.place() == Place::kMemory) ringHead_ = line.at + line.length();
    if (line.place() == Place::kScratch) scratchHead_ = line.at + line.length();
  }
}

void HeldLines::add(std::string_view line, std::uint64_t from, std::uint64_t to, std::uint64_t bufferAt) {
  if (bufferAt != kElsewhere && end_ - reclaimed_ <= entryMask_ && entryMask_ != 0) {
    entries_[static_cast<std::size_t>(end_++) & entryMask_] =
        entryAt(static_cast<std::uint64_t>(line.data() - readBuffer_), line.size(), Place::kReadBuffer);
    inReadBuffer_ = true;
    readBufferAt_ = bufferAt;
    return;
  }
  addSlow(line, from, to, bufferAt);
}

std::string_view HeldLines::take() { return view(entry(taken_++), line_); }

void HeldLines::releaseTaken() {
  first_ = taken_;
  if (first_ == end_) restart();
}

void HeldLines::replayTaken(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit) {
  const std::uint64_t from = first_ + first;
  for (std::uint64_t number = from; number < from + count && number < taken_; ++number)
    visit(view(entry(number), replayed_));
}

std::string_view HeldLines::view(const Entry& line, std::string& assembled) {
  if (line.place() == Place::kReadBuffer) return {readBuffer_ + line.at, static_cast<std::size_t>(line.length())};
  const std::size_t at = static_cast<std::size_t>(line.at) & ringMask_;
  // A length with the place bits set is never within the ring.
  if (at + line.size <= ringSize_) return {ring_.get() + at, static_cast<std::size_t>(line.size)};
  return text(line, assembled);
}

void HeldLines::addSlow(std::string_view line, std::uint64_t from, std::uint64_t to, std::uint64_t bufferAt) {
  reclaim();
  if (end_ - first_ == entries_.size()) growEntries();
  if (bufferAt != kElsewhere) {
    entry(end_++) = entryAt(static_cast<std::uint64_t>(line.data() - readBuffer_), line.size(), Place::kReadBuffer);
    inReadBuffer_ = true;
    readBufferAt_ = bufferAt;
    return;
  }
  // Memory holds its lines in their order: those still in the reader's
  // buffer go there first.
  copyOut();
  entry(end_) = copied(line, from, to);
  ++end_;
}

void HeldLines::copyOutOfReadBuffer() { copyOut(); }

void HeldLines::copyOut() {
  if (!inReadBuffer_) return;
  reclaim();
  for (std::uint64_t number = first_; number < end_;) {
    if (entry(number).place() != Place::kReadBuffer) {
      ++number;
      continue;
    }
    // A run of lines in the buffer, one after the other, goes to memory in
    // one piece when it fits, the line ends between them included.
    const std::uint64_t start = entry(number).at;
    std::uint64_t stop = number;
    std::uint64_t bytesEnd = start;
    while (stop < end_ && entry(stop).place() == Place::kReadBuffer && entry(stop).at >= bytesEnd) {
      bytesEnd = entry(stop).at + entry(stop).length();
      ++stop;
    }
    const std::uint64_t size = bytesEnd - start;
    if (ringTail_ - ringHead_ + size <= memoryLimit_) {
      if (ringTail_ - ringHead_ + size > ringSize_) growRing(static_cast<std::size_t>(ringTail_ - ringHead_ + size));
      const std::uint64_t base = ringTail_;
      toRing({readBuffer_ + start, static_cast<std::size_t>(size)});
      for (; number < stop; ++number) {
        Entry& line = entry(number);
        line = entryAt(base + (line.at - start), line.length(), Place::kMemory);
      }
      continue;
    }
    // Such a line lies whole in the buffer: its bytes in the log are the
    // line itself, and a read of just them gives it back.
    for (; number < stop; ++number) {
      Entry& line = entry(number);
      const std::uint64_t from = readBufferAt_ + line.at;
      line = copied({readBuffer_ + line.at, static_cast<std::size_t>(line.length())}, from, from + line.length());
    }
  }
  inReadBuffer_ = false;
}

HeldLines::Entry HeldLines::copied(std::string_view line, std::uint64_t from, std::uint64_t to) {
  const std::size_t size = line.size();
  const std::uint64_t inMemory = ringTail_ - ringHead_;
  if (inMemory + size <= memoryLimit_) {
    if (inMemory + size > ringSize_) growRing(static_cast<std::size_t>(inMemory + size));
    const Entry kept = entryAt(ringTail_, size, Place::kMemory);
    toRing(line);
    return kept;
  }
  if (log_ >= 0) return entryAt(from, to - from, Place::kLog);
  return toScratch(line);
}

void HeldLines::growEntries() {
  std::vector<Entry> grown(std::max(kFirstEntries, entries_.size() * 2));
  for (std::uint64_t number = first_; number < end_; ++number)
    grown[static_cast<std::size_t>(number) & (grown.size() - 1)] = entry(number);
  entries_.swap(grown);
  entryMask_ = entries_.size() - 1;
}

void HeldLines::growRing(std::size_t needed) {
  std::size_t size = std::max(std::min(kFirstRingSize, memoryLimit_), ringSize_);
  while (size < needed) size *= 2;
  // Not value-initialised: only the bytes written are ever read.
  std::unique_ptr<char[]> grown(new char[size]);
  for (std::uint64_t at = ringHead_; at < ringTail_;) {
    const std::size_t from = static_cast<std::size_t>(at) & (ringSize_ - 1);
    const std::size_t to = static_cast<std::size_t>(at) & (size - 1);
    const std::size_t count =
        std::min<std::size_t>({static_cast<std::size_t>(ringTail_ - at), ringSize_ - from, size - to});
    std::memcpy(grown.get() + to, ring_.get() + from, count);
    at += count;
  }
  ring_ = std::move(grown);
  ringSize_ = size;
  ringMask_ = size - 1;
}

void HeldLines::toRing(std::string_view line) {
  const std::size_t at = static_cast<std::size_t>(ringTail_) & ringMask_;
  const std::size_t first = std::min(line.size(), ringSize_ - at);
  if (first != 0) std::memcpy(ring_.get() + at, line.data(), first);
  if (first < line.size()) std::memcpy(ring_.get(), line.data() + first, line.size() - first);
  ringTail_ += line.size();
}

HeldLines::Entry HeldLines::toScratch(std::string_view line) {
  if (hook_ != nullptr) hook_->beforeScratchWrite();
  if (scratch_.descriptor < 0) {
    if (IoError error = fileSystem_.openScratch(scratch_); error != IoError::kNone)
      throw RunFailure(kPathFileAccessError, kScratchFile);
  }
  if (scratchHead_ >= kScratchSlack * memoryLimit_ && scratchHead_ >= scratchTail_ - scratchHead_) compactScratch();
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(scratch_, line.data(), line.size(), scratchTail_, written);
  if (error != IoError::kNone) throw RunFailure(writeMessage(error), kScratchFile);
  const Entry kept = entryAt(scratchTail_, line.size(), Place::kScratch);
  scratchTail_ += line.size();
  return kept;
}

void HeldLines::compactScratch() {
  // Front to back: each piece goes below where it was read from.
  for (std::uint64_t done = 0; scratchHead_ + done < scratchTail_;) {
    const std::size_t count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, scratchTail_ - scratchHead_ - done));
    raw_.resize(count);
    if (fileSystem_.readAt(scratch_.descriptor, raw_.data(), count, scratchHead_ + done) != IoError::kNone)
      throw RunFailure(kDeviceIoError, kScratchFile);
    std::size_t written = 0;
    IoError error = fileSystem_.writeAt(scratch_, raw_.data(), count, done, written);
    if (error != IoError::kNone) throw RunFailure(writeMessage(error), kScratchFile);
    done += count;
  }
  for (std::uint64_t number = first_; number < end_; ++number)
    if (Entry& line = entry(number); line.place() == Place::kScratch) line.at -= scratchHead_;
  scratchTail_ -= scratchHead_;
  scratchHead_ = 0;
}

std::string_view HeldLines::text(const Entry& line, std::string& assembled) {
  const std::size_t size = static_cast<std::size_t>(line.length());
  switch (line.place()) {
    case Place::kMemory: {
      const std::size_t at = static_cast<std::size_t>(line.at) & ringMask_;
      if (at + size <= ringSize_) return {ring_.get() + at, size};
      const std::size_t first = ringSize_ - at;
      assembled.assign(ring_.get() + at, first);
      assembled.append(ring_.get(), size - first);
      return assembled;
    }
    case Place::kScratch:
      assembled.resize(size);
      if (fileSystem_.readAt(scratch_.descriptor, assembled.data(), size, line.at) != IoError::kNone)
        throw RunFailure(kDeviceIoError, kScratchFile);
      return assembled;
    case Place::kLog: return readBack(line, assembled);
    case Place::kReadBuffer: return {readBuffer_ + line.at, size};
  }
  return {};
}

// The line read again from the log by the reading rules. Its bytes were
// read as one line already; only a log changed under the run gives a 1Ah
// among them, which is then taken as text.
std::string_view HeldLines::readBack(const Entry& line, std::string& assembled) {
  assembled.clear();
  LineRules rules;
  auto text = [&](std::size_t from, std::size_t to) {
    // Only a log changed under the run can give more than was read.
    if (assembled.size() + (to - from) > kMaxLineLength) throw RunFailure(kIllegalFunctionCall);
    assembled.append(raw_.data() + from, to - from);
  };
  for (std::uint64_t done = 0; done < line.length();) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, line.length() - done));
    raw_.resize(count + 64);
    if (fileSystem_.readAt(log_, raw_.data(), count, line.at + done) != IoError::kNone)
      throw RunFailure(kDeviceIoError);
    std::memset(raw_.data() + count, 0, 64);
    for (std::size_t from = 0;;) {
      const LineStep step = rules.take(raw_.data(), from, count, text);
      if (step.stop == LineStop::kCarriageReturn) return assembled;
      if (step.stop == LineStop::kMore) break;
      text(step.at, step.at + 1);
      rules = LineRules(static_cast<unsigned char>(kEndOfFileByte));
      from = step.at + 1;
    }
    done += count;
  }
  return assembled;
}

}  // namespace kavelor
