// What the extractors write through: the one export-file stream, open on
// at most one export file at a time. Export files are only ever appended
// to: an open writes from the first 1Ah among the file's last 128 bytes, or
// else from its end, and never truncates. The rest of the stream (its
// hook, the held bytes' going out, the closing of every file) is
// ExportFile's, for the run.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>

#include "io/file_system.h"
#include "io/kept_files.h"
#include "io/output_hook.h"
#include "io/write_hold.h"

namespace kavelor {

class ExportStream {
 public:
  enum class Writes {
    kAtClose,  // every close writes the record's bytes
    // A close holds them, so that a converter that opens its file once per
    // line costs no system call per line; they go out at the next read of
    // the log (beforeRead), when much is held, before anything that may
    // change the file system, and at closeAll(), in the order they were
    // written. The files come out the same as with a write at every close,
    // at whatever byte a disk fills.
    kHeld,
    // The same, but a writer thread writes them out while the run reads on;
    // a read of the log that will wait (nothing of a pipe is ready) waits
    // for them first.
    kHeldOnThread,
  };

  // A record's bytes go out in writes of at most this many, as a buffer of
  // this size would write them at every close.
  static constexpr std::size_t kWriteSize = 64 * 1024;
  // Held bytes of closed records beyond this go on their way at once, and
  // so do the held writes when they are this many (a converter that closes
  // at every line makes one per line).
  static constexpr std::size_t kHoldLimit = 1024 * 1024;
  static constexpr std::size_t kHeldWritesLimit = 8192;

  ExportStream(const ExportStream&) = delete;
  ExportStream& operator=(const ExportStream&) = delete;

  // Throws RunFailure: "File already open" while the stream is open, or the
  // message for the file system's refusal. Every failure names the file.
  void openForAppending(std::string_view name);
  // The text, then CR LF.
  void writeLine(std::string_view text) {
    const std::size_t size = text.size() + 2;
    // Most lines join the open write whole.
    if (current_ != nullptr && size <= kWriteSize - writeBytes_) {
      char* room = hold_.extend(current_->target, position_, size);
      std::memcpy(room, text.data(), text.size());
      room[text.size()] = '\r';
      room[text.size() + 1] = '\n';
      current_->absorb(position_, room, size);
      position_ += size;
      writeBytes_ += size;
      return;
    }
    writePiece(text);
    append("\r\n", 2);
  }
  void writePiece(std::string_view text);  // the text alone
  // The bytes left before the open write ends (a buffer of kWriteSize
  // would be written out); 0 when the stream is closed.
  std::size_t roomInWrite() const { return current_ != nullptr ? kWriteSize - writeBytes_ : 0; }
  // Whole lines with their CR LF ends, as writeLine writes each of them:
  // no more than roomInWrite() bytes, so that they all join the open write.
  void writeLines(std::string_view lines) {
    assert(lines.size() <= roomInWrite());
    char* room = hold_.extend(current_->target, position_, lines.size());
    std::memcpy(room, lines.data(), lines.size());
    current_->absorb(position_, room, lines.size());
    position_ += lines.size();
    writeBytes_ += lines.size();
  }
  // Closes the stream; nothing happens when it is already closed. Unless
  // close holds, every byte written has then reached the file system.
  void close();

 protected:
  ExportStream(FileSystem& fileSystem, Writes writes);
  ~ExportStream() = default;

  void append(const char* data, std::size_t size);
  void hold(const char* data, std::size_t size);
  // Ends the open write, if it holds bytes; false when it holds none.
  bool endOpenWrite();
  void endWrite();
  void writeOut() { hold_.writeOut(); }

  KeptFiles kept_;
  WriteHold hold_;
  Writes writes_;
  OutputHook* hook_ = nullptr;
  const std::uint64_t* lines_ = nullptr;
  const std::function<void()> writeOutFirst_ = [this] { writeOut(); };
  KeptFile* current_ = nullptr;
  std::uint64_t position_ = 0;  // where the open record's next byte goes
  std::size_t writeBytes_ = 0;  // bytes of the open record's write so far
};

}  // namespace kavelor
