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
  exportFile_.beforeRead(mayWait);
  // Before a read that may wait (a log that is a pipe), the screen and the
  // transcript show what has been echoed, too.
  display_.showBeforeRead(mayWait);
}

void OutputOrder::beforeScratchWrite() { exportFile_.writeOut(); }

std::optional<WriteHold::Failure> OutputOrder::writeOutHeld() {
  std::optional<WriteHold::Failure> held = exportFile_.heldFailure();
  if (held) {
    display_.cutBack(held->mark);
    // The report too tells the run as far as that write.
    tally_.cutBack(held->mark);
  }
  return held;
}

}  // namespace kavelor
