// The display's held output: while it waits behind the export writes (the
// gate), the model's operations and the transcript's bytes are held in the
// gate's marks, shown up to the oldest write not yet done, or cut back to
// the mark of one that failed.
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
  if (gate == nullptr) {
    // Everything held is shown: the gate's marks hold nothing by now.
    if (transcript_) transcript_->releaseTo(transcript_->position());
    releaseTo(position());
  } else {
    if (keepModel_) gate->marks().add(*this);
    if (transcript_) gate->marks().add(*transcript_);
  }
  gate_ = gate;
  if (transcript_) {
    transcript_->setHolding(gate != nullptr);
    if (gate != nullptr)
      transcript_->setWhenFull([this](bool mustEmpty) { onTranscriptFull(mustEmpty); });
    else
      transcript_->setWhenFull(nullptr);
  }
}

void Display::cutBack(std::uint64_t position) {
  if (position >= heldBase_ + heldApplied_) held_.resize(static_cast<std::size_t>(position - heldBase_));
}

void Display::releaseTo(std::uint64_t upTo) {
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
