// The one queue of marks for held output. Output that waits behind the
// export files' held writes (the screen's operations, the transcript, the
// report's counts) is held; each export write takes a mark, where every
// held output stood when the write was made. Once the writes before a mark
// are done, the output is released up to it; when the write that took a
// mark fails, the output is cut back to it, as if the run had stopped
// there. Each output keeps its own bytes or records; the queue keeps only
// their positions at the marks not yet released.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace kavelor {

// An output that may be held. A position counts what the output has made
// so far, and never goes back but by a cut-back.
class HeldOutput {
 public:
  // Where the output stands now.
  virtual std::uint64_t position() const = 0;
  // What lies before `position` may go out, or need not be kept any more.
  virtual void releaseTo(std::uint64_t position) = 0;
  // Drops what was made from `position` on; nothing of it was released.
  virtual void cutBack(std::uint64_t position) = 0;

 protected:
  ~HeldOutput() = default;
};

class MarkQueue {
 public:
  static constexpr std::size_t kOutputs = 4;

  // `lookEvery`: the held marks that mark() lets grow before it releases
  // those of done writes. `oldestPending` answers the mark of the oldest
  // write not yet done (of the failed one, after a failure), or nothing.
  MarkQueue(std::size_t lookEvery, std::function<std::optional<std::uint64_t>()> oldestPending);
  MarkQueue(const MarkQueue&) = delete;
  MarkQueue& operator=(const MarkQueue&) = delete;

  // Holds `output` from now on; at most kOutputs, each of which must
  // outlive the holding.
  void add(HeldOutput& output);
  // Releases everything and holds nothing any more: mark() answers 0.
  void stop();
  bool holding() const { return holding_; }
  std::size_t lookEvery() const { return lookEvery_; }

  // A mark of where every output stands now, for a write made now.
  std::uint64_t mark();
  // The marks not yet released.
  std::size_t heldMarks() const { return marks_ - start_; }
  // Releases up to the mark of the oldest write not yet done, or everything.
  void releaseDone() { releaseTo(oldestPending_()); }
  void releaseAll();
  // Drops the output made after the mark, which has not been released.
  void cutBack(std::uint64_t mark);

 private:
  void releaseTo(std::optional<std::uint64_t> upTo);
  // The index of a mark not yet released, or nothing.
  std::optional<std::size_t> indexOf(std::uint64_t mark) const;
  std::uint64_t positionAt(std::size_t index, std::size_t output) const {
    return positions_[index * outputCount_ + output];
  }

  std::size_t lookEvery_;
  std::function<std::optional<std::uint64_t>()> oldestPending_;
  std::array<HeldOutput*, kOutputs> outputs_{};
  std::size_t outputCount_ = 0;
  bool holding_ = true;
  // The outputs' positions at each mark, outputCount_ of them one after
  // the other, for marks_ marks (the room beyond is grown by doubling);
  // from index start_ on they are of the marks not yet released, the first
  // of them numbered firstMark_.
  std::vector<std::uint64_t> positions_;
  std::size_t marks_ = 0;
  std::size_t start_ = 0;
  std::uint64_t firstMark_ = 0;
  std::size_t lookAt_;  // when mark() looks for marks to release
};

}  // namespace kavelor
