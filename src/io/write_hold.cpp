#include "io/write_hold.h"

#include <algorithm>
#include <cstring>

#include "base/quiet_thread.h"

namespace kavelor {

namespace {

constexpr std::size_t kInitialBytes = 256 * 1024;

}  // namespace

WriteHold::WriteHold(FileSystem& fileSystem, bool onThread) : fileSystem_(fileSystem), onThread_(onThread) {}

WriteHold::~WriteHold() {
  if (!writer_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    waitForQuietThread(writer_, lock, idle_, [this] { return !busy_; });
    stop_ = true;
  }
  wake_.notify_one();
  writer_.join();
}

void WriteHold::Batch::grow(std::size_t more) {
  // Doubling keeps repeated growth cheap; an empty batch asked for 10 bytes gets 256 KiB. Pointers
  // that extend() gave out earlier die with the old block.
  const std::size_t grown = std::max({capacity * 2, size + more, kInitialBytes});
  std::unique_ptr<char[]> fresh(new char[grown]);
  if (size > 0) std::memcpy(fresh.get(), bytes.get(), size);
  bytes = std::move(fresh);
  capacity = grown;
}

void WriteHold::Batch::swap(Batch& other) noexcept {
  std::swap(bytes, other.bytes);
  std::swap(size, other.size);
  std::swap(capacity, other.capacity);
  writes.swap(other.writes);
}

void WriteHold::endWrite(std::uint64_t mark, std::uint64_t line) {
  // Nothing after a failed write goes out.
  if (failed_.load(std::memory_order_relaxed)) {
    // Cuts the open write's bytes off again, so the batch does not swell after a failure.
    filling_.size = endedBytes_;
    return;
  }
  filling_.writes.push_back({openTarget_, openPosition_, openBytes(), mark, line});
  endedBytes_ = filling_.size;
}

std::optional<RunFailure> WriteHold::writeBatch(const Batch& batch, std::atomic<std::size_t>& done) {
  const std::vector<HeldWrite>& writes = batch.writes;
  std::size_t offset = 0;
  for (std::size_t first = 0; first < writes.size();) {
    // One write for the held writes that follow on in the same file.
    const HeldWrite& start = writes[first];
    std::size_t last = first;
    std::size_t size = start.size;
    while (last + 1 < writes.size() && writes[last + 1].target == start.target &&
           (start.target->isDevice || writes[last + 1].position == start.position + size))
      size += writes[++last].size;
    std::size_t written = 0;
    IoError error = start.target->givenUp
                        ? IoError::kInterrupted
                        : fileSystem_.writeAt(*start.target, batch.bytes.get() + offset, size, start.position, written);
    start.target->written += written;
    if (error == IoError::kInterrupted && !start.target->isDevice) start.target->givenUp = true;
    // Fewer bytes stored than written is a full disk, whatever the answer.
    if (error == IoError::kNone && written < size) error = IoError::kNoSpace;
    // A device that took nothing within the grace after a termination
    // signal, or a file whose write answered nothing but EINTR for it: the
    // rest of these bytes are given up, and the writes for the other files
    // go on, as the signal ends the run after them. A device's later
    // writes still go on, in sequence after what it took.
    if (error != IoError::kNone && error != IoError::kInterrupted) {
      // The held write that a write at every close would have failed at:
      // the first one that did not reach the file whole.
      std::size_t failed = first;
      for (std::size_t reached = writes[first].size; failed < last && reached <= written;
           reached += writes[++failed].size) {
      }
      const HeldWrite& failedWrite = writes[failed];
      RunFailure failure(writeMessage(error), failedWrite.target->name, failedWrite.line);
      failure.writeMark = failedWrite.mark;
      return failure;
    }
    offset += size;
    first = last + 1;
    done.store(first, std::memory_order_release);
  }
  return std::nullopt;
}

// Moves the ended writes into writing_, leaving the open write's bytes.
void WriteHold::sendOnLocked() {
  // Needs mutex_ held and busy_ false. With 100 bytes held and 70 of them ended, writing_ keeps
  // the 70 and the open 30 are copied to the front of filling_, which reuses the previous batch's
  // memory.
  writing_.swap(filling_);
  const std::size_t open = writing_.size - endedBytes_;
  filling_.size = 0;
  filling_.writes.clear();
  if (open > 0) {
    if (filling_.capacity < open) filling_.grow(open);
    std::memcpy(filling_.bytes.get(), writing_.bytes.get() + endedBytes_, open);
    filling_.size = open;
  }
  writing_.size = endedBytes_;
  endedBytes_ = 0;
  writingDone_.store(0, std::memory_order_relaxed);
  busy_ = true;
  wake_.notify_one();
}

bool WriteHold::useWriter() {
  if (!onThread_) return false;
  if (writer_.joinable()) return true;
  // Started for the first writes to go; until then there is nothing to do.
  if (filling_.writes.empty()) return false;
  return startWriter();
}

// A failed start clears onThread_ for good, so later calls skip both the thread and the lock.
bool WriteHold::startWriter() {
  // No thread to be had: the writes are made here.
  onThread_ = startQuietThread(writer_, [this] { writerLoop(); });
  return onThread_;
}

void WriteHold::dropEnded() {
  if (endedBytes_ > 0 && filling_.size > endedBytes_)
    std::memmove(filling_.bytes.get(), filling_.bytes.get() + endedBytes_, filling_.size - endedBytes_);
  filling_.size -= endedBytes_;
  filling_.writes.clear();
  endedBytes_ = 0;
}

void WriteHold::sendOn(bool waitIfBusy) {
  if (!useWriter()) {
    writeOut();
    return;
  }
  std::unique_lock lock(mutex_);
  if (waitIfBusy) waitForQuietThread(writer_, lock, idle_, [this] { return !busy_; });
  if (failure_) throwFailure();
  if (!busy_ && !filling_.writes.empty()) sendOnLocked();
}

void WriteHold::writeOut() {
  if (std::optional<RunFailure> failed = tryWriteOut()) throw *failed;
}

std::optional<RunFailure> WriteHold::tryWriteOut() {
  if (!useWriter()) {
    if (failure_) return failure_;
    std::atomic<std::size_t> done{0};
    if (std::optional<RunFailure> failed = writeBatch(filling_, done)) {
      failure_ = std::move(failed);
      failed_.store(true, std::memory_order_relaxed);
      clear();
      return failure_;
    }
    dropEnded();
    return std::nullopt;
  }
  std::unique_lock lock(mutex_);
  for (;;) {
    waitForQuietThread(writer_, lock, idle_, [this] { return !busy_; });
    if (failure_) return failure_;
    if (filling_.writes.empty()) return std::nullopt;
    sendOnLocked();
  }
}

void WriteHold::writerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return busy_ || stop_; });
    if (!busy_) return;
    lock.unlock();
    std::optional<RunFailure> failed = writeBatch(writing_, writingDone_);
    lock.lock();
    if (failed) {
      failure_ = std::move(failed);
      failed_.store(true, std::memory_order_relaxed);
    }
    writing_.size = 0;
    writing_.writes.clear();
    busy_ = false;
    idle_.notify_all();
  }
}

std::optional<std::uint64_t> WriteHold::oldestMark() {
  std::unique_lock lock(mutex_, std::defer_lock);
  if (onThread_) lock.lock();
  if (failure_) return *failure_->writeMark;
  if (busy_) {
    const std::size_t done = writingDone_.load(std::memory_order_acquire);
    if (done < writing_.writes.size()) return writing_.writes[done].mark;
  }
  if (filling_.writes.empty()) return std::nullopt;
  return filling_.writes.front().mark;
}

void WriteHold::clear() {
  filling_.size = 0;
  filling_.writes.clear();
  endedBytes_ = 0;
}

void WriteHold::throwFailure() const { throw *failure_; }

}  // namespace kavelor
