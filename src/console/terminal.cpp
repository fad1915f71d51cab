#include "console/terminal.h"

#include <langinfo.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

namespace kavelor {

namespace {

volatile std::sig_atomic_t gResized = 0;

extern "C" void onWindowChange(int) { gResized = 1; }

}  // namespace

PosixTerminal::PosixTerminal()
    : screenIsTerminal_(::isatty(1) == 1), keyboardIsTerminal_(::isatty(0) == 1) {
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  utf8_ = codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
  if (screenIsTerminal_) {
    struct sigaction action {};
    action.sa_handler = onWindowChange;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
  }
}

bool PosixTerminal::size(int& rows, int& columns) {
  struct winsize window {};
  if (::ioctl(1, TIOCGWINSZ, &window) != 0 || window.ws_row == 0 || window.ws_col == 0) return false;
  rows = window.ws_row;
  columns = window.ws_col;
  return true;
}

bool PosixTerminal::write(const char* data, std::size_t size) {
  while (!gone_ && size > 0) {
    ssize_t count = ::write(1, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      gone_ = true;  // a closed pipe or terminal: only the screen stops
      break;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return !gone_;
}

bool PosixTerminal::readLine(std::string& line) {
  line.clear();
  for (;;) {
    char byte;
    ssize_t count = ::read(0, &byte, 1);
    // A termination signal interrupts the wait (the window-size signal
    // restarts it); the caller tells that apart from the end of input.
    if (count <= 0) return false;
    if (byte == '\n') break;
    line += byte;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void PosixTerminal::waitForKey() {
  struct termios saved;
  if (::tcgetattr(0, &saved) != 0) return;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(0, TCSANOW, &raw);
  ::tcflush(0, TCIFLUSH);
  char key;
  [[maybe_unused]] ssize_t ignored = ::read(0, &key, 1);
  ::tcsetattr(0, TCSANOW, &saved);
}

void PosixTerminal::sleepMilliseconds(int milliseconds) {
  struct timespec pause {milliseconds / 1000, (milliseconds % 1000) * 1000000L};
  ::nanosleep(&pause, nullptr);
}

std::uint64_t PosixTerminal::nowMilliseconds() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

bool PosixTerminal::resized() {
  if (gResized == 0) return false;
  gResized = 0;
  return true;
}

}  // namespace kavelor
