// The transcript's finished blocks on their way to standard output, on a
// thread of its own: it makes only the writes, one block at a time, while
// the run renders the next block. A block is handed over only once every
// byte of it may go out, so the order of output is the run's. After a
// termination signal, a write that its reader does not take is given up,
// and no wait for the thread outlasts it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>

#include "console/terminal.h"

namespace kavelor {

class BlockWriter {
 public:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t capacity = 0;
  };

  explicit BlockWriter(Terminal& terminal) : terminal_(terminal) {}
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Waits until the block handed over before is written, and gives it
  // back (one without bytes the first time). False once standard output
  // has gone away: nothing more is written.
  bool takeWritten(Block& written);
  // Hands over the first `size` bytes of `block` to be written; the block
  // handed over before must have been taken back.
  void send(Block block, std::size_t size);
  // Waits until every block handed over is written; false once standard
  // output has gone away.
  bool waitDone();

 private:
  // Starts the thread for the first block; false when no thread can be
  // had, and the blocks are then written by the caller.
  bool start();
  void loop();

  Terminal& terminal_;
  bool started_ = false;
  bool onThread_ = true;
  // Shared with the thread, under mutex_: it writes the first size_ bytes
  // of block_ while busy_.
  std::mutex mutex_;
  std::condition_variable wake_;  // a block to write, or the end
  std::condition_variable idle_;  // the block is written
  Block block_;
  std::size_t size_ = 0;
  bool busy_ = false;
  bool stop_ = false;
  bool gone_ = false;
  std::thread thread_;
};

}  // namespace kavelor
