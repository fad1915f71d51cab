// A termination signal taken just before a read of a pipe that no more
// bytes will come through: the read must end with the signal, not wait for
// bytes that never come. Each case runs in a child process, whose pending
// signal stays its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "io/file_system.h"
#include "io/signals.h"

namespace kavelor {
namespace {

TEST(ReadSignalTest, ASignalTakenBeforeAReadOfAnIdlePipeEndsTheRead) {
  const pid_t child = ::fork();
  if (child == 0) {
    int ends[2];
    if (::pipe(ends) != 0) std::_Exit(10);
    installSignalHandlers();
    ::raise(SIGTERM);  // taken now, before the read begins
    // Bytes come only after three seconds: a read that missed the signal
    // hands them out.
    std::thread late([&ends] {
      std::this_thread::sleep_for(std::chrono::seconds(3));
      (void)::write(ends[1], "x", 1);
    });
    late.detach();
    PosixFileSystem fileSystem;
    char byte;
    std::size_t got = 0;
    const IoError error = fileSystem.read(ends[0], &byte, 1, got);
    std::_Exit(error == IoError::kInterrupted ? 0 : got == 1 ? 1 : 2);
  }
  int waited = 0;
  ASSERT_EQ(child, ::waitpid(child, &waited, 0));
  ASSERT_TRUE(WIFEXITED(waited));
  EXPECT_EQ(0, WEXITSTATUS(waited)) << "1: the read waited for the late byte; 2: it failed";
}

}  // namespace
}  // namespace kavelor
