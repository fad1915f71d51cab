// The terminal seam: standard output and the keyboard, as the Console
// needs them. The real one works on file descriptors 0 and 1.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace kavelor {

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual bool screenIsTerminal() = 0;    // standard output is a terminal
  virtual bool keyboardIsTerminal() = 0;  // standard input is a terminal
  // Standard output is a regular file or a pipe: writes to it are worth a
  // thread of their own, where the run renders on while they are made.
  virtual bool screenIsFileOrPipe() { return false; }
  // The terminal's size; false when it cannot tell.
  virtual bool size(int& rows, int& columns) = 0;
  virtual bool utf8() = 0;  // the locale's character set is UTF-8
  // Writes to standard output; false once it has gone away.
  virtual bool write(const char* data, std::size_t size) = 0;
  // Reads a typed line without its line end; false at the end of input.
  virtual bool readLine(std::string& line) = 0;
  // Throws away typed-ahead keys and waits for one key, not shown.
  virtual void waitForKey() = 0;
  // The same wait, given up when the terminal's size changes first, so
  // that the screen can be drawn anew before the wait goes on; false then.
  // `flush` throws typed-ahead keys away; a wait that goes on keeps them.
  virtual bool waitForKeyOrResize(bool flush) {
    if (flush) waitForKey();
    return true;
  }
  virtual void sleepMilliseconds(int milliseconds) = 0;
  virtual std::uint64_t nowMilliseconds() = 0;  // a coarse monotonic clock
  // True once after each change of the terminal's size.
  virtual bool resized() = 0;
};

class PosixTerminal : public Terminal {
 public:
  // The write call under write(); a test may stand in for it, to make it
  // answer as a network or FUSE file system may (EINTR again and again).
  using WriteCall = ssize_t (*)(int descriptor, const void* data, std::size_t size);

  PosixTerminal();
  explicit PosixTerminal(WriteCall writeCall);
  bool screenIsTerminal() override { return screenIsTerminal_; }
  bool keyboardIsTerminal() override { return keyboardIsTerminal_; }
  bool screenIsFileOrPipe() override { return screenIsFileOrPipe_; }
  bool size(int& rows, int& columns) override;
  bool utf8() override { return utf8_; }
  bool write(const char* data, std::size_t size) override;
  bool readLine(std::string& line) override;
  void waitForKey() override;
  bool waitForKeyOrResize(bool flush) override;
  void sleepMilliseconds(int milliseconds) override;
  std::uint64_t nowMilliseconds() override;
  bool resized() override;
  // The error (an errno value) of a write to standard output that failed
  // for a reason its reader should hear of: a regular file or a device
  // that is full or failed. 0 after no such failure; a closed pipe and a
  // terminal that went away count as none, as they end only the screen.
  int lostWriteError() const { return lostWriteError_; }

 private:
  void readKey();
  WriteCall writeCall_;
  bool screenIsTerminal_;
  bool keyboardIsTerminal_;
  bool screenIsFileOrPipe_ = false;
  bool utf8_;
  bool gone_ = false;
  int lostWriteError_ = 0;
};

}  // namespace kavelor
