#include "run/export_file.h"

#include <algorithm>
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

ExportFile::ExportFile(FileSystem& fileSystem)
    : fileSystem_(fileSystem), buffer_(new char[kBufferSize]) {}

ExportFile::~ExportFile() { closeAll(true); }

ExportFile::Kept& ExportFile::keep(std::string_view name) {
  for (auto& file : kept_)
    if (file && file->name == name) return *file;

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
  Kept& file = keep(name);
  const std::uint64_t size = file.target.size;
  position_ = size;
  const void* mark = std::memchr(file.tail.data(), '\x1a', file.tailLength);
  if (mark != nullptr)
    position_ = size - file.tailLength +
                static_cast<std::uint64_t>(static_cast<const char*>(mark) - file.tail.data());
  current_ = &file;
  buffered_ = 0;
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

void ExportFile::flush() {
  if (current_ == nullptr || buffered_ == 0) return;
  std::size_t written = 0;
  IoError error = fileSystem_.writeAt(current_->target, buffer_.get(), buffered_, position_, written);
  absorbWrite(*current_, position_, buffer_.get(), written);
  position_ += written;
  // Fewer bytes stored than written is a full disk, whatever the answer.
  if (error == IoError::kNone && written < buffered_) error = IoError::kNoSpace;
  buffered_ = 0;
  if (error != IoError::kNone) throw RunFailure(writeMessage(error));
}

// Keeps the file's size and last 128 bytes true after `size` bytes were
// written at `at`, which is never past the file's end.
void ExportFile::absorbWrite(Kept& file, std::uint64_t at, const char* data, std::size_t size) {
  if (file.target.isDevice || size == 0) return;
  const std::uint64_t oldSize = file.target.size;
  const std::uint64_t oldStart = oldSize - file.tailLength;
  const std::uint64_t newSize = std::max(oldSize, at + size);
  const std::size_t newLength = static_cast<std::size_t>(std::min<std::uint64_t>(kTailSize, newSize));
  const std::uint64_t newStart = newSize - newLength;
  std::array<char, kTailSize> fresh;
  for (std::size_t i = 0; i < newLength; ++i) {
    std::uint64_t offset = newStart + i;
    fresh[i] = (offset >= at && offset < at + size) ? data[offset - at]
                                                     : file.tail[static_cast<std::size_t>(offset - oldStart)];
  }
  file.tail = fresh;
  file.tailLength = newLength;
  file.target.size = newSize;
}

void ExportFile::close() {
  if (current_ == nullptr) return;
  try {
    flush();
  } catch (...) {
    current_ = nullptr;
    throw;
  }
  current_ = nullptr;
}

void ExportFile::closeAll(bool quietly) {
  if (quietly) {
    try {
      close();
    } catch (const RunFailure&) {
    }
  }
  close();
  for (auto& file : kept_) {
    if (file) fileSystem_.close(file->target.descriptor);
    file.reset();
  }
}

}  // namespace kavelor
