#include "io/file_system.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "base/termination.h"
#include "io/signals.h"

namespace kavelor {

namespace {

// The directory part of a name, or "" when it has none.
std::string directoryOf(const std::string& name) {
  std::size_t slash = name.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A log that is a pipe gets a buffer of 1 MiB where the system allows it:
// with the default 64 KiB, a writer that is faster than the run wakes it
// for every 64 KiB, and each read brings no more. A refusal (a limit below
// that size, or a system without the call) leaves the buffer as it is.
void enlargePipe(int fd, const struct stat& info) {
#ifdef F_SETPIPE_SZ
  if (S_ISFIFO(info.st_mode)) (void)::fcntl(fd, F_SETPIPE_SZ, 1024 * 1024);
#else
  (void)fd;
  (void)info;
#endif
}

// How long a read that waits goes without looking at the signals.
constexpr int kSignalLookMilliseconds = 50;

// The answer for a name that could not be opened, from errno.
IoError openError(int error, const std::string& name) {
  switch (error) {
    case ENOENT: {
      std::string directory = directoryOf(name);
      if (!directory.empty() && !isDirectory(directory)) return IoError::kPathNotFound;
      return IoError::kNotFound;
    }
    case ENOTDIR: return IoError::kPathNotFound;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ: return IoError::kBadName;
    case EINTR: return IoError::kInterrupted;
    default: return IoError::kAccess;
  }
}

IoError lockError(int error) { return (error == EWOULDBLOCK || error == EAGAIN) ? IoError::kLocked : IoError::kAccess; }

// Takes an open descriptor as the log: not a folder, and with a shared
// lock where the file system knows locks (reading goes on without one
// elsewhere). On a refusal the descriptor is closed.
IoError takeAsLog(int fd, struct stat& info) {
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return IoError::kAccess;
  }
  if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
    int error = errno;
    if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL) {
      ::close(fd);
      return lockError(error);
    }
  }
  return IoError::kNone;
}

int openWithMode(const char* name, int flags, mode_t mode) { return ::open(name, flags, mode); }
int openAtWithMode(int folder, const char* name, int flags, mode_t mode) { return ::openat(folder, name, flags, mode); }

}  // namespace

const SystemCalls& machineCalls() {
  static const SystemCalls calls{openWithMode, ::mkstemp, ::read,         ::pread,
                                 ::pwrite,     ::write,   openAtWithMode, ::mkdirat};
  return calls;
}

int PosixFileSystem::openUnlessSignalled(const std::string& name, int flags, mode_t mode) {
  // A cut open fails after a termination signal with EINTR, which
  // openError answers kInterrupted.
  int fd;
  do {
    fd = calls_.open(name.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR && pendingSignal() == 0);
  return fd;
}

void openClosedStandardDescriptors() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: the one just found closed, as the lower ones
    // are open by now.
    int opened;
    do {
      opened = ::open("/dev/null", O_RDWR);
    } while (opened < 0 && errno == EINTR);
    // Without /dev/null the number stays free; nothing better can be done.
    if (opened >= 0 && opened != descriptor) ::close(opened);
  }
}

