#include "io/log_window.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

namespace {

// It has no name of its own; its failures name it so, with its folder.
constexpr std::string_view kScratchFile = "scratch file";

// The scratch file is used on from where its first byte still needed
// stands, and its bytes are moved back to its start once this many times
// the memory limit lies unused before them (and no less than they take),
// so that it does not grow with the log; and whenever it would grow past
// the bound on what the readers keep (boundScratch), so that it never
// holds more. A look keeps less than its bound less the memory limit
// below memory, so each such move frees more than the memory limit.
constexpr std::uint64_t kScratchSlack = 16;
constexpr std::size_t kCopyChunk = 64 * 1024;

// Memory starts on a page: the kernel's copy into a buffer 16 bytes past a
// page took four times as long (on the 1 GiB mixed bench log, 0.7 s of
// system time less, out of 2.7 s). It is taken once, at its largest, and
// never moved: a page costs only once a read reaches it, and a window that
// grew by a new buffer held the old one and the new at once while it
// copied. Its first 64 bytes are zeroed, and after each read the 64 bytes
// past it are, so that the loads of 64 bytes past the bytes read never
// meet undefined bytes.
char* newMemory(std::size_t size) {
  long page = ::sysconf(_SC_PAGESIZE);
  std::size_t alignment = page > 0 ? static_cast<std::size_t>(page) : 4096;
  std::size_t rounded = (size + alignment - 1) / alignment * alignment;
  void* memory = std::aligned_alloc(alignment, rounded);
  if (memory == nullptr) throw std::bad_alloc();
  std::memset(memory, 0, 64);
  return static_cast<char*>(memory);
}

// A call that a termination signal cut short ends the run as the signal
// does, not as a failure of the scratch file or the log.
void endIfSignalled(IoError error) {
  if (error == IoError::kInterrupted && pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
}

}  // namespace

void LogWindow::FreeMemory::operator()(char* memory) const { std::free(memory); }

LogWindow::LogWindow(FileSystem& fileSystem, std::size_t memoryLimit, std::size_t readSize)
    : fileSystem_(fileSystem),
      memoryLimit_(memoryLimit),
      readSize_(readSize),
      memory_(newMemory(memoryLimit + readSize + 64)),
      capacity_(readSize) {}

LogWindow::~LogWindow() {
  if (scratch_.descriptor >= 0) fileSystem_.close(scratch_.descriptor);
}

void LogWindow::attach(int descriptor, bool readsMayWait) {
  descriptor_ = descriptor;
  readsMayWait_ = readsMayWait;
  memoryBase_ = reach_ = lastRead_ = keep_ = scratchFrom_ = 0;
  mark_ = kNoMark;
  stopped_ = false;
  stopMessage_ = {};
}

bool LogWindow::extend() {
  if (stopped_ || descriptor_ < 0) return false;
  makeRoom();
  if (hook_ != nullptr) hook_->beforeRead(readsMayWait_);
  std::size_t got = 0;
  const IoError error = fileSystem_.read(descriptor_, memory_.get() + (reach_ - memoryBase_), readSize_, got);
  if (error == IoError::kInterrupted) throw RunInterrupted{pendingSignal()};
  if (error != IoError::kNone) {
    stopped_ = true;
    stopMessage_ = kDeviceIoError;
    return false;
  }
  if (got == 0) {
    // A pipe's end is for good; a file may still grow.
    stopped_ = readsMayWait_;
    return false;
  }
  lastRead_ = reach_;
  reach_ += got;
  std::memset(memory_.get() + (reach_ - memoryBase_), 0, 64);
  return true;
}

void LogWindow::makeRoom() {
  // The bytes needed from here on: what no reader will ask for again goes.
  std::uint64_t from = std::clamp(keptFrom(), memoryBase_, reach_);
  bool slide = false;
  if (reach_ - from > memoryLimit_) {
    // Too many kept: the oldest leave memory. A pipe's go to the scratch
    // file; a file's are read again where they stand.
    const std::uint64_t cut = reach_ - memoryLimit_;
    if (readsMayWait_) toScratch(from, cut);
    from = cut;
    slide = true;
  }
  if (slide || capacity_ - (reach_ - memoryBase_) < readSize_) {
    if (from > memoryBase_) {
      std::memmove(memory_.get(), memory_.get() + (from - memoryBase_), static_cast<std::size_t>(reach_ - from));
      memoryBase_ = from;
    }
    if (capacity_ - (reach_ - memoryBase_) < readSize_)
      grow(static_cast<std::size_t>(reach_ - memoryBase_) + readSize_);
  }
}

void LogWindow::grow(std::size_t needed) {
  // The bytes in use stay where they are: only the part of memory used
  // from now on grows, by doubling, so that a log whose lines are short
  // keeps its reads in the few pages it used first.
  capacity_ = std::max(std::min(capacity_ * 2, memoryLimit_ + readSize_), needed);
}

void LogWindow::toScratch(std::uint64_t from, std::uint64_t to) {
  if (hook_ != nullptr) hook_->beforeScratchWrite();
  if (scratch_.descriptor < 0) {
    std::string folder;
    const IoError error = fileSystem_.openScratch(scratch_, folder);
    endIfSignalled(error);
    scratchName_ = std::string(kScratchFile) + (error == IoError::kNone ? " in " + folder : " (in " + folder + ")");
    if (error != IoError::kNone) throw RunFailure(kPathFileAccessError, scratchName_);
  }
  // What the scratch file holds is needed no more when `from` lies past
  // it: it is used again from its start.
  if (keptFrom() >= memoryBase_) {
    scratchFrom_ = from;
  } else if (const std::uint64_t kept = std::max(keptFrom(), scratchFrom_);
             kept > scratchFrom_ &&
             ((kept - scratchFrom_ >= kScratchSlack * memoryLimit_ && kept - scratchFrom_ >= memoryBase_ - kept) ||
              to - scratchFrom_ > scratchBound_)) {
    compactScratch(kept);
  }
  const std::uint64_t start = std::max(from, memoryBase_);
  std::size_t written = 0;
  const IoError error = fileSystem_.writeAt(scratch_, memory_.get() + (start - memoryBase_),
                                            static_cast<std::size_t>(to - start), start - scratchFrom_, written);
  endIfSignalled(error);
  if (error != IoError::kNone) throw RunFailure(writeMessage(error), scratchName_);
}

void LogWindow::compactScratch(std::uint64_t from) {
  // Front to back: each piece goes below where it was read from.
  if (!copy_) copy_.reset(new char[kCopyChunk]);
  for (std::uint64_t at = from; at < memoryBase_;) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, memoryBase_ - at));
    const IoError read = fileSystem_.readAt(scratch_.descriptor, copy_.get(), count, at - scratchFrom_);
    endIfSignalled(read);
    if (read != IoError::kNone) throw RunFailure(kDeviceIoError, scratchName_);
    std::size_t written = 0;
    const IoError error = fileSystem_.writeAt(scratch_, copy_.get(), count, at - from, written);
    endIfSignalled(error);
    if (error != IoError::kNone) throw RunFailure(writeMessage(error), scratchName_);
    at += count;
  }
  scratchFrom_ = from;
}

