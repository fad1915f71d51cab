/*
 * Gathers the transcript in one buffer and hands its released front to the terminal, or to the
 * writer thread when there is one. Printing goes through makeRoom, which writes out or grows the
 * buffer before bytes are added. Positions count from the transcript's start: base_ is that of the
 * buffer's first byte, and released_ stays within used_. Once gone_ is set, new text is ignored.
 */
#include "console/transcript_writer.h"

#include <algorithm>
#include <cstring>

#include "base/byte_scan.h"
#include "console/transcript_glyphs.h"

namespace kavelor {

namespace {

// Ample for one piece: linesRoom of 16 KiB is 49,220 bytes, against 262,144 here.
constexpr std::size_t kOutSize = 256 * 1024;

}  // namespace

TranscriptWriter::TranscriptWriter(Terminal& terminal, bool onThread)
    : terminal_(terminal), out_(new char[kOutSize]), capacity_(kOutSize) {
  if (onThread) writer_.emplace(terminal);
}

std::size_t TranscriptWriter::copyPlain(std::string_view text, char* out) {
  return kavelor::copyPlain(text.data(), text.size(), out);
}

void TranscriptWriter::print(std::string_view text) {
  if (gone_) return;
  // Long texts go in pieces.
  while (!text.empty()) {
    std::size_t piece = std::min<std::size_t>(text.size(), 16 * 1024);
    makeRoom(transcriptRoom(piece));
    used_ += renderTranscript(text.data(), piece, out_.get() + used_);
    text.remove_prefix(piece);
  }
}

void TranscriptWriter::printLines(const char* bytes, std::size_t size) {
  // In pieces, as print's texts go; the first byte of the first starts a
  // line.
  if (gone_) return;
  bool afterReturn = false;
  while (size > 0) {
    const std::size_t piece = std::min<std::size_t>(size, 16 * 1024);
    makeRoom(linesRoom(piece));
    used_ += renderLines(bytes, piece, afterReturn, out_.get() + used_);
    // A CR LF pair may be split between pieces; the LF that opens the next one must not make a
    // second line feed.
    afterReturn = bytes[piece - 1] == '\r';
    bytes += piece;
    size -= piece;
  }
}

void TranscriptWriter::lineEnd() {
  if (gone_) return;
  makeRoom(1);
  out_[used_++] = '\n';
}

void TranscriptWriter::makeRoom(std::size_t size) {
  if (capacity_ - used_ >= size) return;
  // The callback may call releaseTo, so writeReleased has to come after it.
  if (holding_ && whenFull_) whenFull_(false);
  writeReleased();
  if (capacity_ - used_ >= size) return;
  if (holding_ && whenFull_ && used_ + size > kHeldLimit) {
    whenFull_(true);
    writeReleased();
    if (capacity_ - used_ >= size) return;
  }
  // Held bytes fill the buffer: it grows.
  std::size_t capacity = std::min(std::max(capacity_ * 2, used_ + size), std::max(kHeldLimit, used_ + size));
  std::unique_ptr<char[]> grown(new char[capacity]);
  std::memcpy(grown.get(), out_.get(), used_);
  out_ = std::move(grown);
  capacity_ = capacity;
}

void TranscriptWriter::writeReleased() {
  if (!holding_) released_ = used_;
  if (released_ == 0) return;
  if (writer_ && !gone_) {
    sendReleased();
    return;
  }
  if (!gone_ && !terminal_.write(out_.get(), released_)) gone_ = true;
  // The ranges may overlap, hence memmove. With 100 of 130 bytes released, 30 move to the front
  // and base_ gains 100, so position() is unchanged. This runs after a failed write too, which
  // empties the buffer.
  std::memmove(out_.get(), out_.get() + released_, used_ - released_);
  used_ -= released_;
  base_ += released_;
  released_ = 0;
}

// The released bytes go to the writer thread in the block they lie in, and
// the held bytes after them move to the block that it wrote before.
void TranscriptWriter::sendReleased() {
  BlockWriter::Block spare;
  if (!writer_->takeWritten(spare)) {
    // Set before the call, so that writeReleased discards the bytes instead of coming back here.
    gone_ = true;
    writeReleased();
    return;
  }
  if (spare.capacity < capacity_) spare = {std::unique_ptr<char[]>(new char[capacity_]), capacity_};
  // The held bytes must be copied before out_ is moved into the send.
  std::memcpy(spare.bytes.get(), out_.get() + released_, used_ - released_);
  writer_->send({std::move(out_), capacity_}, released_);
  out_ = std::move(spare.bytes);
  capacity_ = spare.capacity;
  used_ -= released_;
  base_ += released_;
  released_ = 0;
}

void TranscriptWriter::flush() { writeReleased(); }

void TranscriptWriter::finish() {
  writeReleased();
  if (writer_ && !writer_->waitDone()) gone_ = true;
}

void TranscriptWriter::setHolding(bool holding) {
  if (!holding) released_ = used_;
  holding_ = holding;
}

void TranscriptWriter::releaseTo(std::uint64_t position) {
  if (position <= base_) return;
  // Limited to the bytes made so far: with base_ 1000 and 200 used, position 1500 gives 200. The
  // max below keeps an earlier release from being taken back.
  const std::size_t upTo = static_cast<std::size_t>(std::min(position, this->position()) - base_);
  released_ = std::max(released_, upTo);
}

void TranscriptWriter::cutBack(std::uint64_t position) {
  if (position < base_ + released_) return;  // shown already
  // The min keeps a position past the end from lengthening the buffer over bytes that were not
  // written.
  used_ = std::min(used_, static_cast<std::size_t>(position - base_));
}

}  // namespace kavelor
