#include "io/export_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "base/byte_scan.h"
#include "io/run_failure.h"

namespace kavelor {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kTailSize = 128;

}  // namespace

ExportFile::ExportFile(FileSystem& fileSystem)
    : fileSystem_(fileSystem), buffer_(new char[kBufferSize]) {}

ExportFile::~ExportFile() { closeAll(true); }

ExportFile::Kept& ExportFile::keep(std::string_view name) {
  for (auto& file : kept_) {
    if (!file || file->name != name) continue;
    if (!file->lookAgain) return *file;
    // Between records the file may have been moved away, removed, replaced
    // or made read-only; then the record goes where a fresh open puts it.
    FileIdentity now;
    IoError error = fileSystem_.probeForAppending(file->name, now);
    if (error == IoError::kNone && now == file->target.identity) {
      file->lookAgain = false;
      return *file;
    }
    if (error != IoError::kNone && error != IoError::kNotFound) throw RunFailure(exportOpenMessage(error));
    drop(*file);
    file.reset();
    break;
  }
  return keepNew(name);
}

void ExportFile::drop(Kept& file) {
  if (pending_ == &file) {
    flush();
    pending_ = nullptr;
  }
  fileSystem_.close(file.target.descriptor);
}

ExportFile::Kept& ExportFile::keepNew(std::string_view name) {
  std::string path(name);
  FileIdentity identity;
  if (hasInput_ && fileSystem_.identityOf(path, identity) && identity == input_)
    throw RunFailure(kFileAlreadyOpen);
  auto file = std::make_unique<Kept>();
  file->name = path;
  if (IoError error = fileSystem_.openForAppending(path, file->target); error != IoError::kNone)
    throw RunFailure(exportOpenMessage(error));
  // The name may have changed hands between the two looks.
  if (hasInput_ && file->target.identity == input_) {
    fileSystem_.close(file->target.descriptor);
    throw RunFailure(kFileAlreadyOpen);
  }
  file->tailLength = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, file->target.size));
  if (file->tailLength > 0) {
    IoError error = fileSystem_.readAt(file->target.descriptor, file->tail.data(), file->tailLength,
                                       file->target.size - file->tailLength);
    if (error != IoError::kNone) {
      fileSystem_.close(file->target.descriptor);
      throw RunFailure(kDeviceIoError);
    }
  }
  file->markInTail = std::memchr(file->tail.data(), kEndOfFileByte, file->tailLength) != nullptr;
  auto slot = std::find(kept_.begin(), kept_.end(), nullptr);
  if (slot == kept_.end()) {  // never met with the four fixed names
    fileSystem_.close(kept_.back()->target.descriptor);
    slot = kept_.end() - 1;
  }
  *slot = std::move(file);
  return **slot;
}

void ExportFile::openForAppending(std::string_view name) {
  if (current_ != nullptr) throw RunFailure(kFileAlreadyOpen);
  // Bytes of another file held since its close go out before this one is
  // opened (which may make it), so the files change in the order of the
  // opens and a full disk stops the run where a write at the close would.
  if (pending_ != nullptr && pending_->name != name) {
    flush();
    pending_ = nullptr;
  }
  Kept& file = keep(name);
  const std::uint64_t size = file.target.size;
  std::uint64_t position = size;
  const void* mark = file.markInTail ? std::memchr(file.tail.data(), kEndOfFileByte, file.tailLength) : nullptr;
  if (mark != nullptr)
    position = size - file.tailLength +
               static_cast<std::uint64_t>(static_cast<const char*>(mark) - file.tail.data());
  if (pending_ == &file && position == position_ + buffered_) {
    // The held bytes end where this open writes: go on after them.
    pending_ = nullptr;
    current_ = &file;
    heldBytes_ = buffered_;
    return;
  }
  flush();
  pending_ = nullptr;
  current_ = &file;
  position_ = position;
}

void ExportFile::append(const char* data, std::size_t size) {
  if (size > kBufferSize - buffered_) {
    flush();
    if (size > kBufferSize) {  // larger than the buffer: straight through
      std::size_t written = 0;
      IoError error = fileSystem_.writeAt(current_->target, data, size, position_, written);
      absorbWrite(*current_, position_, data, written);
      position_ += written;
      if (error == IoError::kNone && written < size) error = IoError::kNoSpace;
      if (error != IoError::kNone) throw RunFailure(writeMessage(error));
      return;
    }
  }
  std::memcpy(buffer_.get() + buffered_, data, size);
  buffered_ += size;
}

void ExportFile::writePiece(std::string_view text) {
  if (current_ == nullptr) throw RunFailure(kBadFileNameOrNumber);  // no stream to write to
  append(text.data(), text.size());
}

