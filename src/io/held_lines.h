// Lines read ahead of the scan, in the order of the log: those waiting to be
// handed out, and before them those handed out that are kept to be read
// back (a Compu-Chef recipe's body until its trailer). Up to a few MiB of
// them stay in memory. Beyond that a line of a log that can be read at any
// offset is not copied at all but read again from the log; a line of any
// other log (a pipe) goes to an unnamed scratch file, so that long lines
// cost disk, not memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"

namespace kavelor {

class HeldLines {
 public:
  // The most bytes of lines kept in memory; a power of two.
  static constexpr std::size_t kMemoryLimit = 4 * 1024 * 1024;

  // `memoryLimit`, a power of two, is smaller only in tests.
  explicit HeldLines(FileSystem& fileSystem, std::size_t memoryLimit = kMemoryLimit)
      : fileSystem_(fileSystem), memoryLimit_(memoryLimit) {}
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // The log the lines come from when it can be read at any offset, else -1.
  void setLog(int descriptor) { log_ = descriptor; }

  std::size_t waiting() const { return static_cast<std::size_t>(end_ - taken_); }
  std::size_t taken() const { return static_cast<std::size_t>(taken_ - first_); }
  // The bytes of the lines kept in memory.
  std::size_t memoryBytes() const { return static_cast<std::size_t>(ringTail_ - ringHead_); }

  // Keeps one more line, after the others, whose bytes stand at [from, to)
  // in the log, its line end included. Throws RunFailure when the scratch
  // file fails.
  void add(std::string_view line, std::uint64_t from, std::uint64_t to) {
    const std::size_t size = line.size();
    if (end_ - first_ < entries_.size() && ringTail_ - ringHead_ + size <= ringSize_) {
      const std::size_t at = static_cast<std::size_t>(ringTail_) & (ringSize_ - 1);
      if (at + size <= ringSize_) {
        if (size != 0) std::memcpy(ring_.get() + at, line.data(), size);
        entry(end_++) = {ringTail_, size, Place::kMemory};
        ringTail_ += size;
        return;
      }
    }
    addSlow(line, from, to);
  }
  // Hands out the first waiting line, which then counts as taken. The text
  // stays valid until the next take, add or release.
  std::string_view take() {
    const Entry& line = entry(taken_++);
    if (line.place == Place::kMemory) {
      const std::size_t at = static_cast<std::size_t>(line.at) & (ringSize_ - 1);
      if (at + line.size <= ringSize_) return {ring_.get() + at, static_cast<std::size_t>(line.size)};
    }
    return text(line);
  }
  // Forgets the lines taken.
  void releaseTaken() {
    while (first_ < taken_) release(entry(first_++));
    if (first_ == end_) restart();
  }
  // Hands `count` taken lines, from the `first` of them (0 is the earliest
  // kept), to `visit` in order; each text is valid during its visit.
  void replayTaken(std::size_t first, std::size_t count,
                   const std::function<void(std::string_view)>& visit);
  // Forgets every line.
  void clear();

 private:
  enum class Place : std::uint8_t { kMemory, kScratch, kLog };
  struct Entry {
    // In memory: the position in the ring's stream of bytes; in the scratch
    // file or the log: the offset there.
    std::uint64_t at;
    // The line's length; in the log, the length of its bytes there, which
    // may hold NULs and holds the line end.
    std::uint64_t size;
    Place place;
  };

  Entry& entry(std::uint64_t number) {
    return entries_[static_cast<std::size_t>(number) & (entries_.size() - 1)];
  }
  void addSlow(std::string_view line, std::uint64_t from, std::uint64_t to);
  void growEntries();
  void growRing(std::size_t needed);
  void toRing(std::string_view line);
  void toScratch(std::string_view line);
  void compactScratch();
  std::string_view text(const Entry& line);
  std::string_view readBack(const Entry& line);
  void release(const Entry& line) {
    if (line.place == Place::kMemory) ringHead_ = line.at + line.size;
    if (line.place == Place::kScratch) scratchHead_ = line.at + line.size;
  }
  // With no line kept, memory and the scratch file are used from their start.
  void restart() {
    ringHead_ = ringTail_ = 0;
    scratchHead_ = scratchTail_ = 0;
  }

  FileSystem& fileSystem_;
  const std::size_t memoryLimit_;
  int log_ = -1;
  // A ring of entries, its size a power of two. The lines numbered from
  // first_ to taken_ are taken and kept, those from taken_ to end_ wait.
  std::vector<Entry> entries_;
  std::uint64_t first_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t end_ = 0;
  // A ring of bytes, its size a power of two up to memoryLimit_, holding
  // the stream from ringHead_ to ringTail_.
  std::unique_ptr<char[]> ring_;
  std::size_t ringSize_ = 0;
  std::uint64_t ringHead_ = 0;
  std::uint64_t ringTail_ = 0;
  // The scratch file, used from scratchHead_ to scratchTail_.
  AppendTarget scratch_;
  std::uint64_t scratchHead_ = 0;
  std::uint64_t scratchTail_ = 0;
  std::string line_;  // a line put together from the ring's two ends, or read back
  std::string raw_;   // a line's bytes as they stand in the log
};

}  // namespace kavelor
