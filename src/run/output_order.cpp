#include "run/output_order.h"

namespace kavelor {

OutputOrder::OutputOrder(InputLog& input, ExportFile& exportFile, Display& display, ScanTally& tally)
    : input_(input), exportFile_(exportFile), display_(display), tally_(tally) {
  exportFile_.setOutputHook(this);
  exportFile_.setLineCounter(&input_.linesHandedCounter());
  input_.setOutputHook(this);
  tally_.keepUndoing(&nextMark_, [this] { return exportFile_.oldestHeldMark(); });
  display_.holdBehind(this);
}

OutputOrder::~OutputOrder() {
  // What is still held is shown, however the run ends.
  display_.holdBehind(nullptr);
  input_.setOutputHook(nullptr);
  exportFile_.setOutputHook(nullptr);
}

std::uint64_t OutputOrder::markWrite() {
  const std::uint64_t mark = display_.mark();
  nextMark_ = mark + 1;
  return mark;
}

void OutputOrder::beforeRead(bool mayWait) {
  // A pipe whose next bytes are ready is read as a file is: the held
  // writes go on their way, and the run waits for them only before a read
  // that will wait, where the screen and the transcript show what has been
  // echoed, too. A writer that keeps ahead of the run then never makes it
  // wait for the export files.
  const bool willWait = mayWait && input_.nextReadWouldWait();
  exportFile_.beforeRead(mayWait, willWait);
  display_.showBeforeRead(willWait);
}

void OutputOrder::beforeScratchWrite() { exportFile_.writeOut(); }

void OutputOrder::cutBack(std::uint64_t mark) {
  display_.cutBack(mark);
  // The report too tells the run as far as that write.
  tally_.cutBack(mark);
}

}  // namespace kavelor