void ExportFile::writeLine(std::string_view text) {
  writePiece(text);
  append("\r\n", 2);
}

void ExportFile::absorbBuffered() {
  Kept* file = current_ != nullptr ? current_ : pending_;
  if (file == nullptr || absorbed_ == buffered_) return;
  absorbWrite(*file, position_ + absorbed_, buffer_.get() + absorbed_, buffered_ - absorbed_);
  absorbed_ = buffered_;
}

void ExportFile::flush() {
  Kept* file = current_ != nullptr ? current_ : pending_;
  if (file == nullptr || buffered_ == 0) return;
  absorbBuffered();
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(file->target, buffer_.get(), buffered_, position_, written);
  position_ += written;
  // Fewer bytes stored than written is a full disk, whatever the answer.
  if (error == IoError::kNone && written < buffered_) error = IoError::kNoSpace;
  buffered_ = 0;
  absorbed_ = 0;
  heldBytes_ = 0;
  if (error != IoError::kNone) throw RunFailure(writeMessage(error));
}

// Keeps the file's size and last 128 bytes true after `size` bytes were
// written at `at`, which is never past the file's end.
void ExportFile::absorbWrite(Kept& file, std::uint64_t at, const char* data, std::size_t size) {
  if (file.target.isDevice || size == 0) return;
  assert(std::memchr(data, kEndOfFileByte, size) == nullptr);
  if (!file.markInTail) {
    file.target.size = std::max(file.target.size, at + size);
    return;
  }
  const std::uint64_t oldSize = file.target.size;
  const std::uint64_t oldStart = oldSize - file.tailLength;
  const std::uint64_t newSize = std::max(oldSize, at + size);
  const std::size_t newLength = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, newSize));
  const std::uint64_t newStart = newSize - newLength;
  const std::uint64_t writeEnd = at + size;
  std::array<char, kTailSize> fresh;
  // The new tail in up to three pieces: old bytes before the write, the
  // written bytes, old bytes after them.
  auto copyOld = [&](std::uint64_t from, std::uint64_t to) {
    if (from < to)
      std::memcpy(&fresh[from - newStart], &file.tail[static_cast<std::size_t>(from - oldStart)],
                  static_cast<std::size_t>(to - from));
  };
  copyOld(newStart, std::min(at, newSize));
  const std::uint64_t writtenFrom = std::max(at, newStart);
  if (writtenFrom < writeEnd)
    std::memcpy(&fresh[writtenFrom - newStart], data + (writtenFrom - at), static_cast<std::size_t>(writeEnd - writtenFrom));
  copyOld(std::max(writeEnd, newStart), newSize);
  std::memcpy(file.tail.data(), fresh.data(), newLength);
  file.tailLength = newLength;
  file.target.size = newSize;
  file.markInTail = std::memchr(file.tail.data(), kEndOfFileByte, newLength) != nullptr;
}

void ExportFile::close() {
  if (current_ == nullptr) return;
  if (holdOnClose_) {
    // The bytes stay in the buffer, counted into the file's size and last
    // 128 bytes, until settle(); the lock keeps other runs out meanwhile.
    absorbBuffered();
    pending_ = current_;
    current_ = nullptr;
    return;
  }
  try {
    flush();
  } catch (...) {
    current_ = nullptr;
    throw;
  }
  current_ = nullptr;
}

void ExportFile::settle() {
  flush();
  if (current_ == nullptr) pending_ = nullptr;
  for (auto& file : kept_)
    if (file && file.get() != current_) file->lookAgain = true;
}

void ExportFile::settleClosed() {
  if (current_ == nullptr) {
    settle();
    return;
  }
  if (heldBytes_ == 0) return;
  const std::size_t held = heldBytes_;
  absorbBuffered();
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(current_->target, buffer_.get(), held, position_, written);
  if (error == IoError::kNone && written < held) error = IoError::kNoSpace;
  if (error != IoError::kNone) {
    buffered_ = absorbed_ = heldBytes_ = 0;
    throw RunFailure(writeMessage(error));
  }
  std::memmove(buffer_.get(), buffer_.get() + held, buffered_ - held);
  position_ += held;
  buffered_ -= held;
  absorbed_ -= held;
  heldBytes_ = 0;
}

void ExportFile::closeAll(bool quietly) {
  try {
    close();
    settle();
  } catch (const RunFailure&) {
    current_ = nullptr;
    pending_ = nullptr;
    buffered_ = absorbed_ = 0;
    if (!quietly) {
      releaseAll();
      throw;
    }
  }
  releaseAll();
}

void ExportFile::releaseAll() {
  for (auto& file : kept_) {
    if (file) fileSystem_.close(file->target.descriptor);
    file.reset();
  }
}

}  // namespace kavelor
