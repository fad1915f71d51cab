// The order of output, in one place. Held export bytes go out in the order
// of their writes, and what is echoed after a write is shown only once that
// write is done, so that the screen, the transcript and the run report end
// where a write at every close would have ended them.
//
// Held export bytes must go out (or go on their way to the writer thread):
//  - before each read of the log, and before a read that will wait (a
//    pipe or a terminal with nothing ready), all of them are written
//    (beforeRead);
//  - before each write to the scratch file (beforeScratchWrite);
//  - when the held bytes or the held writes of closed records reach their
//    bounds (ExportFile::kHoldLimit, kHeldWritesLimit);
//  - before an open that may make a file, so the files change in the order
//    of the writes (KeptFiles::open);
//  - when the held screen or the held transcript is full, and before the
//    title box's pause, a key wait, a typed line and the end of the display
//    (the console's gate: writeOut);
//  - when the run ends, at the closing of every file, and when it ended
//    early (ExportFile::tryWriteOut); the output is cut back to the mark
//    of a write that fails (cutBack).
#pragma once

#include <cstdint>

#include "base/mark_queue.h"
#include "console/display.h"
#include "extractors/scan_tally.h"
#include "io/export_file.h"
#include "io/input_log.h"
#include "io/output_hook.h"

namespace kavelor {

// For the time of the scan: ties the reader and the export files (io/'s
// hook) to the display (console/'s gate) and to what the tally notes for
// the report, through the one queue of marks that holds the display's
// output and the tally's undo records behind the export writes.
class OutputOrder final : public OutputHook, public OutputGate {
 public:
  OutputOrder(InputLog& input, ExportFile& exportFile, Display& display, ScanTally& tally);
  ~OutputOrder() override;
  OutputOrder(const OutputOrder&) = delete;
  OutputOrder& operator=(const OutputOrder&) = delete;

  // Shows everything held, and holds nothing more: the export files are
  // all written by now.
  void showAll();
  // A held write failed: the screen, the transcript and the tally go back
  // to where they stood when it was made.
  void cutBack(std::uint64_t mark);

  // io/'s hook.
  std::uint64_t markWrite() override;
  void beforeRead(bool mayWait) override;
  void beforeScratchWrite() override;
  // console/'s gate.
  MarkQueue& marks() override { return marks_; }
  void writeOut() override { exportFile_.writeOut(); }

 private:
  InputLog& input_;
  ExportFile& exportFile_;
  Display& display_;
  ScanTally& tally_;
  // Released up to the oldest export write not yet done.
  MarkQueue marks_;
};

}  // namespace kavelor
