// The file system seam: every file the run touches is reached through it.
// It answers with a small IoError code and never throws, so tests can put a
// failing file system in its place.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kavelor {

enum class IoError {
  kNone,
  kNotFound,      // no file of that name
  kPathNotFound,  // a directory on the path does not exist
  kBadName,       // the name's form is rejected
  kLocked,        // another program holds a lock on it
  kAccess,        // any other refusal of access
  kNoRoom,        // the directory has no room for a new entry
  kNoSpace,       // the disk is full
  kDevice,        // a device failed
  kInterrupted,   // a termination signal arrived while waiting, or a write was given up after one
};

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// What an export file is once it is open for appending.
struct AppendTarget {
  int descriptor = -1;
  bool isDevice = false;  // a device standing in for a file: written in sequence
  std::uint64_t size = 0;
  FileIdentity identity;
  // Bytes that writes stored in it during the run, counted by whichever
  // thread made the writes.
  std::uint64_t written = 0;
  // The name it is kept under, which a failed write to it names; set by
  // whoever keeps it, and valid as long as it is kept.
  std::string_view name;
  // A write to this file (not a device) was given up after a termination
  // signal: the later ones are too, so that none lands past bytes that
  // never reached it and leaves a hole. Set by whichever thread made it.
  bool givenUp = false;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens a file for sequential reading and takes a shared lock on it.
  virtual IoError openForReading(const std::string& name, int& descriptor, FileIdentity& identity) = 0;
  // Opens standard input for reading as openForReading opens a named file:
  // a descriptor of its own, from a regular file's start.
  virtual IoError openStandardInput(int& descriptor, FileIdentity& identity) {
    return openForReading("/dev/stdin", descriptor, identity);
  }
  // Reads up to `size` bytes; `got` is 0 at the physical end.
  virtual IoError read(int descriptor, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Whether a read may wait for another program: a pipe or a terminal,
  // not a regular file.
  virtual bool readsMayWait(int descriptor) = 0;
  // Whether a read now would wait: no byte (nor the end) is ready yet.
  // True when that cannot be told, as for a read that may always wait.
  virtual bool readWouldWait(int descriptor) {
    (void)descriptor;
    return true;
  }
  // Finds what a name stands for, following links; false when there is nothing.
  virtual bool identityOf(const std::string& name, FileIdentity& identity) = 0;
  // Opens an existing file for reading and writing, or creates it, and takes
  // an exclusive lock on it without waiting.
  virtual IoError openForAppending(const std::string& name, AppendTarget& target) = 0;
  // Looks whether an existing file can still be opened for reading and
  // writing under its name, and what it is, without keeping it open.
  virtual IoError probeForAppending(const std::string& name, FileIdentity& identity) = 0;
  // Reads exactly `size` bytes at `offset`. kInterrupted: after a
  // termination signal, the read answered nothing but EINTR for the grace.
  virtual IoError readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) = 0;
  // Reads up to `size` bytes at `offset`; `got` is 0 at the physical end.
  // kInterrupted as for readAt.
  virtual IoError readUpTo(int descriptor, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) = 0;
  // Writes bytes at `offset` (in sequence for a device). `written` tells how
  // many reached the file, also when the write fails part of the way.
  // kInterrupted: after a termination signal, a device took nothing within
  // the grace, or the write (to a file too) answered nothing but EINTR
  // for it; the rest was given up.
  virtual IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                          std::size_t& written) = 0;
  // Opens an unnamed scratch file for reading and writing, in $TMPDIR or
  // /tmp; it vanishes when closed. `folder` tells where it is, or, when
  // none could be made, the folders tried. kInterrupted: a termination
  // signal cut the open short, and no other folder was tried.
  virtual IoError openScratch(AppendTarget& target, std::string& folder) = 0;
  // Closes the descriptor, which is given up whatever the answer. A network
  // file system may tell only now that bytes written before did not reach
  // the file: kNoSpace for a full disk or quota, kDevice for any other
  // error. An interrupted close has closed the descriptor all the same.
  virtual IoError close(int descriptor) = 0;
};

// What a failed close() of a file's descriptor answers for `error` (an errno).
IoError closeError(int error);

// Opens each of the standard descriptors 0, 1 and 2 that is closed on
// /dev/null, so that no file the run opens later takes its number: a log
// on descriptor 0 or an export file on 1 or 2 would otherwise get the
// keyboard's reads, the transcript or the report. Called first of all.
void openClosedStandardDescriptors();

// The system calls under PosixFileSystem's opens, reads and writes, under
// the cookbook's opens, folders made, reads and writes, and under the
// writes of the run's standard streams. A test may stand in for them, to
// make them answer as a network or FUSE file system may (EINTR again and
// again).
struct SystemCalls {
  int (*open)(const char* name, int flags, mode_t mode);
  int (*makeTemporary)(char* pattern);  // mkstemp
  ssize_t (*read)(int descriptor, void* buffer, std::size_t size);
  ssize_t (*pread)(int descriptor, void* buffer, std::size_t size, off_t offset);
  ssize_t (*pwrite)(int descriptor, const void* data, std::size_t size, off_t offset);
  ssize_t (*write)(int descriptor, const void* data, std::size_t size);
  int (*openAt)(int folder, const char* name, int flags, mode_t mode);  // openat
  int (*makeFolderAt)(int folder, const char* name, mode_t mode);       // mkdirat
};

// The machine's own calls.
const SystemCalls& machineCalls();

// The file system of the machine, through POSIX calls. An open or read
// that a termination signal interrupts answers kInterrupted; so does a
// positioned read or a write that answers nothing but EINTR for the grace
// after one (InterruptedRetry).
class PosixFileSystem : public FileSystem {
 public:
  PosixFileSystem() : calls_(machineCalls()) {}
  explicit PosixFileSystem(const SystemCalls& calls) : calls_(calls) {}

  IoError openForReading(const std::string& name, int& descriptor, FileIdentity& identity) override;
  IoError openStandardInput(int& descriptor, FileIdentity& identity) override;
  IoError read(int descriptor, char* buffer, std::size_t size, std::size_t& got) override;
  bool readsMayWait(int descriptor) override;
  bool readWouldWait(int descriptor) override;
  bool identityOf(const std::string& name, FileIdentity& identity) override;
  IoError openForAppending(const std::string& name, AppendTarget& target) override;
  IoError probeForAppending(const std::string& name, FileIdentity& identity) override;
  IoError readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) override;
  IoError readUpTo(int descriptor, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override;
  IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                  std::size_t& written) override;
  IoError openScratch(AppendTarget& target, std::string& folder) override;
  IoError close(int descriptor) override;

 private:
  // Opens `name`, again when a signal other than a termination signal cuts
  // the open short; after a termination signal, the cut open fails with
  // EINTR.
  int openUnlessSignalled(const std::string& name, int flags, mode_t mode = 0);

  const SystemCalls calls_;
};

}  // namespace kavelor
