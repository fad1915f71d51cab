/*
 * Passes one block at a time from the caller to a writing thread, with mutex_ guarding the
 * handover. send() sets busy_ and wakes loop(), which clears it after the write. takeWritten()
 * must come between two sends, as send() replaces block_ without waiting. Without a thread, send()
 * itself writes before it returns.
 */
#include "console/block_writer.h"

#include <utility>

#include "base/quiet_thread.h"

namespace kavelor {

BlockWriter::~BlockWriter() {
  if (!thread_.joinable()) return;
  {
    std::unique_lock lock(mutex_);
    waitForQuietThread(thread_, lock, idle_, [this] { return !busy_; });
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

bool BlockWriter::start() {
  started_ = true;
  onThread_ = startQuietThread(thread_, [this] { loop(); });
  return onThread_;
}

bool BlockWriter::takeWritten(Block& written) {
  std::unique_lock lock(mutex_);
  waitForQuietThread(thread_, lock, idle_, [this] { return !busy_; });
  if (gone_) return false;
  written = std::move(block_);
  block_ = {};
  return true;
}

void BlockWriter::send(Block block, std::size_t size) {
  if (!started_) start();
  std::unique_lock lock(mutex_);
  block_ = std::move(block);
  size_ = size;
  if (!onThread_) {
    gone_ = !terminal_.write(block_.bytes.get(), size_);
    return;
  }
  busy_ = true;
  wake_.notify_one();
}

bool BlockWriter::waitDone() {
  std::unique_lock lock(mutex_);
  waitForQuietThread(thread_, lock, idle_, [this] { return !busy_; });
  return !gone_;
}

void BlockWriter::loop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return busy_ || stop_; });
    // A block still pending when stop_ is set gets its write first.
    if (!busy_) return;
    lock.unlock();
    // Written unlocked, so block_ and size_ must not change while busy_ is set.
    const bool written = terminal_.write(block_.bytes.get(), size_);
    lock.lock();
    if (!written) gone_ = true;
    busy_ = false;
    idle_.notify_all();
  }
}

}  // namespace kavelor
