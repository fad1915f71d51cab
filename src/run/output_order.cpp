#include "run/output_order.h"

#include "run/memory_budget.h"

namespace kavelor {

OutputOrder::OutputOrder(InputLog& input, ExportFile& exportFile, Display& display, ScanTally& tally)
    : input_(input), exportFile_(exportFile), display_(display), tally_(tally), marks_(kHeldMarks, [this] {
        return exportFile_.oldestHeldMark();
      }) {
  exportFile_.setOutputHook(this);
  exportFile_.setLineCounter(&input_.linesHandedCounter());
  input_.setOutputHook(this);
  display_.holdBehind(this);
  tally_.holdIn(marks_);
}

OutputOrder::~OutputOrder() {
  // What is still held is shown, however the run ends.
  showAll();
  input_.setOutputHook(nullptr);
  exportFile_.setOutputHook(nullptr);
}

void OutputOrder::showAll() {
  marks_.stop();
  display_.holdBehind(nullptr);
}

std::uint64_t OutputOrder::markWrite() { return marks_.mark(); }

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
  // The screen, the transcript and the report tell the run as far as that
  // write.
  marks_.cutBack(mark);
}

}  // namespace kavelor
