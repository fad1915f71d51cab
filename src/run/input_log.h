// The input log, read line by line. A CR ends a line (an LF right after it
// is dropped), an LF never does, NUL is dropped, and 1Ah or the physical
// end ends the input.
#pragma once

#include <cstddef>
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
  bool atEnd();
  // Reads the next line into `slot`, reusing its storage. Throws RunFailure
  // past the end of the input and for a line of more than kMaxLineLength.
  void readLine(std::string& slot);
  void close();

 private:
  bool fill();  // false at the physical end
  std::size_t nextSpecial();  // the next NUL or 1Ah at or after begin_, or end_

  FileSystem& fileSystem_;
  int descriptor_ = -1;
  FileIdentity identity_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::size_t special_ = 0;  // cached nextSpecial(), valid while specialValid_
  bool specialValid_ = false;
  bool physicalEnd_ = false;
  bool ended_ = false;  // 1Ah met: nothing after it is ever read
};

}  // namespace kavelor
