// A file system for the tests that forwards every call to the real one and
// can be told to fail or shorten the n-th call of a kind, to limit the disk
// to a number of bytes, or to hand out reads in small or scheduled chunks.
// It is safe to use from two threads at once, as the export files' writer
// does.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "io/file_system.h"

namespace kavelor::testing {

class FaultyFileSystem : public FileSystem {
 public:
  // The kinds of call. Writes and reads of the scratch file are kinds of
  // their own, apart from those of the export files.
  enum class Call {
    kOpenForReading,
    kRead,
    kOpenForAppending,
    kProbe,
    kWrite,
    kOpenScratch,
    kScratchWrite,
    kScratchRead,
    kReadUpTo,  // a read at an offset that may end short (the look below a trigger)
    kClose,     // the close of an export file's descriptor
    kCount
  };

  // The n-th call of the kind, counted from 1, answers `error`. A write
  // stores its first `stored` bytes first; a read hands them out.
  void failCall(Call call, int n, IoError error, std::size_t stored = 0) {
    std::lock_guard lock(mutex_);
    faults_.push_back({call, n, n, error, stored});
  }
  // The same for the n-th call and every one after it.
  void failFrom(Call call, int n, IoError error, std::size_t stored = 0) {
    std::lock_guard lock(mutex_);
    faults_.push_back({call, n, std::numeric_limits<int>::max(), error, stored});
  }
  // The n-th close of an export file's descriptor closes it and then fails
  // with the errno `error`, as a network file system's close may.
  void failClose(int n, int error) {
    std::lock_guard lock(mutex_);
    faults_.push_back({Call::kClose, n, n, IoError::kNone, 0, error});
  }
  // Every write together stores at most `bytes`; a write past them stores
  // what fits and answers kNoSpace, as a full disk does.
  void limitDisk(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    room_ = bytes;
  }
  // A read hands out at most `bytes`.
  void chunkReads(std::size_t bytes) {
    std::lock_guard lock(mutex_);
    chunk_ = bytes;
  }
  // Each read hands out at most as many bytes as `nextSize` picks for it,
  // and at least one.
  void scheduleReads(std::function<std::size_t()> nextSize) {
    std::lock_guard lock(mutex_);
    nextSize_ = std::move(nextSize);
  }
  // Every file counts as one whose reads may wait, as a pipe's do.
  void readsWait() {
    std::lock_guard lock(mutex_);
    readsWait_ = true;
  }

  int calls(Call call) const {
    std::lock_guard lock(mutex_);
    return counts_[static_cast<std::size_t>(call)];
  }
  // The bytes that each write stored, in order.
  std::vector<std::size_t> stored() const {
    std::lock_guard lock(mutex_);
    return stored_;
  }
  // The furthest byte written to the scratch file, from its start.
  std::uint64_t scratchSize() const {
    std::lock_guard lock(mutex_);
    return scratchSize_;
  }