bool LogWindow::readOn(LogBytes& bytes) {
  if (descriptor_ < 0) return false;
  std::size_t got = 0;
  const IoError error = fileSystem_.read(descriptor_, memory_.get(), readSize_, got);
  // Not a failed read that ends the measure: the run ends as the signal does.
  endIfSignalled(error);
  if (error != IoError::kNone) return false;
  bytes = {memory_.get(), got, reach_};
  reach_ += got;
  memoryBase_ = lastRead_ = reach_;
  return true;
}

std::string_view LogWindow::readBelow(std::uint64_t offset, char* into, LogBytes& bytes) {
  const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(kBelowSize, memoryBase_ - offset));
  std::size_t got = 0;
  if (readsMayWait_) {
    if (offset < scratchFrom_) throw RunFailure(kDeviceIoError, scratchName_);
    const IoError error = fileSystem_.readAt(scratch_.descriptor, into, size, offset - scratchFrom_);
    endIfSignalled(error);
    if (error != IoError::kNone) throw RunFailure(kDeviceIoError, scratchName_);
    got = size;
  } else if (const IoError error = fileSystem_.readUpTo(descriptor_, into, size, offset, got);
             error != IoError::kNone) {
    endIfSignalled(error);
    return kDeviceIoError;
  } else if (got == 0) {
    // The bytes were read once: the log was cut short since.
    return kInputPastEndOfFile;
  }
  std::memset(into + got, 0, 64);
  bytes = {into, got, offset};
  return {};
}

}  // namespace kavelor
