// The display's held output: while it waits behind the export writes (the
// gate), the model's operations and the transcript's bytes are held, each
// write's mark says where they stood, and they are shown up to the oldest
// write not yet done, or cut back to the mark of one that failed.
#include <cstring>

#include "console/display.h"

namespace kavelor {

namespace {

std::uint32_t numberAt(const std::string& bytes, std::size_t at) {
  std::uint32_t number;
  std::memcpy(&number, bytes.data() + at, sizeof number);
  return number;
}

}  // namespace

void Display::holdNumber(std::uint32_t number) {
  char bytes[sizeof number];
  std::memcpy(bytes, &number, sizeof number);
  held_.append(bytes, sizeof number);
}

void Display::holdText(std::string_view text) {
  holdNumber(static_cast<std::uint32_t>(text.size()));
  held_.append(text);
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
    gate_->writeOut();
    releaseAll();
  } else {
    releaseWhatMay();
  }
}

}  // namespace kavelor
