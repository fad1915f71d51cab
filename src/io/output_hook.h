// The one hook through which the run orders its output around what io/
// does: the marks of the export files' writes, and the moments before a
// read of the log and before a write to the scratch file, when held export
// bytes may have to go out first (run/output_order holds the rules).
#pragma once

#include <cstdint>

namespace kavelor {

class OutputHook {
 public:
  virtual ~OutputHook() = default;
  // Where the output stands, for an export write that a close (or a full
  // buffer) makes now; a failed write tells it back.
  virtual std::uint64_t markWrite() = 0;
  // Before each read of the log, told whether it may wait (the log is a
  // pipe or a terminal).
  virtual void beforeRead(bool mayWait) = 0;
  // Before each write to the scratch file, which may take room on a disk
  // that export files share.
  virtual void beforeScratchWrite() = 0;
};

}  // namespace kavelor
