/*
 * Keeps one flat array of rows, a row of output positions per mark: mark() appends a row, releases
 * move the front on, and cutBack drops rows from the end. Marks are numbered in sequence, so
 * indexOf finds a row by subtraction. Outputs join only while no mark is held, as their count is
 * the row's width.
 */
#include "base/mark_queue.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace kavelor {

MarkQueue::MarkQueue(std::size_t lookEvery, std::function<std::optional<std::uint64_t>()> oldestPending)
    : lookEvery_(lookEvery), oldestPending_(std::move(oldestPending)), lookAt_(lookEvery) {}

void MarkQueue::add(HeldOutput& output) {
  assert(outputCount_ < kOutputs && heldMarks() == 0);
  outputs_[outputCount_++] = &output;
}

void MarkQueue::stop() {
  releaseAll();
  holding_ = false;
}

std::uint64_t MarkQueue::mark() {
  if (!holding_) return 0;
  // Marks of writes that are done go at every release; when nothing is
  // released for long (the transcript is gone), they go here, a look at
  // most every lookEvery_ marks.
  if (heldMarks() >= lookAt_) {
    releaseDone();
    // With lookEvery_ 100 and 80 marks still pending, the next look comes at 180 held marks, not
    // at the next call.
    lookAt_ = heldMarks() + lookEvery_;
  }
  const std::size_t at = marks_ * outputCount_;
  if (at + outputCount_ > positions_.size()) positions_.resize(std::max<std::size_t>(2 * positions_.size(), 256));
  for (std::size_t output = 0; output < outputCount_; ++output) positions_[at + output] = outputs_[output]->position();
  ++marks_;
  return firstMark_ + heldMarks() - 1;
}

std::optional<std::size_t> MarkQueue::indexOf(std::uint64_t mark) const {
  if (mark < firstMark_ || mark - firstMark_ >= heldMarks()) return std::nullopt;
  return start_ + static_cast<std::size_t>(mark - firstMark_);
}

void MarkQueue::releaseTo(std::optional<std::uint64_t> upTo) {
  if (!upTo) {
    releaseAll();
    return;
  }
  const std::optional<std::size_t> index = indexOf(*upTo);
  if (!index) return;
  for (std::size_t output = 0; output < outputCount_; ++output) outputs_[output]->releaseTo(positionAt(*index, output));
  // The marks before this one are of writes that are done.
  start_ = *index;
  // This mark stays held: its write may still fail, and cutBack then needs its row.
  firstMark_ = *upTo;
  // Waits until at least half the rows are released, so that copying stays cheap per mark.
  if (start_ >= 1024 && start_ * 2 >= marks_) {
    std::copy(positions_.begin() + static_cast<std::ptrdiff_t>(start_ * outputCount_),
              positions_.begin() + static_cast<std::ptrdiff_t>(marks_ * outputCount_), positions_.begin());
    marks_ -= start_;
    start_ = 0;
  }
}

void MarkQueue::releaseAll() {
  for (std::size_t output = 0; output < outputCount_; ++output)
    outputs_[output]->releaseTo(outputs_[output]->position());
  // Numbers run on, so indexOf refuses a mark released here.
  firstMark_ += heldMarks();
  marks_ = 0;
  start_ = 0;
}

void MarkQueue::cutBack(std::uint64_t mark) {
  const std::optional<std::size_t> index = indexOf(mark);
  if (!index) return;
  for (std::size_t output = 0; output < outputCount_; ++output) outputs_[output]->cutBack(positionAt(*index, output));
  // The mark's own row stays; the next mark takes the number after it.
  marks_ = *index + 1;
}

}  // namespace kavelor
