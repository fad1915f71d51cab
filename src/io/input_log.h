// The input log, read line by line. A CR ends a line (an LF right after it
// is dropped), an LF never does, NUL is dropped, and 1Ah or the physical
// end ends the input.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/byte_scan.h"
#include "io/file_system.h"
#include "io/held_lines.h"

namespace kavelor {

inline constexpr std::size_t kMaxLineLength = 32766;

class InputLog {
 public:
  // The most bytes asked of the file system in one read.
  static constexpr std::size_t kBufferSize = 1024 * 1024;

  // `heldMemory` bounds the memory for lines read ahead (HeldLines).
  explicit InputLog(FileSystem& fileSystem, std::size_t heldMemory = HeldLines::kMemoryLimit);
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
    if (ahead_) return atEndAhead();
    if (!ended_ && begin_ < end_ && buffer_[begin_] != kEndOfFileByte) return false;
    return atEndSlow();
  }
  // Reads the next line. The text stays valid until the next readLine (it
  // lies in the read buffer, or in a line of the reader's own when it
  // crosses a refill or loses NUL bytes). Throws RunFailure past the end of
  // the input and for a line of more than kMaxLineLength.
  std::string_view readLine() {
    if (ahead_) return readLineAhead();
    // Most lines lie whole in the buffer and end in CR LF with more to come.
    if (!ended_ && begin_ < end_ && buffer_[begin_] != kEndOfFileByte) {
      const char* data = buffer_.get();
      std::size_t at = nextSpecial(begin_);
      if (at + 2 < end_ && data[at] == '\r' && data[at + 1] == '\n' && at - begin_ <= kMaxLineLength &&
          (at == begin_ || data[at - 1] != '\n')) {
        std::string_view line(data + begin_, at - begin_);
        begin_ = at + 2;
        return line;
      }
    }
    return readLineSlow();
  }
  // The same, copied into `slot`.
  void readLine(std::string& slot) { slot.assign(readLine()); }

  // Reading ahead: lines read ahead wait in the held lines, unseen, and
  // readLine hands them out before it reads on in the log, as if they had
  // been pushed back in front of the reader.
  //
  // Reads on in the log until `count` lines wait or `found` answers true
  // for a line read; the lines already waiting are not looked at again.
  // Stops short, reading no further, at the end of the input, at a line too
  // long and at a failing read: atEnd and readLine meet that end or
  // failure where it stands, after the waiting lines. Answers whether
  // `found` answered true; that line is then the last one waiting. A
  // termination signal ends the run here.
  bool readAhead(std::size_t count, bool (*found)(std::string_view));
  std::size_t linesWaiting() const { return held_.waiting(); }
  // While on, the lines that readLine hands out from the held lines stay
  // there, to be handed out again by replayTaken. Either way the lines
  // taken so far are forgotten.
  void keepTakenLines(bool keep);
  // Hands `count` kept lines, from the `first` of them (0 is the first one
  // taken since keepTakenLines(true)), to `visit` in order.
  void replayTaken(std::size_t first, std::size_t count,
                   const std::function<void(std::string_view)>& visit) {
    held_.replayTaken(first, count, visit);
  }
  // The lines read ahead, in memory, in a scratch file or read again from
  // the log.
  const HeldLines& heldLines() const { return held_; }
  void close();
  // Runs before each read from the file system, told whether the read may
  // wait (the log is a pipe or a terminal): the run sends the export files'
  // held bytes on their way there.
  void setBeforeRead(std::function<void(bool mayWait)> beforeRead) { beforeRead_ = std::move(beforeRead); }

 private:
  bool atEndSlow();
  std::string_view readLineSlow();
  bool atEndAhead();
  std::string_view readLineAhead();
  // The offset in the log of the next byte to be taken.
  std::uint64_t logOffset() const { return bytesRead_ - (end_ - begin_); }
  bool fill();  // false at the physical end
  // The next CR, NUL or 1Ah at or after `from`, or end_.
  std::size_t nextSpecial(std::size_t from) {
    if (maskValid_ && from >= maskBase_ && from < maskBase_ + 64) {
      std::uint64_t bits = mask_ & (~std::uint64_t{0} << (from - maskBase_));
      // Most lines end in this block or the next one.
      if (bits == 0 && maskBase_ + 64 < end_) {
        maskBase_ += 64;
        // The buffer has 64 bytes of room after its end, so the loads
        // never leave it.
        bits = mask_ = specialBits(buffer_.get() + maskBase_);
      }
      if (bits != 0) {
        std::size_t at = maskBase_ + static_cast<std::size_t>(std::countr_zero(bits));
        return at < end_ ? at : end_;
      }
    }
    return nextSpecialSlow(from);
  }
  std::size_t nextSpecialSlow(std::size_t from);
  void appendRun(std::size_t from, std::size_t to);

  struct FreeBuffer {
    void operator()(char* buffer) const;
  };

  FileSystem& fileSystem_;
  int descriptor_ = -1;
  FileIdentity identity_;
  // kBufferSize bytes and 64 of room, starting on a page.
  std::unique_ptr<char[], FreeBuffer> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The bytes that matter to a read (CR, NUL, 1Ah) among the 64 from
  // maskBase_, one bit each; bits below the scan position are cleared.
  std::size_t maskBase_ = 0;
  std::uint64_t mask_ = 0;
  bool maskValid_ = false;
  std::function<void(bool)> beforeRead_;
  bool readsMayWait_ = true;
  std::string assembled_;  // a line put together from several runs
  HeldLines held_;
  std::uint64_t bytesRead_ = 0;  // from the log, in all
  // Lines wait in held_, or a failure met ahead stands after them.
  bool ahead_ = false;
  bool keepTaken_ = false;
  // The failure that a read ahead met, and whether it was met at a line's
  // start, by the end-of-input test, or inside the line.
  std::string failureAhead_;
  bool failureAtLineStart_ = false;
  bool physicalEnd_ = false;
  bool ended_ = false;  // 1Ah met: nothing after it is ever read
};

}  // namespace kavelor