IoError PosixFileSystem::openForReading(const std::string& name, int& descriptor, FileIdentity& identity) {
  int fd = openUnlessSignalled(name, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return openError(errno, name);
  struct stat info;
  if (IoError refused = takeAsLog(fd, info); refused != IoError::kNone) return refused;
  if (S_ISREG(info.st_mode)) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  enlargePipe(fd, info);
  descriptor = fd;
  identity = {info.st_dev, info.st_ino};
  return IoError::kNone;
}

IoError PosixFileSystem::openStandardInput(int& descriptor, FileIdentity& identity) {
  // A copy of descriptor 0, so that closing the log leaves standard input
  // open; never one of the standard numbers.
  int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (fd < 0) return IoError::kAccess;
  struct stat info;
  if (IoError refused = takeAsLog(fd, info); refused != IoError::kNone) return refused;
  if (S_ISREG(info.st_mode)) {
    // A redirected file is read from its start, as under its own name: the
    // look below a trigger reads it where the lines stand.
    if (::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      return IoError::kAccess;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  enlargePipe(fd, info);
  descriptor = fd;
  identity = {info.st_dev, info.st_ino};
  return IoError::kNone;
}

IoError PosixFileSystem::read(int descriptor, char* buffer, std::size_t size, std::size_t& got) {
  for (;;) {
    // A read of a pipe or a terminal waits in poll, a short while at a
    // time, so that a signal taken just before it (while held writes went
    // out or the screen was shown) ends the run and is not lost in a read
    // that no more bytes will ever end. A file is ready at once.
    struct pollfd ready = {descriptor, POLLIN, 0};
    const int polled = ::poll(&ready, 1, kSignalLookMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) {
      if (pendingSignal() != 0) return IoError::kInterrupted;
      continue;
    }
    ssize_t count = calls_.read(descriptor, buffer, size);
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return IoError::kNone;
    }
    if (errno != EINTR) return IoError::kDevice;
    if (pendingSignal() != 0) return IoError::kInterrupted;
  }
}

bool PosixFileSystem::readsMayWait(int descriptor) {
  struct stat info;
  return ::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode);
}

bool PosixFileSystem::readWouldWait(int descriptor) {
  struct pollfd ready = {descriptor, POLLIN, 0};
  if (::poll(&ready, 1, 0) != 1) return true;
  return (ready.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) == 0;
}

bool PosixFileSystem::identityOf(const std::string& name, FileIdentity& identity) {
  struct stat info;
  if (::stat(name.c_str(), &info) != 0) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

IoError PosixFileSystem::openForAppending(const std::string& name, AppendTarget& target) {
  int fd = openUnlessSignalled(name, O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (fd < 0 && errno == ENOENT) {
    // Created as a shell's ">>" creates: through a link whose target is
    // missing, the target.
    fd = openUnlessSignalled(name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0 && (errno == ENOSPC || errno == EDQUOT || errno == EMLINK)) return IoError::kNoRoom;
  }
  if (fd < 0) {
    IoError error = openError(errno, name);
    // Under a name without a directory part, only "Path not found" and a
    // plain refusal can be met; a missing file has just been created.
    return error == IoError::kNotFound ? IoError::kPathNotFound : error;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0) {
    ::close(fd);
    return IoError::kDevice;
  }
  // A pipe or socket under an export file's name would block the run.
  if (!S_ISREG(info.st_mode) && !S_ISCHR(info.st_mode) && !S_ISBLK(info.st_mode)) {
    ::close(fd);
    return IoError::kAccess;
  }
  // The lock keeps a second run out of a file that this one appends to. A
  // device standing in for a file is written in sequence and shared by
  // every program on the machine: locking it would only shut out others.
  if (S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int error = errno;
    if (error != ENOLCK && error != EOPNOTSUPP && error != EINVAL) {
      ::close(fd);
      return lockError(error);
    }
  }
  target.descriptor = fd;
  target.isDevice = !S_ISREG(info.st_mode);
  target.size = target.isDevice ? 0 : static_cast<std::uint64_t>(info.st_size);
  target.identity = {info.st_dev, info.st_ino};
  return IoError::kNone;
}

IoError PosixFileSystem::probeForAppending(const std::string& name, FileIdentity& identity) {
  int fd = openUnlessSignalled(name, O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return errno == ENOENT ? IoError::kNotFound : openError(errno, name);
  struct stat info;
  bool known = ::fstat(fd, &info) == 0;
  ::close(fd);
  if (!known) return IoError::kDevice;
  identity = {info.st_dev, info.st_ino};
  return IoError::kNone;
}

IoError PosixFileSystem::readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) {
  std::size_t done = 0;
  InterruptedRetry retry;
  while (done < size) {
    ssize_t count = calls_.pread(descriptor, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (count < 0 && errno == EINTR) {
      if (retry.again()) continue;
      return IoError::kInterrupted;
    }
    if (count <= 0) return IoError::kDevice;
    done += static_cast<std::size_t>(count);
    retry.moved();
  }
  return IoError::kNone;
}

IoError PosixFileSystem::readUpTo(int descriptor, char* buffer, std::size_t size, std::uint64_t offset,
                                  std::size_t& got) {
  for (InterruptedRetry retry;;) {
    ssize_t count = calls_.pread(descriptor, buffer, size, static_cast<off_t>(offset));
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return IoError::kNone;
    }
    if (errno != EINTR) return IoError::kDevice;
    if (!retry.again()) return IoError::kInterrupted;
  }
}

IoError PosixFileSystem::writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                                 std::size_t& written) {
  written = 0;
  InterruptedRetry retry;
  while (written < size) {
    const std::size_t piece = writablePiece(target.descriptor, size - written);
    if (piece == 0) return IoError::kInterrupted;
    ssize_t count = target.isDevice
                        ? calls_.write(target.descriptor, data + written, piece)
                        : calls_.pwrite(target.descriptor, data + written, piece, static_cast<off_t>(offset + written));
    if (count < 0 && errno == EINTR) {
      // A file's write is given up only when it stores nothing for the
      // grace after a termination signal: a write cut short has stored
      // nothing, and one that stores goes on.
      if (retry.again()) continue;
      return IoError::kInterrupted;
    }
    if (count < 0) {
      bool full = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
      return (full && !target.isDevice) ? IoError::kNoSpace : IoError::kDevice;
    }
    if (count == 0) return target.isDevice ? IoError::kDevice : IoError::kNoSpace;
    written += static_cast<std::size_t>(count);
    retry.moved();
  }
  return IoError::kNone;
}

IoError PosixFileSystem::openScratch(AppendTarget& target, std::string& folder) {
  // $TMPDIR when it is usable, else /tmp, else the current directory.
  const char* variable = std::getenv("TMPDIR");
  const bool named = variable != nullptr && *variable != '\0' && std::string_view(variable) != "/tmp";
  std::string places[3] = {named ? variable : "/tmp", "/tmp", "."};
  auto told = [](const std::string& directory) { return directory == "." ? "the current folder" : directory; };
  for (const std::string& directory : places) {
    int fd = openUnlessSignalled(directory, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EINTR) {
      std::string pattern;
      do {
        pattern = directory + "/kavelor-XXXXXX";
        fd = calls_.makeTemporary(pattern.data());
      } while (fd < 0 && errno == EINTR && pendingSignal() == 0);
      if (fd >= 0) ::unlink(pattern.c_str());
    }
    if (fd < 0 && errno == EINTR) {
      // Cut short by a termination signal: the run ends as the signal
      // does, and the next folder is not tried.
      folder = told(directory);
      return IoError::kInterrupted;
    }
    if (fd >= 0) {
      target = AppendTarget{};
      target.descriptor = fd;
      folder = told(directory);
      return IoError::kNone;
    }
  }
  folder = (named ? places[0] + ", " : std::string()) + "/tmp or " + told(".");
  return IoError::kAccess;
}

IoError closeError(int error) {
  switch (error) {
    // Linux gives the descriptor up before it answers EINTR: a second
    // close could close a descriptor opened meanwhile.
    case EINTR: return IoError::kNone;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return IoError::kNoSpace;
    default: return IoError::kDevice;
  }
}

IoError PosixFileSystem::close(int descriptor) {
  if (descriptor < 0 || ::close(descriptor) == 0) return IoError::kNone;
  return closeError(errno);
}

}  // namespace kavelor
