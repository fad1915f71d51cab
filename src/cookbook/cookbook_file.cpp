/*
 * Wraps the system calls by which the cookbook reads, writes, opens and makes folders, and turns
 * failed writes into CookbookFailure. CookbookFile gathers bytes in a string and sends them
 * through writeAll, so its bytes reach the descriptor only at a flush. Interrupted calls are made
 * again here, with a grace after a signal for reads and writes but none for opens and new folders.
 */
#include "cookbook/cookbook_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/termination.h"
#include "cookbook/cookbook_failure.h"
#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

namespace {

// A threshold, not a maximum: the buffer is tested only when flushIfFull is called, and then goes
// out whole.
constexpr std::size_t kFlushSize = 1 << 18;

std::string_view writeMessageOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kDiskFull;
    case EIO: return kDeviceIoError;
    default: return kPathFileAccessError;
  }
}

}  // namespace

[[noreturn]] void failWrite(const std::string& name, int error) {
  // For a full disk or a device error the cause stands alone; for other errors it also names the
  // file.
  throw CookbookFailure{name, std::string(writeMessageOf(error)),
                        error == ENOSPC || error == EDQUOT || error == EFBIG || error == EIO
                            ? causeOf(error)
                            : "cannot write " + name + " (" + causeOf(error) + ")"};
}

void writeAll(int descriptor, std::string_view bytes, const std::string& name, const SystemCalls& calls) {
  InterruptedRetry retry;
  while (!bytes.empty()) {
    ssize_t count = calls.write(descriptor, bytes.data(), bytes.size());
    if (count < 0 && errno == EINTR) {
      if (retry.again()) continue;
      throw RunInterrupted{pendingSignal()};
    }
    // A write that stores nothing counts as a full disk; otherwise the loop would go on with the
    // same bytes forever.
    if (count <= 0) failWrite(name, count < 0 ? errno : ENOSPC);
    bytes.remove_prefix(static_cast<std::size_t>(count));
    retry.moved();
  }
}

ssize_t readSome(int descriptor, char* buffer, std::size_t size, const SystemCalls& calls) {
  for (InterruptedRetry retry;;) {
    const ssize_t count = calls.read(descriptor, buffer, size);
    if (count >= 0 || errno != EINTR) return count;
    if (!retry.again()) throw RunInterrupted{pendingSignal()};
  }
}

namespace {

// Makes `call` again while it answers EINTR before a termination signal.
template <typename Call>
int unlessSignalled(Call call) {
  for (;;) {
    const int answer = call();
    if (answer >= 0 || errno != EINTR) return answer;
    // The signal is read once, so the one tested is the one thrown.
    if (const int signal = pendingSignal(); signal != 0) throw RunInterrupted{signal};
  }
}

}  // namespace

int openIn(int folder, const std::string& name, int flags, mode_t mode, const SystemCalls& calls) {
  return unlessSignalled([&] { return calls.openAt(folder, name.c_str(), flags, mode); });
}

int makeFolderIn(int folder, const std::string& name, const SystemCalls& calls) {
  // A folder that exists already gives -1 with EEXIST, and the caller decides whether that
  // matters.
  return unlessSignalled([&] { return calls.makeFolderAt(folder, name.c_str(), 0777); });
}

std::string causeOf(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT: return "no space left on the device";
    case EIO: return "an I/O error on the device";
    case EFBIG: return "the file grew too large";
    case EACCES:
    case EPERM: return "permission denied";
    // O_NOFOLLOW makes an open fail with ELOOP when the name is a link.
    case ELOOP: return "a symbolic link";
    default: {
      std::string text = std::strerror(error);
      // The text follows a colon or stands in brackets, so it starts in lower case. The cast is
      // needed because tolower is undefined for negative values other than EOF.
      if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
      return text;
    }
  }
}

CookbookFile::CookbookFile(CookbookFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)),
      name_(std::move(other.name_)),
      calls_(other.calls_),
      buffer_(std::move(other.buffer_)) {}

CookbookFile::~CookbookFile() {
  // Closes without flushing: bytes still in the buffer are dropped, and a failed close goes
  // unreported.
  if (descriptor_ >= 0) ::close(descriptor_);
}

void CookbookFile::flushIfFull() {
  if (buffer_.size() >= kFlushSize) flush();
}

void CookbookFile::flush() {
  writeAll(descriptor_, buffer_, name_, calls_);
  buffer_.clear();
}

void CookbookFile::close() {
  flush();
  // Given up before the close, so that the destructor does not close the number again when
  // failWrite throws. If the flush above throws, the descriptor is still held and the destructor
  // closes it.
  const int descriptor = std::exchange(descriptor_, -1);
  // EINTR is let pass without a second close, since Linux has freed the descriptor by then and its
  // number may be in use again.
  if (::close(descriptor) != 0 && errno != EINTR) failWrite(name_, errno);
}

}  // namespace kavelor
