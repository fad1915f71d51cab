#include "io/kept_files.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/byte_scan.h"
#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

namespace {

// The failure of an open of `name` that answered `error`. An open that a
// termination signal cut short ends the run as the signal does.
[[noreturn]] void refuseOpen(IoError error, const std::string& name) {
  if (error == IoError::kInterrupted && pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  throw RunFailure(exportOpenMessage(error), name);
}

}  // namespace

// Rebuilds the tail around a write. With 1000 bytes on file and 40 written at 990, the size
// becomes 1030 and the tail starts at 902: 88 old bytes, then the 40 new ones.
void KeptFile::absorbIntoTail(std::uint64_t at, const char* data, std::size_t size) {
  if (target.isDevice || size == 0) return;
  assert(std::memchr(data, kEndOfFileByte, size) == nullptr);
  const std::uint64_t oldSize = target.size;
  const std::uint64_t oldStart = oldSize - tailLength;
  const std::uint64_t newSize = std::max(oldSize, at + size);
  const std::size_t newLength = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, newSize));
  const std::uint64_t newStart = newSize - newLength;
  const std::uint64_t writeEnd = at + size;
  // Built apart from the old tail, whose bytes are still being read while they shift to new
  // places.
  std::array<char, kTailSize> fresh;
  // The new tail in up to three pieces: old bytes before the write, the
  // written bytes, old bytes after them.
  auto copyOld = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to)
      std::memcpy(&fresh[from - newStart], &tail[static_cast<std::size_t>(from - oldStart)],
                  static_cast<std::size_t>(to - from));
  };
  copyOld(newStart, std::min(at, newSize));
  const std::uint64_t writtenFrom = std::max(at, newStart);
  if (writtenFrom < writeEnd)
    std::memcpy(&fresh[writtenFrom - newStart], data + (writtenFrom - at),
                static_cast<std::size_t>(writeEnd - writtenFrom));
  // Old bytes remain here only when the write ended short of the old end, so the size did not
  // grow.
  copyOld(std::max(writeEnd, newStart), newSize);
  std::memcpy(tail.data(), fresh.data(), newLength);
  tailLength = newLength;
  target.size = newSize;
  // Once the mark is overwritten or has slid out of the tail, absorb keeps only the size and the
  // tail goes stale, which appendPosition then never reads.
  markInTail = std::memchr(tail.data(), kEndOfFileByte, newLength) != nullptr;
}

KeptFile& KeptFiles::open(std::string_view name, const std::function<void()>& beforeOpening) {
  for (std::size_t at = 0; at < names_.size(); ++at) {
    Name& kept = names_[at];
    if (kept.name != name) continue;
    if (!kept.lookAgain) return *kept.file;
    // Between records the file may have been moved away, removed, replaced
    // or made read-only; then the record goes where a fresh open puts it.
    FileIdentity now;
    IoError error = fileSystem_.probeForAppending(kept.name, now);
    if (error == IoError::kNone && now == kept.file->target.identity) {
      kept.lookAgain = false;
      return *kept.file;
    }
    if (error != IoError::kNone && error != IoError::kNotFound) refuseOpen(error, kept.name);
    beforeOpening();
    forget(at);
    break;
  }
  return openNew(name, beforeOpening);
}

