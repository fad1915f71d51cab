// The export files' bytes on their way out. They are kept as the writes
// that a write at every close would make, in the order they were made, and
// go out in that order, the adjacent bytes of one file in one write; so at
// whatever byte a disk fills, every file ends as writes at every close
// would leave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "io/file_system.h"

namespace kavelor {

class WriteHold {
 public:
  // What a failed write tells: its message, and the mark of the write that
  // failed first.
  struct Failure {
    std::string_view message;
    std::uint64_t mark;
  };

  explicit WriteHold(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

  // Adds bytes for `target` at `position` to the open write, which they
  // continue: the open write has one target, and its bytes lie one after
  // the other.
  void add(const AppendTarget& target, std::uint64_t position, const char* data, std::size_t size);
  std::size_t openBytes() const { return bytes_.size() - endedBytes_; }
  // Ends the open write, which must hold bytes. The mark goes with it.
  void endWrite(std::uint64_t mark);
  // Bytes of ended writes not yet written out.
  std::size_t endedBytes() const { return endedBytes_; }
  // The mark of the oldest ended write not yet written out (of the failed
  // one, after a failure), or nothing.
  std::optional<std::uint64_t> oldestMark() const {
    if (failure_) return failure_->mark;
    if (ended_.empty()) return std::nullopt;
    return ended_.front().mark;
  }

  // Writes out every ended write, in order. Throws RunFailure for the
  // first that fails, and from then on writes nothing and throws again.
  void writeOut();
  const std::optional<Failure>& failure() const { return failure_; }
  // Drops every byte held, written out or not.
  void clear();

 private:
  struct HeldWrite {
    const AppendTarget* target;
    std::uint64_t position;
    std::size_t size;
    std::uint64_t mark;
  };

  void throwFailure() const;

  FileSystem& fileSystem_;
  std::vector<char> bytes_;  // the ended writes' bytes, then the open write's
  std::size_t endedBytes_ = 0;
  std::vector<HeldWrite> ended_;
  const AppendTarget* openTarget_ = nullptr;
  std::uint64_t openPosition_ = 0;
  std::optional<Failure> failure_;
};

}  // namespace kavelor
