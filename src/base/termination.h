// What every thread of the run shares of a termination signal (SIGINT,
// SIGTERM, SIGHUP): whether one has come, and how a write that waits for
// its reader is given up after it, so that the signal ends the run at once
// whatever reader holds standard output, standard error or an export
// device and takes nothing.
#pragma once

#include <signal.h>

#include <cstddef>
#include <cstdint>

namespace kavelor {

// How long after a termination signal a write to a pipe, a terminal or a
// device may still wait for its reader to take bytes. Past it, a write
// goes on only while its descriptor takes bytes at once.
inline constexpr int kSignalGraceMilliseconds = 500;

// Notes that termination signal `number` has come; the first one counts.
// Async-signal-safe: the handler calls it.
void noteTerminationSignal(int number);
// The number of the termination signal that has come, or 0; any thread may ask.
int terminationSignal();

// How many of `size` bytes (more than 0) to hand to the next write to
// `descriptor`. All of them until a termination signal comes (the write
// may then wait as long as its reader takes), and always for a regular
// file. After a signal, to a pipe, a terminal or a device: a piece that a
// descriptor which takes bytes at all takes without waiting, once it
// takes them, or 0 when it takes none within the grace: the caller then
// gives the write up.
std::size_t writablePiece(int descriptor, std::size_t size);

// The retries of one call that a signal cuts short with EINTR, having
// moved no byte, as a network or FUSE file system's read or write may be
// again and again. Until a termination signal comes the call is always
// made again. After one, only within the grace, counted from the signal
// or from the last bytes the call moved, whichever is later: a call that
// answers nothing but EINTR then ends as promptly as a write that waits
// for its reader, and one that goes on storing bytes is never given up.
class InterruptedRetry {
 public:
  // After an EINTR: whether to make the call again.
  bool again() const;
  // After a piece of the call moved bytes.
  void moved();

 private:
  std::int64_t movedAt_ = 0;  // in milliseconds of CLOCK_MONOTONIC; 0: before the signal
};

// The signal that wakes a thread of the run from a write that waits for
// its reader, so that the write looks at the termination signal: SIGALRM,
// which nothing sends the run unasked. Once a termination signal has come,
// a timer sends it to the process every 20 ms, and a wait for a writer
// thread sends it to that thread.
inline constexpr int kWakeSignal = SIGALRM;
// Gives kWakeSignal a handler that does nothing, so that it cuts a waiting
// call short (it does not restart it). Called once, before any other
// thread starts.
void installWakeSignal();

}  // namespace kavelor