KeptFile& KeptFiles::openNew(std::string_view name, const std::function<void()>& beforeOpening) {
  std::string path(name);
  FileIdentity identity;
  if (fileSystem_.identityOf(path, identity)) {
    if (hasInput_ && identity == input_) throw RunFailure(kFileAlreadyOpen, path);
    // Another name of a file this run holds, through a link: the run's own
    // lock would refuse a second open, so the kept file serves this name
    // too, and appends where the file stands.
    for (const auto& file : files_) {
      if (file->target.identity == identity) {
        for (Counts& counts : counts_)
          if (counts.name == file->name && counts.name != path &&
              std::find(counts.otherNames.begin(), counts.otherNames.end(), path) == counts.otherNames.end())
            counts.otherNames.push_back(path);
        names_.push_back({std::move(path), file.get()});
        return *file;
      }
    }
  }
  beforeOpening();
  auto file = std::make_unique<KeptFile>();
  if (IoError error = fileSystem_.openForAppending(path, file->target); error != IoError::kNone)
    refuseOpen(error, path);
  // The name may have changed hands between the two looks.
  if (hasInput_ && file->target.identity == input_) {
    fileSystem_.close(file->target.descriptor);
    throw RunFailure(kFileAlreadyOpen, path);
  }
  file->tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, file->target.size));
  if (file->tailLength > 0) {
    IoError error = fileSystem_.readAt(file->target.descriptor, file->tail.data(), file->tailLength,
                                       file->target.size - file->tailLength);
    if (error != IoError::kNone) {
      fileSystem_.close(file->target.descriptor);
      if (error == IoError::kInterrupted && pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
      throw RunFailure(kDeviceIoError, path);
    }
  }
  file->markInTail = std::memchr(file->tail.data(), kEndOfFileByte, file->tailLength) != nullptr;
  file->name = path;
  file->target.name = file->name;
  file->target.written = 0;
  // A name met again after its file was given up keeps its first size.
  if (std::none_of(counts_.begin(), counts_.end(), [&](const Counts& counts) { return counts.name == path; }))
    counts_.push_back({path, file->target.size, 0, {}});
  files_.push_back(std::move(file));
  names_.push_back({std::move(path), files_.back().get()});
  return *files_.back();
}

void KeptFiles::keepCount(const KeptFile& file) {
  for (Counts& counts : counts_)
    if (counts.name == file.name) counts.bytesWritten += file.target.written;
}

void KeptFiles::forget(std::size_t nameAt) {
  KeptFile* file = names_[nameAt].file;
  names_.erase(names_.begin() + static_cast<std::ptrdiff_t>(nameAt));
  if (std::any_of(names_.begin(), names_.end(), [file](const Name& name) { return name.file == file; })) return;
  keepCount(*file);
  std::optional<RunFailure> failed = close(*file);
  files_.erase(std::find_if(files_.begin(), files_.end(),
                            [file](const std::unique_ptr<KeptFile>& kept) { return kept.get() == file; }));
  if (failed) throw *failed;
}

std::optional<RunFailure> KeptFiles::close(const KeptFile& file) {
  const IoError error = fileSystem_.close(file.target.descriptor);
  if (error == IoError::kNone) return std::nullopt;
  // As a write would have failed: a device's failure is never a full disk.
  return RunFailure(writeMessage(file.target.isDevice ? IoError::kDevice : error), file.name);
}

void KeptFiles::lookAgain(const KeptFile* except, bool everyName) {
  if (everyName) {
    for (Name& name : names_)
      if (name.file != except) name.lookAgain = true;
    return;
  }
  // Goes round from turn_, passing over names of `except`. With three names, turn_ at 0 and the
  // first excepted, the second is flagged and the next call starts at the third. No names means no
  // pass, hence no division by zero.
  for (std::size_t tried = 0; tried < names_.size(); ++tried) {
    Name& name = names_[turn_++ % names_.size()];
    if (name.file != except) {
      name.lookAgain = true;
      return;
    }
  }
}

std::optional<RunFailure> KeptFiles::releaseAll() {
  std::optional<RunFailure> failed;
  for (const auto& file : files_) {
    keepCount(*file);
    std::optional<RunFailure> closed = close(*file);
    if (!failed) failed = std::move(closed);
  }
  files_.clear();
  names_.clear();
  return failed;
}

std::vector<KeptFiles::Counts> KeptFiles::counts() const {
  // Works on a copy, so asking again does not add the kept files' bytes twice. A file given up
  // after 100 bytes and reopened for 40 more reports 140.
  std::vector<Counts> all = counts_;
  for (const auto& file : files_)
    for (Counts& counts : all)
      if (counts.name == file->name) counts.bytesWritten += file->target.written;
  return all;
}

}  // namespace kavelor
