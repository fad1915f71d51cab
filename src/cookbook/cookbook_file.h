// A file that the cookbook writes, its bytes gathered into large writes,
// and the failures of a write in the cookbook's folder.
#pragma once

#include <string>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

// A file being written through `calls`; closed by close() or, after a
// failure, by the destructor.
class CookbookFile {
 public:
  CookbookFile(int descriptor, std::string name, const SystemCalls& calls = machineCalls())
      : descriptor_(descriptor), name_(std::move(name)), calls_(calls) {}
  CookbookFile(CookbookFile&& other) noexcept;
  CookbookFile(const CookbookFile&) = delete;
  CookbookFile& operator=(const CookbookFile&) = delete;
  ~CookbookFile();

  std::string& buffer() { return buffer_; }  // bytes appended here go out at flush()
  void flushIfFull();
  void flush();
  // Flushes; throws CookbookFailure when a write or the close fails, and
  // RunInterrupted as writeAll does.
  void close();

 private:
  int descriptor_;
  std::string name_;
  const SystemCalls calls_;
  std::string buffer_;
};

// Writes all of `bytes` through `calls`; throws CookbookFailure naming
// `name` when a write fails or stores nothing. A write cut short by EINTR
// is made again, but after a termination signal only within the grace
// (InterruptedRetry): past it, RunInterrupted ends the job as the signal
// does.
void writeAll(int descriptor, std::string_view bytes, const std::string& name,
              const SystemCalls& calls = machineCalls());
// Reads up to `size` bytes through `calls`, as a read cut short by EINTR
// is made again: the count read, or -1 with errno when the read fails.
// Throws RunInterrupted as writeAll does.
ssize_t readSome(int descriptor, char* buffer, std::size_t size, const SystemCalls& calls = machineCalls());
// Opens `name` in the folder open at `folder` (AT_FDCWD: the current one)
// through `calls`: the descriptor, or -1 with errno. An open cut short by
// EINTR is made again until a termination signal comes; after one it ends
// the job as the signal does (RunInterrupted), as an open moves no bytes
// that would earn it the grace.
int openIn(int folder, const std::string& name, int flags, mode_t mode, const SystemCalls& calls);
// Makes the folder `name` in the folder open at `folder` through `calls`,
// cut short as openIn is: 0, or -1 with errno.
int makeFolderIn(int folder, const std::string& name, const SystemCalls& calls);
// Throws the CookbookFailure of a failed write or create (errno `error`).
[[noreturn]] void failWrite(const std::string& name, int error);

}  // namespace kavelor
