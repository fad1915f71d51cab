#include "io/export_stream.h"

#include "io/run_failure.h"

namespace kavelor {

ExportStream::ExportStream(FileSystem& fileSystem, Writes writes)
    : kept_(fileSystem), hold_(fileSystem, writes == Writes::kHeldOnThread), writes_(writes) {}

void ExportStream::openForAppending(std::string_view name) {
  if (current_ != nullptr) throw RunFailure(kFileAlreadyOpen, name);
  // Held bytes go out before an open that may make a file, so that the
  // files change in the order of the writes, and a full disk stops the run
  // where a write at every close would.
  KeptFile& file = kept_.open(name, writeOutFirst_);
  current_ = &file;
  position_ = file.appendPosition();
  writeBytes_ = 0;
}

void ExportStream::hold(const char* data, std::size_t size) {
  hold_.add(current_->target, position_, data, size);
  current_->absorb(position_, data, size);
  position_ += size;
  writeBytes_ += size;
}

bool ExportStream::endOpenWrite() {
  if (writeBytes_ == 0) return false;
  writeBytes_ = 0;
  hold_.endWrite(hook_ != nullptr ? hook_->markWrite() : 0, lines_ != nullptr ? *lines_ : 0);
  return true;
}

void ExportStream::endWrite() {
  if (!endOpenWrite()) return;
  if (writes_ == Writes::kAtClose)
    hold_.writeOut();
  else if (hold_.endedBytes() >= kHoldLimit || hold_.endedWrites() >= kHeldWritesLimit)
    hold_.sendOn(/*waitIfBusy=*/true);
}

void ExportStream::append(const char* data, std::size_t size) {
  // Where a buffer of kWriteSize would be written out before these bytes.
  if (size > kWriteSize - writeBytes_) {
    endWrite();
    if (size > kWriteSize) {  // larger than the buffer: a write of its own
      hold(data, size);
      endWrite();
      return;
    }
  }
  hold(data, size);
}

void ExportStream::writePiece(std::string_view text) {
  if (current_ == nullptr) throw RunFailure(kBadFileNameOrNumber);  // no stream to write to
  append(text.data(), text.size());
}

void ExportStream::close() {
  if (current_ == nullptr) return;
  current_ = nullptr;
  endWrite();
}

}  // namespace kavelor
