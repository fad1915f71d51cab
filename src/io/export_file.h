// The one ExportFile stream: open on at most one export file at a time.
// Export files are only ever appended to: an open writes from the first 1Ah
// among the file's last 128 bytes, or else from its end, and never truncates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"
#include "io/kept_files.h"
#include "io/output_hook.h"
#include "io/run_failure.h"
#include "io/write_hold.h"

namespace kavelor {

class ExportFile {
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

  explicit ExportFile(FileSystem& fileSystem, Writes writes = Writes::kAtClose);
  ~ExportFile();
  ExportFile(const ExportFile&) = delete;
  ExportFile& operator=(const ExportFile&) = delete;

  // The input log's identity: an open of the same file is "File already open".
  void setInputIdentity(const FileIdentity& identity) { kept_.setInputIdentity(identity); }
  // Each write that a close (or a full buffer) makes takes a mark from the
  // hook at that moment (markWrite): where the run stood when the write was
  // made. A failed write tells its mark, so that what is shown can be cut
  // back to where a write at that close would have failed. Without a hook
  // every mark is 0.
  void setOutputHook(OutputHook* hook) { hook_ = hook; }
  // Each write also takes the count at `lines` (the log's lines handed out):
  // a failed write tells the line that its close came at.
  void setLineCounter(const std::uint64_t* lines) { lines_ = lines; }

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
  // Closes the stream; nothing happens when it is already closed. Unless
  // close holds, every byte written has then reached the file system.
  void close();
  // Writes out the bytes of every record closed so far, as writes at every
  // close would have; the open record's bytes stay, as they would in the
  // buffer. Throws RunFailure for a write that fails.
  void writeOut();
  // A read of the log is about to come: the held bytes go on their way,
  // and when the read will wait (a pipe or a terminal with nothing ready),
  // they are written before it. Names are looked at again at their next
  // open (KeptFiles::lookAgain): every name when the read may wait, else
  // one in turn.
  void beforeRead(bool mayWait, bool willWait);
  void beforeRead(bool mayWait) { beforeRead(mayWait, mayWait); }
  // The mark of the oldest write still held, or nothing when every closed
  // record's bytes are written.
  std::optional<std::uint64_t> oldestHeldMark() { return hold_.oldestMark(); }
  // Before the run ends early: writes out the bytes of every closed record,
  // which writes at every close would have written before whatever ended
  // it, and answers the failure of the first write that fails (made where
  // it failed, with its file, line and mark), if any.
  std::optional<RunFailure> tryWriteOut() { return hold_.tryWriteOut(); }
  // Closes the stream and gives up every descriptor and lock kept between
  // opens. Errors are reported unless `quietly`.
  void closeAll(bool quietly = false);
  bool isOpen() const { return current_ != nullptr; }
  // Every file opened during the run, with its size at the first open and
  // the bytes that reached it; held bytes count once they are written.
  std::vector<KeptFiles::Counts> counts() const { return kept_.counts(); }

 private:
  void append(const char* data, std::size_t size);
  void hold(const char* data, std::size_t size);
  // Ends the open write, if it holds bytes; false when it holds none.
  bool endOpenWrite();
  void endWrite();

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
