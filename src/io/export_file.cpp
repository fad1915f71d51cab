#include "io/export_file.h"

#include <optional>

namespace kavelor {

ExportFile::ExportFile(FileSystem& fileSystem, Writes writes)
    : kept_(fileSystem), hold_(fileSystem, writes == Writes::kHeldOnThread), writes_(writes) {}

ExportFile::~ExportFile() { closeAll(true); }

void ExportFile::openForAppending(std::string_view name) {
  if (current_ != nullptr) throw RunFailure(kFileAlreadyOpen, name);
  // Held bytes go out before an open that may make a file, so that the
  // files change in the order of the writes, and a full disk stops the run
  // where a write at every close would.
  KeptFile& file = kept_.open(name, writeOutFirst_);
  current_ = &file;
  position_ = file.appendPosition();
  writeBytes_ = 0;
}

void ExportFile::hold(const char* data, std::size_t size) {
  hold_.add(current_->target, position_, data, size);
  current_->absorb(position_, data, size);
  position_ += size;
  writeBytes_ += size;
}

bool ExportFile::endOpenWrite() {
  if (writeBytes_ == 0) return false;
  writeBytes_ = 0;
  hold_.endWrite(hook_ != nullptr ? hook_->markWrite() : 0, lines_ != nullptr ? *lines_ : 0);
  return true;
}

void ExportFile::endWrite() {
  if (!endOpenWrite()) return;
  if (writes_ == Writes::kAtClose)
    hold_.writeOut();
  else if (hold_.endedBytes() >= kHoldLimit || hold_.endedWrites() >= kHeldWritesLimit)
    hold_.sendOn(/*waitIfBusy=*/true);
}

void ExportFile::append(const char* data, std::size_t size) {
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

void ExportFile::writePiece(std::string_view text) {
  if (current_ == nullptr) throw RunFailure(kBadFileNameOrNumber);  // no stream to write to
  append(text.data(), text.size());
}

void ExportFile::close() {
  if (current_ == nullptr) return;
  current_ = nullptr;
  endWrite();
}

void ExportFile::writeOut() { hold_.writeOut(); }

void ExportFile::beforeRead(bool mayWait, bool willWait) {
  hold_.sendOn();
  if (willWait) writeOut();
  kept_.lookAgain(current_, mayWait);
}

void ExportFile::closeAll(bool quietly) {
  // The open record's write ends, and every write held goes out, up to one
  // that fails; its failure is thrown once every file is given up.
  current_ = nullptr;
  endOpenWrite();
  std::optional<RunFailure> failed = hold_.tryWriteOut();
  hold_.clear();
  kept_.releaseAll();
  if (failed && !quietly) throw *failed;
}

}  // namespace kavelor
