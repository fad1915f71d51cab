#include "console/terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstring>

#include "base/termination.h"

namespace kavelor {

namespace {

volatile std::sig_atomic_t gResized = 0;  // a change not yet taken by resized()
volatile std::sig_atomic_t gResizes = 0;  // counts the changes, for the waits

extern "C" void onWindowChange(int) {
  gResized = 1;
  gResizes = gResizes + 1;
}

// Waits at most `milliseconds` for a byte from the keyboard and reads it.
bool readByteWithin(unsigned char& byte, int milliseconds) {
  struct pollfd keyboard {
    0, POLLIN, 0
  };
  if (::poll(&keyboard, 1, milliseconds) <= 0) return false;
  return ::read(0, &byte, 1) == 1;
}

// How long the bytes of one key press may lag behind its first byte; a
// terminal sends them together, so this is only ever waited out after the
// Escape key alone.
constexpr int kKeyLagMilliseconds = 50;

}  // namespace

PosixTerminal::PosixTerminal() : PosixTerminal(::write) {}

PosixTerminal::PosixTerminal(WriteCall writeCall)
    : writeCall_(writeCall), screenIsTerminal_(::isatty(1) == 1), keyboardIsTerminal_(::isatty(0) == 1) {
  // A terminal that hung up before the run began (its window closed as the
  // run started) no longer says that it is one: the question fails with
  // EIO, where anything else that is no terminal answers ENOTTY. It is a
  // screen gone away, not a failing device.
  if (!screenIsTerminal_ && ::isatty(1) == 0 && errno == EIO) gone_ = true;
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  struct stat info;
  if (!screenIsTerminal_ && ::fstat(1, &info) == 0)
    screenIsFileOrPipe_ = S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode);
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
  InterruptedRetry retry;
  while (!gone_ && size > 0) {
    const std::size_t piece = writablePiece(1, size);
    if (piece == 0) {
      // A termination signal ends the run, and the screen's reader takes
      // nothing: the rest is given up, as no failure.
      gone_ = true;
      break;
    }
    ssize_t count = writeCall_(1, data, piece);
    if (count < 0 && errno == EINTR) {
      if (retry.again()) continue;
      // The same after a signal when a file's writes answer nothing but
      // EINTR, as a network or FUSE file system's may.
      gone_ = true;
      break;
    }
    if (count <= 0) {
      // Whatever stopped it, only the screen stops: the run goes on.
      gone_ = true;
      const int error = count < 0 ? errno : ENOSPC;
      struct stat info;
      // The kind of standard output as the run began: a terminal that has
      // hung up may no longer say that it is one.
      if (error != EPIPE && !screenIsTerminal_ && ::fstat(1, &info) == 0 &&
          (S_ISREG(info.st_mode) || S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)))
        lostWriteError_ = error;
      break;
    }
    data += count;
    size -= static_cast<std::size_t>(count);
    retry.moved();
  }
  return !gone_;
}

bool PosixTerminal::readLine(std::string& line) {
  line.clear();
  for (;;) {
    char byte;
    ssize_t count = ::read(0, &byte, 1);
    // A termination signal interrupts the wait (the window-size signal
    // restarts it, and the wait goes on after any other); the caller tells
    // that apart from the end of input.
    if (count < 0 && errno == EINTR && terminationSignal() == 0) continue;
    if (count <= 0) return false;
    if (byte == '\n') break;
    line += byte;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

void PosixTerminal::waitForKey() {
  bool flush = true;
  while (!waitForKeyOrResize(flush)) flush = false;
}

bool PosixTerminal::waitForKeyOrResize(bool flush) {
  struct termios saved;
  if (::tcgetattr(0, &saved) != 0) return true;
  struct termios raw = saved;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(0, TCSANOW, &raw);
  if (flush) ::tcflush(0, TCIFLUSH);
  // pselect, unlike read, returns at the window-size signal although that
  // signal restarts calls; the signal is blocked until pselect lets it in,
  // so that a change just before the wait is not missed. A termination
  // signal ends the wait as well, and the run then sees the signal.
  sigset_t windowChange, previous;
  sigemptyset(&windowChange);
  sigaddset(&windowChange, SIGWINCH);
  ::sigprocmask(SIG_BLOCK, &windowChange, &previous);
  sigset_t unblocked = previous;
  sigdelset(&unblocked, SIGWINCH);
  const std::sig_atomic_t resizes = gResizes;
  fd_set keyboard;
  FD_ZERO(&keyboard);
  FD_SET(0, &keyboard);
  int ready = ::pselect(1, &keyboard, nullptr, nullptr, nullptr, &unblocked);
  // Any other signal but a termination signal lets the wait go on, too.
  const bool resizedMeanwhile = ready < 0 && errno == EINTR && (gResizes != resizes || terminationSignal() == 0);
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (ready > 0) readKey();
  ::tcsetattr(0, TCSANOW, &saved);
  return !resizedMeanwhile;
}

// Reads one key press: its first byte and, for a key that sends several
// (an escape sequence, a character of several UTF-8 bytes), the rest of
// them, so that none is left for whatever reads the terminal next.
void PosixTerminal::readKey() {
  unsigned char first;
  if (::read(0, &first, 1) != 1) return;
  unsigned char byte;
  if (first == 0x1b) {
    if (!readByteWithin(byte, kKeyLagMilliseconds)) return;  // Escape alone
    if (byte == '[') {
      // A control sequence: parameter and intermediate bytes, then a final
      // byte from 40h to 7Eh.
      for (int count = 0; count < 32; ++count) {
        if (!readByteWithin(byte, kKeyLagMilliseconds) || (byte >= 0x40 && byte <= 0x7e)) break;
      }
    } else if (byte == 'O') {
      readByteWithin(byte, kKeyLagMilliseconds);  // a function key: one more byte
    }
    // Any other byte after ESC is the key that Alt was held with.
  } else if (utf8_ && first >= 0xc0) {
    int more = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : 1;
    while (more-- > 0 && readByteWithin(byte, kKeyLagMilliseconds)) {
    }
  }
}

void PosixTerminal::sleepMilliseconds(int milliseconds) {
  struct timespec pause {
    milliseconds / 1000, (milliseconds % 1000) * 1000000L
  };
  // A change of the window's size does not cut the sleep short, nor does
  // any other signal but a termination signal.
  while (::nanosleep(&pause, &pause) != 0 && errno == EINTR && terminationSignal() == 0) {
  }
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
