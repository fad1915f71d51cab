// A window on the log: its bytes from a kept offset up to the furthest byte
// read, which every reader of the log reads through. The log is read in
// sequence, a block at a time, at the window's far end. The bytes kept lie
// in memory, up to a bound; beyond it the oldest leave memory: a file's
// are read again at their offset when a reader needs them, a pipe's go to
// an unnamed scratch file first, so that long lines cost disk, not memory.
//
// A failed read, and the end of a pipe, is kept as a stop at its offset:
// every reader that reaches that offset meets it there, and no read is
// tried past it. The physical end of a file is no stop: a log that grows
// while it is read is read on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/file_system.h"
#include "io/output_hook.h"

namespace kavelor {

// A run of the log's bytes at hand: `size` bytes from offset `base`, and
// 64 readable bytes after them.
struct LogBytes {
  const char* data = nullptr;
  std::size_t size = 0;
  std::uint64_t base = 0;
};

class LogWindow {
 public:
  // The most bytes asked of the file system in one read, unless a test
  // asks for fewer.
  static constexpr std::size_t kReadSize = 1024 * 1024;
  // The most bytes kept in memory below the block read last: with the
  // held output beside it, the run stays under its peak (run/memory_budget.h).
  static constexpr std::size_t kMemoryLimit = 2 * 1024 * 1024;
  // The most bytes a reader reads at once below the bytes in memory.
  static constexpr std::size_t kBelowSize = 64 * 1024;

  // `memoryLimit` and `readSize` (the most bytes asked in one read) are
  // smaller only in tests.
  explicit LogWindow(FileSystem& fileSystem, std::size_t memoryLimit = kMemoryLimit, std::size_t readSize = kReadSize);
  ~LogWindow();
  LogWindow(const LogWindow&) = delete;
  LogWindow& operator=(const LogWindow&) = delete;

  // The log's descriptor, read from its first byte; a log whose reads may
  // wait (a pipe, a terminal) keeps what it gave in the scratch file.
  void attach(int descriptor, bool readsMayWait);
  void detach() { descriptor_ = -1; }
  // Told before each read of the log and each write to the scratch file.
  void setOutputHook(OutputHook* hook) { hook_ = hook; }

  bool readsMayWait() const { return readsMayWait_; }
  int descriptor() const { return descriptor_; }
  // The offset past the furthest byte read.
  std::uint64_t reach() const { return reach_; }
  // The bytes in memory: from memoryBase() up to reach().
  LogBytes inMemory() const { return {memory_.get(), static_cast<std::size_t>(reach_ - memoryBase_), memoryBase_}; }
  std::uint64_t memoryBase() const { return memoryBase_; }
  // The bytes kept in memory below the block read last.
  std::size_t heldBytes() const {
    const std::uint64_t from = std::max(keptFrom(), memoryBase_);
    return from < lastRead_ ? static_cast<std::size_t>(lastRead_ - from) : 0;
  }

  // The bytes below `offset` are needed no more.
  void keepFrom(std::uint64_t offset) { keep_ = offset; }
  // The most bytes the readers keep below memory: the scratch file is
  // moved back to its start rather than grow past them.
  void boundScratch(std::uint64_t bytes) { scratchBound_ = bytes; }
  // While a mark is set, the bytes from it on are kept too.
  void setMark(std::uint64_t offset) { mark_ = offset; }
  void clearMark() { mark_ = kNoMark; }

  // Reads the next block at the far end. False when nothing came: at a
  // stop (stopAtReach), or at a file's physical end for now. A termination
  // signal that comes meanwhile ends the run here (RunInterrupted).
  bool extend();
  // The stop at the far end, if one was met there: its failure's message,
  // or empty for the end of a pipe.
  bool stopAtReach() const { return stopped_; }
  std::string_view stopMessage() const { return stopMessage_; }

  // For the measure of a line too long, after which the run ends: reads
  // the next block past the far end into memory, which then holds no more
  // of the log. False when the read fails; a termination signal that
  // comes meanwhile ends the run here (RunInterrupted).
  bool readOn(LogBytes& bytes);

  // Reads up to kBelowSize bytes kept below memoryBase() from `offset` on,
  // again from the log or from the scratch file, into `into` (kBelowSize
  // bytes and 64 more), as `bytes`. Answers the failure's message when the
  // log's read fails: kDeviceIoError, or kInputPastEndOfFile when the log
  // has become shorter than the bytes read from it; the reader that met it
  // names its line. Throws RunFailure when the scratch file's read fails.
  std::string_view readBelow(std::uint64_t offset, char* into, LogBytes& bytes);

 private:
  static constexpr std::uint64_t kNoMark = ~std::uint64_t{0};
  struct FreeMemory {
    void operator()(char* memory) const;
  };

  std::uint64_t keptFrom() const { return mark_ < keep_ ? mark_ : keep_; }
  // Makes room for one read block after the bytes kept.
  void makeRoom();
  // Uses `needed` bytes of memory, or more.
  [[gnu::cold]] void grow(std::size_t needed);
  [[gnu::cold]] void toScratch(std::uint64_t from, std::uint64_t to);
  [[gnu::cold]] void compactScratch(std::uint64_t from);

  FileSystem& fileSystem_;
  const std::size_t memoryLimit_;
  const std::size_t readSize_;
  int descriptor_ = -1;
  bool readsMayWait_ = false;
  OutputHook* hook_ = nullptr;
  // Memory holds the log from memoryBase_ to reach_, in the first
  // capacity_ bytes (the part used so far) of memoryLimit_ + readSize_ and
  // 64 more; it starts on a page.
  std::unique_ptr<char[], FreeMemory> memory_;
  std::size_t capacity_ = 0;
  std::uint64_t memoryBase_ = 0;
  std::uint64_t reach_ = 0;
  std::uint64_t lastRead_ = 0;  // where the block read last starts
  std::uint64_t keep_ = 0;
  std::uint64_t mark_ = kNoMark;
  bool stopped_ = false;
  std::string_view stopMessage_;
  // A pipe's bytes from scratchFrom_ to memoryBase_ lie in the scratch
  // file, the first at its offset 0 (scratchFrom_ == memoryBase_: none).
  AppendTarget scratch_;
  std::string scratchName_;  // what its failures call it: its folder
  std::uint64_t scratchFrom_ = 0;
  std::uint64_t scratchBound_ = ~std::uint64_t{0};
  std::unique_ptr<char[]> copy_;  // for moving the scratch file's bytes
};

}  // namespace kavelor
