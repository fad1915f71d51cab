// The export-file stream as the run sees it: the extractors' calls
// (ExportStream), and the hook, the held bytes' going out before a read of
// the log, the counts for the report and the closing of every file.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "io/export_stream.h"
#include "io/file_system.h"
#include "io/kept_files.h"
#include "io/output_hook.h"
#include "io/run_failure.h"

namespace kavelor {

class ExportFile final : public ExportStream {
 public:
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

  // Writes out the bytes of every record closed so far, as writes at every
  // close would have; the open record's bytes stay, as they would in the
  // buffer. Throws RunFailure for a write that fails.
  void writeOut() { ExportStream::writeOut(); }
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
};

}  // namespace kavelor
