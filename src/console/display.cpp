#include "console/display.h"

namespace kavelor {

namespace {

constexpr int kPauseMilliseconds = 300;

}  // namespace

Display::Display(Terminal& terminal, Mode mode, int rows, bool keepModel)
    : terminal_(terminal),
      console_(rows),
      keepModel_(keepModel || mode == Mode::kScreen),
      interactive_(terminal.screenIsTerminal() && terminal.keyboardIsTerminal()) {
  if (mode == Mode::kScreen)
    painter_.emplace(terminal, rows);
  else
    transcript_.emplace(terminal, terminal.screenIsFileOrPipe());
}

Display Display::forTerminal(Terminal& terminal) {
  if (!terminal.screenIsTerminal()) return Display(terminal, Mode::kTranscript, 25);
  int rows = 25, columns = 80;
  if (!terminal.size(rows, columns)) rows = 25;
  // The Console keeps at least Console::kMinRows rows; a shorter terminal
  // shows their top.
  return Display(terminal, Mode::kScreen, rows);
}

void Display::clear() {
  if (holdsModel())
    held_ += kClearOp;
  else if (keepModel_)
    console_.clear();
}

void Display::placeCursor(int row, int column) {
  if (holdsModel()) {
    held_ += kPlaceOp;
    holdNumber(static_cast<std::uint32_t>(row));
    holdNumber(static_cast<std::uint32_t>(column));
  } else if (keepModel_) {
    console_.placeCursor(row, column);
  }
}

void Display::print(std::string_view text) {
  if (holdsModel()) {
    held_ += kPrintOp;
    holdText(text);
    if (held_.size() - heldApplied_ >= kHeldLimit) {
      gate_->writeOut();
      releaseAll();
    }
  } else if (keepModel_) {
    console_.print(text);
  }
  if (transcript_) transcript_->print(text);
}

void Display::drawLine(int row, int column, std::string_view text) {
  if (holdsModel()) {
    held_ += kDrawOp;
    holdNumber(static_cast<std::uint32_t>(row));
    holdNumber(static_cast<std::uint32_t>(column));
    holdText(text);
  } else if (keepModel_) {
    console_.placeCursor(row, column);
    console_.printLine(text);
  }
}

void Display::transcriptLine(std::string_view text) {
  if (!transcript_) return;
  // The transcript alone: the model has its own placing.
  transcript_->print(text);
  transcript_->lineEnd();
}

bool Display::readLine(std::string& line) {
  finish();
  bool typed = terminal_.readLine(line);
  if (typed) {
    // The typed line joins the prompt on the screen. The keyboard has
    // already shown it on a terminal, wrapped at the terminal's edge rather
    // than at column 80, and perhaps scrolled: the next paint draws every
    // row anew.
    if (painter_) painter_->forgetShown();
    print(line);
    lineEnd();
  }
  return typed;
}

void Display::pause() {
  if (!painter_) return;
  if (gate_ != nullptr) {
    gate_->writeOut();
    releaseAll();
  }
  painter_->paint(console_);
  terminal_.sleepMilliseconds(kPauseMilliseconds);
}

void Display::waitForKey() {
  finish();
  // A change of the terminal's size during the wait draws the screen anew;
  // the keys typed meanwhile are kept.
  bool flush = true;
  while (!terminal_.waitForKeyOrResize(flush)) {
    flush = false;
    if (painter_) painter_->paint(console_);
  }
}

void Display::showBeforeRead(bool mayWait) {
  // A read that does not wait leaves the transcript to go out in blocks.
  if (transcript_ && !mayWait) return;
  if (gate_ != nullptr) releaseWhatMay();
  if (transcript_) transcript_->flush();
  if (painter_) painter_->paintKeepingClock(console_);
}

void Display::finish() {
  if (gate_ != nullptr) {
    gate_->writeOut();
    releaseAll();
  }
  if (transcript_) transcript_->finish();
  if (painter_) painter_->paint(console_);
}

}  // namespace kavelor