  IoError openForReading(const std::string& name, int& descriptor, FileIdentity& identity) override {
    if (auto fault = next(Call::kOpenForReading)) return fault->error;
    return real_.openForReading(name, descriptor, identity);
  }
  IoError read(int descriptor, char* buffer, std::size_t size, std::size_t& got) override {
    std::size_t limit = size;
    if (auto fault = next(Call::kRead)) {
      got = 0;
      if (fault->stored > 0) real_.read(descriptor, buffer, std::min(size, fault->stored), got);
      return fault->error;
    }
    {
      std::lock_guard lock(mutex_);
      if (chunk_ > 0) limit = std::min(limit, chunk_);
      if (nextSize_) limit = std::min(limit, std::max<std::size_t>(1, nextSize_()));
    }
    return real_.read(descriptor, buffer, limit, got);
  }
  bool readsMayWait(int descriptor) override {
    {
      std::lock_guard lock(mutex_);
      if (readsWait_) return true;
    }
    return real_.readsMayWait(descriptor);
  }
  bool identityOf(const std::string& name, FileIdentity& identity) override { return real_.identityOf(name, identity); }
  IoError openForAppending(const std::string& name, AppendTarget& target) override {
    if (auto fault = next(Call::kOpenForAppending)) return fault->error;
    const IoError error = real_.openForAppending(name, target);
    std::lock_guard lock(mutex_);
    if (error == IoError::kNone) exportFiles_.push_back(target.descriptor);
    return error;
  }
  IoError probeForAppending(const std::string& name, FileIdentity& identity) override {
    if (auto fault = next(Call::kProbe)) return fault->error;
    return real_.probeForAppending(name, identity);
  }
  IoError readUpTo(int descriptor, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    if (auto fault = next(Call::kReadUpTo)) {
      got = 0;
      return fault->error;
    }
    return real_.readUpTo(descriptor, buffer, size, offset, got);
  }
  IoError readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) override {
    if (isScratch(descriptor))
      if (auto fault = next(Call::kScratchRead)) return fault->error;
    return real_.readAt(descriptor, buffer, size, offset);
  }
  IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                  std::size_t& written) override {
    std::optional<Fault> fault = next(isScratch(target.descriptor) ? Call::kScratchWrite : Call::kWrite);
    std::size_t limit = fault ? std::min(size, fault->stored) : size;
    std::size_t room;
    {
      std::lock_guard lock(mutex_);
      room = room_;
    }
    const bool full = limit > room;
    limit = std::min(limit, room);
    IoError error = real_.writeAt(target, data, limit, offset, written);
    std::lock_guard lock(mutex_);
    if (room_ != kNoLimit) room_ -= written;
    stored_.push_back(written);
    if (target.descriptor == scratch_) scratchSize_ = std::max(scratchSize_, offset + written);
    if (error != IoError::kNone) return error;
    if (fault) return fault->error;
    return full ? IoError::kNoSpace : IoError::kNone;
  }
  IoError openScratch(AppendTarget& target, std::string& folder) override {
    if (auto fault = next(Call::kOpenScratch)) {
      folder = "the folders tried";
      return fault->error;
    }
    IoError error = real_.openScratch(target, folder);
    std::lock_guard lock(mutex_);
    if (error == IoError::kNone) scratch_ = target.descriptor;
    return error;
  }
  IoError close(int descriptor) override {
    bool exportFile;
    {
      std::lock_guard lock(mutex_);
      auto kept = std::find(exportFiles_.begin(), exportFiles_.end(), descriptor);
      exportFile = kept != exportFiles_.end();
      if (exportFile) exportFiles_.erase(kept);
    }
    const std::optional<Fault> fault = exportFile ? next(Call::kClose) : std::nullopt;
    const IoError error = real_.close(descriptor);
    return fault ? closeError(fault->code) : error;
  }

 private:
  static constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
  struct Fault {
    Call call;
    int first;
    int last;
    IoError error;
    std::size_t stored;
    int code = 0;  // the errno of a failed close
  };

  bool isScratch(int descriptor) const {
    std::lock_guard lock(mutex_);
    return descriptor >= 0 && descriptor == scratch_;
  }

  // Counts the call; the fault that it meets, if any.
  std::optional<Fault> next(Call call) {
    std::lock_guard lock(mutex_);
    const int n = ++counts_[static_cast<std::size_t>(call)];
    for (const Fault& fault : faults_)
      if (fault.call == call && n >= fault.first && n <= fault.last) return fault;
    return std::nullopt;
  }

  PosixFileSystem real_;
  mutable std::mutex mutex_;
  std::vector<Fault> faults_;
  std::array<int, static_cast<std::size_t>(Call::kCount)> counts_{};
  std::vector<std::size_t> stored_;
  std::size_t room_ = kNoLimit;
  std::size_t chunk_ = 0;
  std::function<std::size_t()> nextSize_;
  bool readsWait_ = false;
  int scratch_ = -1;
  std::uint64_t scratchSize_ = 0;
  std::vector<int> exportFiles_;  // the export files' open descriptors
};

}  // namespace kavelor::testing
