#include "base/termination.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

namespace kavelor {

namespace {

// Lock-free, so that the handler may set them and any thread read them.
std::atomic<int> gSignal{0};
std::atomic<std::int64_t> gSignalAt{0};  // when it came, in milliseconds of CLOCK_MONOTONIC
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<std::int64_t>::is_always_lock_free);

// A piece that a pipe with room for any byte takes whole (less than its
// atomic write, PIPE_BUF), and a terminal mostly: one with less room takes
// what it can and waits for the rest until the next wake cuts it short.
constexpr std::size_t kPieceAfterSignal = 512;
// How often the wake signal comes once a termination signal has.
constexpr long kWakeMicroseconds = 20 * 1000;

std::int64_t nowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

extern "C" void onWake(int) {}

}  // namespace

void noteTerminationSignal(int number) {
  if (gSignal.load(std::memory_order_relaxed) != 0) return;
  const int interruptedErrno = errno;
  gSignalAt.store(nowMilliseconds(), std::memory_order_relaxed);
  gSignal.store(number, std::memory_order_release);
  // From now on the wake signal cuts every wait of the process short every
  // little while, so that a write that waits although it began after the
  // signal ends too. (setitimer is a plain system call, safe here.)
  struct itimerval every {};
  every.it_interval.tv_usec = kWakeMicroseconds;
  every.it_value.tv_usec = kWakeMicroseconds;
  ::setitimer(ITIMER_REAL, &every, nullptr);
  errno = interruptedErrno;
}

int terminationSignal() { return gSignal.load(std::memory_order_acquire); }

std::size_t writablePiece(int descriptor, std::size_t size) {
  if (terminationSignal() == 0) return size;
  struct stat info;
  if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) return size;
  const std::int64_t end = gSignalAt.load(std::memory_order_relaxed) + kSignalGraceMilliseconds;
  struct pollfd out = {descriptor, POLLOUT, 0};
  // Any answer but none within the grace lets the write go on: an error
  // or a reader that is gone is then the write's to tell.
  for (;;) {
    const std::int64_t left = std::max<std::int64_t>(0, end - nowMilliseconds());
    const int ready = ::poll(&out, 1, static_cast<int>(left));
    if (ready == 0) return 0;
    if (ready > 0 || errno != EINTR) return std::min(size, kPieceAfterSignal);
  }
}

bool InterruptedRetry::again() const {
  if (terminationSignal() == 0) return true;
  const std::int64_t from = std::max(gSignalAt.load(std::memory_order_relaxed), movedAt_);
  return nowMilliseconds() < from + kSignalGraceMilliseconds;
}

void InterruptedRetry::moved() {
  // Before the signal the clock is not needed: every EINTR is made again.
  if (terminationSignal() != 0) movedAt_ = nowMilliseconds();
}

void installWakeSignal() {
  struct sigaction action {};
  action.sa_handler = onWake;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a write that waits returns
  sigaction(kWakeSignal, &action, nullptr);
}

}  // namespace kavelor
