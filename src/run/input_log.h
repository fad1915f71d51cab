// The input log, read line by line. A CR ends a line (an LF right after it
// is dropped), an LF never does, NUL is dropped, and 1Ah or the physical
// end ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "run/file_system.h"

namespace kavelor {

inline constexpr std::size_t kMaxLineLength = 32766;

class InputLog {
 public:
  explicit InputLog(FileSystem& fileSystem);
  ~InputLog();
  InputLog(const InputLog&) = delete;
  InputLog& operator=(const InputLog&) = delete;

  // Opens the log for sequential reading; throws RunFailure with the
  // message for the refusal.
  void open(const std::string& name);
  bool isOpen() const { return descriptor_ >= 0; }
  const FileIdentity& identity() const { return identity_; }

  // The end-of-input test: no byte remains, or the next one is 1Ah.
  bool atEnd() {
    if (!ended_ && begin_ < end_ && buffer_[begin_] != kEndOfFileByte) return false;
    return atEndSlow();
  }
  // Reads the next line into `slot`, reusing its storage. Throws RunFailure
  // past the end of the input and for a line of more than kMaxLineLength.
  void readLine(std::string& slot);
  void close();

 private:
  static constexpr char kEndOfFileByte = '\x1a';

  bool atEndSlow();
  bool fill();  // false at the physical end
  // The next CR, NUL or 1Ah at or after `from`, or end_.
  std::size_t nextSpecial(std::size_t from);
  void appendRun(std::string& slot, std::size_t from, std::size_t to);

  FileSystem& fileSystem_;
  int descriptor_ = -1;
  FileIdentity identity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The bytes that matter to a read (CR, NUL, 1Ah) among the 64 from
  // maskBase_, one bit each; bits below the scan position are cleared.
  std::size_t maskBase_ = 0;
  std::uint64_t mask_ = 0;
  bool maskValid_ = false;
  bool physicalEnd_ = false;
  bool ended_ = false;  // 1Ah met: nothing after it is ever read
};

}  // namespace kavelor
