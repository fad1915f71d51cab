// The export files that a run has opened, kept open between records: each
// one's descriptor and exclusive lock, its size and its last 128 bytes, so
// that the next open of the same file needs no system call and finds its
// append position without reading, while the lock keeps other runs out.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/append_position.h"
#include "io/file_system.h"
#include "io/run_failure.h"

namespace kavelor {

struct KeptFile {
  std::string name;  // the name it was first opened under
  AppendTarget target;
  std::array<char, kTailSize> tail{};
  std::size_t tailLength = 0;
  // Whether the tail holds a 1Ah. Nothing the run writes holds one (the
  // reader stops at it, and no fixed text has it), so once the tail is free
  // of it every later open writes at the end, and only the size needs
  // keeping.
  bool markInTail = false;

  // Where the next open for appending writes.
  std::uint64_t appendPosition() const {
    if (!markInTail) return target.size;
    return kavelor::appendPosition(target.size, std::string_view(tail.data(), tailLength));
  }
  // Keeps the size and the last 128 bytes true once `size` bytes are
  // written at `at`, which is never past the end. Bytes that are still on
  // their way out count as written.
  void absorb(std::uint64_t at, const char* data, std::size_t size) {
    if (markInTail || target.isDevice) {
      absorbIntoTail(at, data, size);
      return;
    }
    if (at + size > target.size) target.size = at + size;
  }

 private:
  void absorbIntoTail(std::uint64_t at, const char* data, std::size_t size);
};

class KeptFiles {
 public:
  // What the run has done to one export file, for its report.
  struct Counts {
    std::string name;
    std::uint64_t sizeBefore = 0;         // the file's size at the run's first open of it
    std::uint64_t bytesWritten = 0;       // bytes that reached the file during the run
    std::vector<std::string> otherNames;  // other names that stood for the same file
  };

  explicit KeptFiles(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~KeptFiles() { (void)releaseAll(); }
  KeptFiles(const KeptFiles&) = delete;
  KeptFiles& operator=(const KeptFiles&) = delete;

  // The input log's identity: an open of the same file is "File already open".
  void setInputIdentity(const FileIdentity& identity) {
    input_ = identity;
    hasInput_ = true;
  }

  // The file under `name`, kept from an earlier open or opened now. A name
  // that stands for a file already kept under another name (the same
  // device and inode) gets that file.
  // `beforeOpening` runs before anything that may change the file system:
  // an open, which may make a file, or giving up a file kept before.
  // Throws RunFailure with the message for a refusal, or for the failed
  // close of a file given up.
  KeptFile& open(std::string_view name, const std::function<void()>& beforeOpening);
  // After a read of the log: the next open of a name looks again whether
  // the name still stands for the file kept under it and whether that may
  // still be written, as an open of its own would. After a read that may
  // have waited (for a pipe or a terminal) every name but `except` does;
  // after one that did not, a single name, each in turn, so that a change
  // made meanwhile is still met within a few reads, at one look per read.
  void lookAgain(const KeptFile* except, bool everyName);
  // Closes every descriptor, giving up the locks, and answers the failure
  // of the first close that fails, if any. Nothing may still be on its way
  // to one of the files.
  std::optional<RunFailure> releaseAll();
  // Every file opened during the run, in the order of their first opens.
  // Nothing may be on its way to a file still kept.
  std::vector<Counts> counts() const;

 private:
  struct Name {
    std::string name;
    KeptFile* file;
    bool lookAgain = false;
  };

  KeptFile& openNew(std::string_view name, const std::function<void()>& beforeOpening);
  void forget(std::size_t nameAt);
  // Closes the file's descriptor: the failure, when the close tells that
  // bytes written before did not reach the file.
  std::optional<RunFailure> close(const KeptFile& file);
  // Counts a file's bytes in counts_ before the file is given up.
  void keepCount(const KeptFile& file);

  FileSystem& fileSystem_;
  FileIdentity input_;
  bool hasInput_ = false;
  std::vector<std::unique_ptr<KeptFile>> files_;
  std::vector<Name> names_;
  std::size_t turn_ = 0;  // the name that looks again after the next read
  // Files given up during the run, and the first size of every name.
  std::vector<Counts> counts_;
};

}  // namespace kavelor
