#include "io/export_file.h"

#include <optional>

namespace kavelor {

ExportFile::ExportFile(FileSystem& fileSystem, Writes writes) : ExportStream(fileSystem, writes) {}

ExportFile::~ExportFile() { closeAll(true); }

void ExportFile::beforeRead(bool mayWait, bool willWait) {
  hold_.sendOn();
  if (willWait) writeOut();
  kept_.lookAgain(current_, mayWait);
}

void ExportFile::closeAll(bool quietly) {
  // The open record's write ends, and every write held goes out, up to one
  // that fails; its failure is thrown once every file is given up. Without
  // one, a close that tells of bytes that did not reach a file is the
  // failure (the first of them).
  current_ = nullptr;
  endOpenWrite();
  std::optional<RunFailure> failed = hold_.tryWriteOut();
  hold_.clear();
  std::optional<RunFailure> closed = kept_.releaseAll();
  if (!failed) failed = std::move(closed);
  if (failed && !quietly) throw *failed;
}

}  // namespace kavelor
