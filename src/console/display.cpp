#include "console/display.h"

#include <cstring>

namespace kavelor {

namespace {

constexpr int kPauseMilliseconds = 300;

std::uint32_t numberAt(const std::string& bytes, std::size_t at) {
  std::uint32_t number;
  std::memcpy(&number, bytes.data() + at, sizeof number);
  return number;
}

}  // namespace

Display::Display(Terminal& terminal, Mode mode, int rows, bool keepModel)
    : terminal_(terminal),
      console_(rows),
      keepModel_(keepModel || mode == Mode::kScreen),
      interactive_(terminal.screenIsTerminal() && terminal.keyboardIsTerminal()) {
  if (mode == Mode::kScreen)
    painter_.emplace(terminal, rows);
  else
    transcript_.emplace(terminal);
}

Display Display::forTerminal(Terminal& terminal) {
  if (!terminal.screenIsTerminal()) return Display(terminal, Mode::kTranscript, 25);
  int rows = 25, columns = 80;
  if (!terminal.size(rows, columns)) rows = 25;
  // The Console keeps at least Console::kMinRows rows; a shorter terminal
  // shows their top.
  return Display(terminal, Mode::kScreen, rows);
}

void Display::holdNumber(std::uint32_t number) {
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  held_.append(bytes, sizeof number);
}

void Display::holdText(std::string_view text) {
  holdNumber(static_cast<std::uint32_t>(text.size()));
  held_.append(text);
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
      gate_->completeAll();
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

void Display::holdBehind(OutputGate* gate) {
  if (gate == nullptr) releaseAll();
  gate_ = gate;
  if (transcript_) {
    transcript_->setHolding(gate != nullptr);
    if (gate != nullptr)
      transcript_->setWhenFull([this](bool mustEmpty) { onTranscriptFull(mustEmpty); });
    else
      transcript_->setWhenFull(nullptr);
  }
}

std::uint64_t Display::mark() {
  if (gate_ == nullptr) return 0;
  // Marks of writes that are done go at every release; when nothing goes
  // out for long (the transcript is gone), they go here, a look at most
  // every kMarksLimit marks.
  if (liveMarks() >= marksLookAt_) {
    releaseWhatMay();
    marksLookAt_ = liveMarks() + kMarksLimit;
  }
  marks_.push_back({transcript_ ? transcript_->position() : 0, heldBase_ + held_.size()});
  return firstMark_ + liveMarks() - 1;
}

void Display::cutBack(std::uint64_t mark) {
  if (mark < firstMark_ || mark - firstMark_ >= liveMarks()) return;
  const std::size_t index = marksStart_ + static_cast<std::size_t>(mark - firstMark_);
  const Mark at = marks_[index];
  if (transcript_) transcript_->cutBack(at.transcriptAt);
  if (at.heldAt >= heldBase_ + heldApplied_) held_.resize(static_cast<std::size_t>(at.heldAt - heldBase_));
  marks_.resize(index + 1);
}

void Display::release(std::optional<std::uint64_t> upTo) {
  if (!upTo) {
    releaseAll();
    return;
  }
  if (*upTo < firstMark_ || *upTo - firstMark_ >= liveMarks()) return;
  const std::size_t index = marksStart_ + static_cast<std::size_t>(*upTo - firstMark_);
  const Mark at = marks_[index];
  if (transcript_) transcript_->releaseTo(at.transcriptAt);
  applyHeld(at.heldAt);
  // Marks before this one are of writes that are done.
  marksStart_ = index;
  firstMark_ = *upTo;
  if (marksStart_ >= 1024 && marksStart_ * 2 >= marks_.size()) {
    marks_.erase(marks_.begin(), marks_.begin() + static_cast<std::ptrdiff_t>(marksStart_));
    marksStart_ = 0;
  }
}

void Display::releaseAll() {
  if (transcript_) transcript_->releaseTo(transcript_->position());
  applyHeld(heldBase_ + held_.size());
  firstMark_ += liveMarks();
  marks_.clear();
  marksStart_ = 0;
}

void Display::applyHeld(std::uint64_t upTo) {
  const std::size_t end = static_cast<std::size_t>(upTo - heldBase_);
  std::size_t at = heldApplied_;
  while (at < end) {
    const char op = held_[at++];
    switch (op) {
      case kPrintOp: {
        const std::uint32_t length = numberAt(held_, at);
        console_.print(std::string_view(held_).substr(at + 4, length));
        at += 4 + length;
        break;
      }
      case kLineEndOp: console_.lineEnd(); break;
      case kClearOp: console_.clear(); break;
      case kPlaceOp:
        console_.placeCursor(static_cast<int>(numberAt(held_, at)), static_cast<int>(numberAt(held_, at + 4)));
        at += 8;
        break;
      case kDrawOp: {
        console_.placeCursor(static_cast<int>(numberAt(held_, at)), static_cast<int>(numberAt(held_, at + 4)));
        const std::uint32_t length = numberAt(held_, at + 8);
        console_.printLine(std::string_view(held_).substr(at + 12, length));
        at += 12 + length;
        break;
      }
    }
  }
  heldApplied_ = at;
  // The operations applied are dropped once they are all or many.
  if (heldApplied_ == held_.size() || heldApplied_ >= 64 * 1024) {
    heldBase_ += heldApplied_;
    held_.erase(0, heldApplied_);
    heldApplied_ = 0;
  }
}

void Display::paintReleased() {
  if (gate_ != nullptr) releaseWhatMay();
  painter_->paint(console_);
}

void Display::onTranscriptFull(bool mustEmpty) {
  if (mustEmpty) {
    gate_->completeAll();
    releaseAll();
  } else {
    releaseWhatMay();
  }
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
    gate_->completeAll();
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
    gate_->completeAll();
    releaseAll();
  }
  if (transcript_) transcript_->flush();
  if (painter_) painter_->paint(console_);
}

}  // namespace kavelor
