// Runs a command and tells its peak resident memory:
//
//     peak_memory FILE COMMAND [ARGUMENT...]
//
// forks, runs the command in the child, waits for it and writes its exit
// status (128 plus the signal's number when a signal ended it) and its
// peak resident set in KiB, as "STATUS KIB", to FILE; then ends with that
// status. The tests run the built program through it wherever the program
// is not their own child (in a tmux pane), and everywhere else too, so
// that every figure is measured alike.
//
// A child's peak counts the memory of the process it was forked from until
// it runs the command, so the figure comes from a process as small as this
// one: a test's own process (Python, or a test binary) would set a floor
// of its own under the figure.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory FILE COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("peak_memory: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::perror("peak_memory: exec");
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  pid_t ended = 0;
  do {
    ended = ::wait4(child, &status, 0, &usage);
  } while (ended < 0 && errno == EINTR);
  if (ended < 0) {
    std::perror("peak_memory: wait4");
    return 2;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  std::FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr || std::fprintf(out, "%d %ld\n", code, usage.ru_maxrss) < 0 || std::fclose(out) != 0) {
    std::perror("peak_memory: the figure's file");
    return 2;
  }
  return code;
}
