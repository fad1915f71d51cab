// The one ExportFile stream: open on at most one export file at a time.
// Export files are only ever appended to: an open writes from the first 1Ah
// among the file's last 128 bytes, or else from its end, and never truncates.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

class ExportFile {
 public:
  explicit ExportFile(FileSystem& fileSystem);
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // The input log's identity: an open of the same file is "File already open".
  void setInputIdentity(const FileIdentity& identity) { input_ = identity; hasInput_ = true; }

  // Throws RunFailure: "File already open" while the stream is open, or the
  // message for the file system's refusal.
  void openForAppending(std::string_view name);
  void writeLine(std::string_view text);   // the text, then CR LF
  void writePiece(std::string_view text);  // the text alone
  // Closes the stream; nothing happens when it is already closed. Unless
  // close holds, every byte written has then reached the file system.
  void close();
  // With holding on, a close keeps the file's bytes in the buffer (and the
  // file's descriptor and lock), so that a converter that opens its file
  // once per line costs no system call per line; they reach the file system
  // at the next settle(), at the open of another file, when the buffer is
  // full, and at closeAll(). The bytes in the file come out the same.
  void holdOnClose(bool hold) { holdOnClose_ = hold; }
  // Writes out every byte written so far, the stream open or not.
  void settle();
  // Writes out every byte written before the stream was last opened, as a
  // write at every close would have; the open record's bytes stay.
  void settleClosed();
  // Closes the stream and gives up every descriptor and lock kept between
  // opens. Errors are reported unless `quietly`.
  void closeAll(bool quietly = false);
  bool isOpen() const { return current_ != nullptr; }

 private:
  // A file opened during this run. Its descriptor and lock are kept after a
  // close, with its size and last 128 bytes, so that the next open of the
  // same file needs no system call; the lock keeps other runs out meanwhile.
  struct Kept {
    std::string name;
    AppendTarget target;
    std::array<char, 128> tail{};
    std::size_t tailLength = 0;
    // Whether the tail holds a 1Ah. Nothing the run writes holds one (the
    // reader stops at it, and no fixed text has it), so once the tail is
    // free of it every later open writes at the end, and the tail's bytes
    // need no more keeping.
    bool markInTail = false;
    // Set at each settle(), which comes before every read of the log and so
    // before every wait: the next open looks again whether the name still
    // stands for this file and may still be written, as an open of its own
    // would.
    bool lookAgain = false;
  };

  Kept& keep(std::string_view name);
  Kept& keepNew(std::string_view name);
  void drop(Kept& file);
  void flush();
  void absorbBuffered();
  void releaseAll();
  void absorbWrite(Kept& file, std::uint64_t at, const char* data, std::size_t size);
  void append(const char* data, std::size_t size);

  FileSystem& fileSystem_;
  FileIdentity input_;
  bool hasInput_ = false;
  std::array<std::unique_ptr<Kept>, 4> kept_;
  Kept* current_ = nullptr;
  Kept* pending_ = nullptr;     // the file whose bytes a close held
  bool holdOnClose_ = false;
  std::uint64_t position_ = 0;  // where the buffered bytes go
  std::unique_ptr<char[]> buffer_;
  std::size_t buffered_ = 0;
  std::size_t heldBytes_ = 0;  // buffered bytes written before the stream's open
  std::size_t absorbed_ = 0;  // buffered bytes already counted into the file's tail
};

}  // namespace kavelor
