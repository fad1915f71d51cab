// The export files' bytes on their way out. They are kept as the writes
// that a write at every close would make, in the order they were made, and
// go out in that order, the adjacent bytes of one file in one write; so at
// whatever byte a disk fills, every file ends as writes at every close
// would leave it. They can go out on a writer thread of their own, while
// the run reads on.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "io/file_system.h"
#include "io/run_failure.h"

namespace kavelor {

class WriteHold {
 public:
  // With `onThread`, sendOn() gives the writes to a writer thread.
  explicit WriteHold(FileSystem& fileSystem, bool onThread = false);
  ~WriteHold();
  WriteHold(const WriteHold&) = delete;
  WriteHold& operator=(const WriteHold&) = delete;

  // Room for `size` more bytes of the open write, for `target` at
  // `position`, which they continue: the open write has one target, and
  // its bytes lie one after the other. The caller fills the room.
  char* extend(AppendTarget& target, std::uint64_t position, std::size_t size) {
    if (filling_.size == endedBytes_) {
      openTarget_ = &target;
      openPosition_ = position;
    }
    if (filling_.capacity - filling_.size < size) filling_.grow(size);
    char* room = filling_.bytes.get() + filling_.size;
    filling_.size += size;
    return room;
  }
  void add(AppendTarget& target, std::uint64_t position, const char* data, std::size_t size) {
    if (size > 0) std::memcpy(extend(target, position, size), data, size);
  }
  std::size_t openBytes() const { return filling_.size - endedBytes_; }
  // Ends the open write, which must hold bytes. The mark and the line go
  // with it.
  void endWrite(std::uint64_t mark, std::uint64_t line = 0);
  // Bytes of ended writes not yet sent on, and how many writes.
  std::size_t endedBytes() const { return endedBytes_; }
  std::size_t endedWrites() const { return filling_.writes.size(); }

  // Sends the ended writes on their way: to the writer thread when it is
  // free (or, with `waitIfBusy`, once it is), else they wait for the next
  // sending; without a thread they are written now. Throws the failure met
  // so far.
  void sendOn(bool waitIfBusy = false);
  // Writes out every ended write and waits until all are written. The
  // first that fails is a RunFailure made where it failed: its message, the
  // file's name, the log's line handled when the write was made, and the
  // write's mark. It is thrown; from then on nothing is written and every
  // call throws it again.
  void writeOut();
  // The same, answering the failure in place of the throw.
  std::optional<RunFailure> tryWriteOut();
  // The mark of the oldest ended write not yet written (of the failed one,
  // after a failure), or nothing.
  std::optional<std::uint64_t> oldestMark();
  // Drops every byte held. No write may be under way.
  void clear();

  // The memory each held write takes beside its bytes.
  static constexpr std::size_t writeRecordBytes();

 private:
  struct HeldWrite {
    AppendTarget* target;  // its `written` counts the bytes that reach it
    std::uint64_t position;
    std::size_t size;
    std::uint64_t mark;
    std::uint64_t line;
  };
  struct Batch {
    std::unique_ptr<char[]> bytes;  // the writes' bytes, one after the other
    std::size_t size = 0;
    std::size_t capacity = 0;
    std::vector<HeldWrite> writes;

    void grow(std::size_t more);
    void swap(Batch& other) noexcept;
  };

  // Writes the batch's writes in order; `done` counts them as they go out.
  std::optional<RunFailure> writeBatch(const Batch& batch, std::atomic<std::size_t>& done);
  void sendOnLocked();
  // Whether the writes go to the writer thread, which starts with the
  // first writes to go. When none can be started, the writes are made by
  // the calling thread.
  bool useWriter();
  bool startWriter();
  void dropEnded();
  void writerLoop();
  [[noreturn]] void throwFailure() const;

  FileSystem& fileSystem_;
  bool onThread_;
  // The writes being made: the ended ones, then the open one's bytes.
  Batch filling_;
  std::size_t endedBytes_ = 0;
  AppendTarget* openTarget_ = nullptr;
  std::uint64_t openPosition_ = 0;
  std::atomic<bool> failed_{false};

  // Shared with the writer thread, under mutex_: it writes writing_ while
  // busy_, counting the writes done in writingDone_.
  std::mutex mutex_;
  std::condition_variable wake_;  // the writer has a batch, or must stop
  std::condition_variable idle_;  // the writer has done its batch
  Batch writing_;
  std::atomic<std::size_t> writingDone_{0};
  bool busy_ = false;
  bool stop_ = false;
  std::optional<RunFailure> failure_;
  std::thread writer_;
};

constexpr std::size_t WriteHold::writeRecordBytes() { return sizeof(HeldWrite); }

}  // namespace kavelor
