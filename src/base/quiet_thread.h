// A thread of the run's own that takes no signal: every signal goes to the
// thread that reads the log, which alone acts on them.
#pragma once

#include <signal.h>

#include <system_error>
#include <thread>
#include <utility>

namespace kavelor {

// Starts `thread` on `body` with every signal blocked in it; false when no
// thread can be had, and the caller then does the work itself.
template <class Body>
bool startQuietThread(std::thread& thread, Body&& body) {
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  bool started = true;
  try {
    thread = std::thread(std::forward<Body>(body));
  } catch (const std::system_error&) {
    started = false;
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return started;
}

}  // namespace kavelor
