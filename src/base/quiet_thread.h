// A thread of the run's own that takes no signal but the wake signal:
// every other signal goes to the thread that reads the log, which alone
// acts on them. A quiet thread only writes; the thread that waits for it
// wakes it from a write that waits for its reader once a termination
// signal has come, and the write is then given up (writablePiece).
#pragma once

#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "base/termination.h"

namespace kavelor {

// Starts `thread` on `body` with every signal but kWakeSignal blocked in
// it; false when no thread can be had, and the caller then does the work
// itself.
template <class Body>
bool startQuietThread(std::thread& thread, Body&& body) {
  sigset_t all, previous;
  sigfillset(&all);
  sigdelset(&all, kWakeSignal);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  bool started = true;
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

// Waits on `idle`, under `lock`, until `done()` holds, for the quiet
// thread `thread`, which may be in a write that waits for its reader.
// Once a termination signal has come, the thread is woken every little
// while: a wake can come just before the write begins and be lost.
template <class Done>
void waitForQuietThread(std::thread& thread, std::unique_lock<std::mutex>& lock, std::condition_variable& idle,
                        Done done) {
  while (!done()) {
    if (terminationSignal() != 0 && thread.joinable()) pthread_kill(thread.native_handle(), kWakeSignal);
    idle.wait_for(lock, std::chrono::milliseconds(20));
  }
}

}  // namespace kavelor
