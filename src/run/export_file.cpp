#include "run/export_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "run/failure_report.h"

namespace kavelor {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr std::size_t kTailSize = 128;

std::string_view openMessage(IoError error) {
  switch (error) {
    case IoError::kLocked: return kPermissionDenied;
    case IoError::kNoRoom: return kTooManyFiles;
    case IoError::kPathNotFound: return kPathNotFound;
    case IoError::kBadName: return kBadFileName;
    case IoError::kDevice: return kDeviceIoError;
    default: return kPathFileAccessError;
  }
}

std::string_view writeMessage(IoError error) {
  return error == IoError::kNoSpace ? kDiskFull : kDeviceIoError;
}

}  // namespace

ExportFile::ExportFile(FileSystem& fileSystem) : fileSystem_(fileSystem) {}

ExportFile::~ExportFile() { closeAll(true); }

ExportFile::Kept& ExportFile::keep(std::string_view name) {
  for (auto& file : kept_)
    if (file && file->name == name) return *file;
  return keepNew(name);
}

ExportFile::Kept& ExportFile::keepNew(std::string_view name) {
  std::string path(name);
  FileIdentity identity;
  if (hasInput_ && fileSystem_.identityOf(path, identity) && identity == input_)
    throw RunFailure(kFileAlreadyOpen);
  auto file = std::make_unique<Kept>();
  file->name = path;
  if (IoError error = fileSystem_.openForAppending(path, file->target); error != IoError::kNone)
    throw RunFailure(openMessage(error));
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
  file->markInTail = std::memchr(file->tail.data(), '\x1a', file->tailLength) != nullptr;
  file->buffer.reset(new char[kBufferSize]);
  auto slot = std::find(kept_.begin(), kept_.end(), nullptr);
  if (slot == kept_.end()) {  // never met with the four fixed names
    flush(*kept_.back());
    fileSystem_.close(kept_.back()->target.descriptor);
    slot = kept_.end() - 1;
  }
  *slot = std::move(file);
  return **slot;
}

void ExportFile::openForAppending(std::string_view name) {
  if (current_ != nullptr) throw RunFailure(kFileAlreadyOpen);
  Kept& file = keep(name);
  const std::uint64_t size = file.target.size;
  std::uint64_t position = size;
  const void* mark = file.markInTail ? std::memchr(file.tail.data(), '\x1a', file.tailLength) : nullptr;
  if (mark != nullptr)
    position = size - file.tailLength +
               static_cast<std::uint64_t>(static_cast<const char*>(mark) - file.tail.data());
  // Held bytes that end where this open writes are simply gone on from.
  if (file.buffered == 0 || position != file.bufferStart + file.buffered) {
    flush(file);
    file.bufferStart = position;
    file.heldSince = ++writes_;
  }
  current_ = &file;
}

void ExportFile::append(const char* data, std::size_t size) {
  Kept& file = *current_;
  if (size > kBufferSize - file.buffered) {
    flush(file);
    if (size > kBufferSize) {  // larger than the buffer: straight through
      absorbWrite(file, file.bufferStart, data, size);
      std::size_t written = 0;
      IoError error = fileSystem_.writeAt(file.target, data, size, file.bufferStart, written);
      file.bufferStart += written;
      if (error == IoError::kNone && written < size) error = IoError::kNoSpace;
      if (error != IoError::kNone) throw RunFailure(writeMessage(error));
      return;
    }
  }
  std::memcpy(file.buffer.get() + file.buffered, data, size);
  file.buffered += size;
}

void ExportFile::writePiece(std::string_view text) {
  if (current_ == nullptr) throw RunFailure(kBadFileNameOrNumber);  // no stream to write to
  append(text.data(), text.size());
}

void ExportFile::writeLine(std::string_view text) {
  writePiece(text);
  append("\r\n", 2);
}

void ExportFile::absorbBuffered(Kept& file) {
  if (file.absorbed == file.buffered) return;
  absorbWrite(file, file.bufferStart + file.absorbed, file.buffer.get() + file.absorbed,
              file.buffered - file.absorbed);
  file.absorbed = file.buffered;
}

void ExportFile::flush(Kept& file) {
  if (file.buffered == 0) return;
  absorbBuffered(file);
  std::size_t written = 0;
  const std::size_t size = file.buffered;
  file.buffered = 0;
  file.absorbed = 0;
  IoError error = fileSystem_.writeAt(file.target, file.buffer.get(), size, file.bufferStart, written);
  file.bufferStart += written;
  // Fewer bytes stored than written is a full disk, whatever the answer.
  if (error == IoError::kNone && written < size) error = IoError::kNoSpace;
  if (error != IoError::kNone) throw RunFailure(writeMessage(error));
}

// Keeps the file's size and last 128 bytes true after `size` bytes were
// written at `at`, which is never past the file's end.
void ExportFile::absorbWrite(Kept& file, std::uint64_t at, const char* data, std::size_t size) {
  if (file.target.isDevice || size == 0) return;
  assert(std::memchr(data, '\x1a', size) == nullptr);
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
  file.markInTail = std::memchr(file.tail.data(), '\x1a', newLength) != nullptr;
}

void ExportFile::close() {
  if (current_ == nullptr) return;
  Kept& file = *current_;
  current_ = nullptr;
  // Held bytes stay in the buffer, counted into the file's size and last
  // 128 bytes, until settle(); the lock keeps other runs out meanwhile.
  if (holdOnClose_)
    absorbBuffered(file);
  else
    flush(file);
}

void ExportFile::settle() {
  // The files are written out in the order their held bytes were begun.
  std::array<Kept*, 4> order{};
  std::size_t count = 0;
  for (auto& file : kept_)
    if (file && file->buffered > 0) order[count++] = file.get();
  std::sort(order.begin(), order.begin() + count,
            [](const Kept* a, const Kept* b) { return a->heldSince < b->heldSince; });
  for (std::size_t i = 0; i < count; ++i) flush(*order[i]);
}

void ExportFile::closeAll(bool quietly) {
  try {
    close();
    settle();
  } catch (const RunFailure&) {
    current_ = nullptr;
    // Each file keeps whatever of its bytes can still be written.
    for (auto& file : kept_) {
      if (!file) continue;
      try {
        flush(*file);
      } catch (const RunFailure&) {
      }
    }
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
