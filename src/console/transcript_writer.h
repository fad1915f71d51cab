// The transcript: what the run shows when standard output is not a
// terminal. Every text printed as a line becomes one line of UTF-8, each
// byte shown by its code page 437 glyph, and the lines go out in large
// blocks: on a thread of their own when standard output is a regular file
// or a pipe. Bytes can be held back until they are released, and held
// bytes can be dropped again; a block goes out only once released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/mark_queue.h"
#include "console/block_writer.h"
#include "console/terminal.h"

namespace kavelor {

class TranscriptWriter final : public HeldOutput {
 public:
  // Held bytes grow the buffer up to this; beyond it everything goes out.
  static constexpr std::size_t kHeldLimit = 2 * 1024 * 1024;

  // With `onThread`, the writes are made on a thread of their own.
  TranscriptWriter(Terminal& terminal, bool onThread);

  void print(std::string_view text);
  void lineEnd();
  // A text and its line end; a line of plain bytes costs one copy.
  void printLine(std::string_view text) {
    if (!gone_ && text.size() < 4096 && capacity_ - used_ > text.size()) {
      char* out = out_.get() + used_;
      std::size_t plain = copyPlain(text, out);
      if (plain == text.size()) {
        out[plain] = '\n';
        used_ += plain + 1;
        return;
      }
    }
    print(text);
    lineEnd();
  }
  // Whole common lines as they lie in the log (block_scan.h), each
  // shown as printLine shows it; the 64 bytes after them are read.
  void printLines(const char* bytes, std::size_t size);
  // Sends every byte that is not held on its way out.
  void flush();
  // The same, and waits until they are all written.
  void finish();

  // While holding, bytes go out only once released.
  void setHolding(bool holding);
  // While holding, runs when the buffer is full: with false to release what
  // may go out, with true, when much is held, to release everything.
  void setWhenFull(std::function<void(bool mustEmpty)> whenFull) { whenFull_ = std::move(whenFull); }
  // As a held output: a position is how many bytes have been made so far,
  // a place in the transcript; the bytes before a released position may go
  // out, and a cut-back drops the held bytes from its position on.
  std::uint64_t position() const override { return base_ + used_; }
  void releaseTo(std::uint64_t position) override;
  void cutBack(std::uint64_t position) override;

 private:
  static std::size_t copyPlain(std::string_view text, char* out);
  void makeRoom(std::size_t size);
  void writeReleased();
  void sendReleased();

  Terminal& terminal_;
  std::optional<BlockWriter> writer_;  // the writes' thread, when it has one
  std::unique_ptr<char[]> out_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::size_t released_ = 0;  // while holding: the bytes at the front that may go out
  std::uint64_t base_ = 0;    // the position of out_[0]
  bool holding_ = false;
  std::function<void(bool)> whenFull_;
  bool gone_ = false;  // standard output went away: the transcript stops
};

}  // namespace kavelor
