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
#include "io/line_rules.h"
#include "io/look_ahead.h"
#include "io/output_hook.h"
#include "io/run_failure.h"

namespace kavelor {

// What the reader saw of a line too long to read: its characters (NULs
// left out) and line feeds, as far as the bytes already read reach.
struct LongLine {
  std::uint64_t characters = 0;  // 0 when no line was too long
  std::uint64_t lineFeeds = 0;
  bool whole = false;  // the line ends within the bytes read, so the counts are its own
};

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
  // message for the refusal. With `standardInput`, the log is standard
  // input, and `name` only what the failures call it.
  void open(const std::string& name, bool standardInput = false);
  bool isOpen() const { return descriptor_ >= 0; }
  // Whether the log is a pipe or a terminal rather than a regular file.
  bool readsMayWait() const { return readsMayWait_; }
  // Whether the next read of the log would wait: it may, and nothing of
  // the log is ready yet.
  bool nextReadWouldWait() { return readsMayWait_ && descriptor_ >= 0 && fileSystem_.readWouldWait(descriptor_); }
  const FileIdentity& identity() const { return identity_; }
  // The name the log was opened under; its failures name it.
  const std::string& name() const { return name_; }
  // The lines handed out so far: the number of the line read last. Lines
  // read ahead count once they are handed out.
  std::uint64_t linesHanded() const { return linesHanded_; }
  // The count itself, for whatever must read it at its own moments.
  const std::uint64_t& linesHandedCounter() const { return linesHanded_; }
  // The line that ended the run with "Illegal function call" for its length.
  const LongLine& longLine() const { return longLine_; }

  // The end-of-input test: no byte remains, or the next one is 1Ah.
  bool atEnd() {
    if (ahead_) return atEndAhead();
    if (!ended_ && begin_ < end_ && buffer_[begin_] != kEndOfFileByte) return false;
    return atEndSlow();
  }
  // Reads the next line. The text stays valid until the next readLine (it
  // lies in the read buffer, or in a line of the reader's own when it
  // crosses a refill or loses NUL bytes, or among the held lines). Throws RunFailure past the end of
  // the input and for a line of more than kMaxLineLength.
  std::string_view readLine() {
    if (aside_) return readLineAside();
    return readLogLineInline();
  }
  // The same, copied into `slot`.
  void readLine(std::string& slot) { slot.assign(readLine()); }

  // Looking ahead: finds the first line sought below the one last handed
  // out, among the next `count`, and answers how far below it stands (1: the
  // next line), or 0. Nothing is handed out; the next reads go on as
  // before. The look stops short at the end of the input, at a
  // line too long and at a failing read, which the reads then meet where
  // they stand. No line is looked at twice: a look goes on from where the
  // last one stopped. A termination signal ends the run here.
  //
  // A log that can be read at any offset is looked at where it stands (in
  // the read buffer, or read at the offset past it: LookAhead). From any
  // other log (a pipe) the lines are read ahead into the held lines, which
  // readLine hands out before it reads on, as if they had been pushed back
  // in front of the reader; a failure of what runs before a read
  // (the output hook's beforeRead), or of the scratch file, then ends the run here. Out
  // of line, so that the scan, which calls it, keeps its reads inlined.
  [[gnu::noinline]] std::size_t lookAhead(std::size_t count, const LineSought& sought);
  // Keeping lines to hand them out again, as a Compu-Chef body: from
  // keepFromHere on, every line handed out is kept (where it stands in the
  // log, in the read buffer, in memory or in the scratch file), until
  // forgetKept; replayKept hands `count` of them out again from the
  // `first` (0: the first one kept), each text valid during its visit.
  void keepFromHere() { keep(true); }
  void forgetKept() { keep(false); }
  void replayKept(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit) {
    held_.replayTaken(first, count, visit);
  }
  // The bytes of memory the held lines take.
  std::size_t heldMemoryBytes() const { return held_.memoryBytes(); }
  void close();
  // Told before each read from the file system and each write to the
  // scratch file: the run sends the export files' held bytes on their way
  // there. nullptr: nothing is told.
  void setOutputHook(OutputHook* hook) {
    hook_ = hook;
    held_.setOutputHook(hook);
  }

 private:
  // The next line of the log itself.
  std::string_view readLogLineInline() {
    ++linesRead_;
    // Most lines lie whole in the buffer and end in a CR with more to come.
    if (!ended_ && begin_ < end_ && buffer_[begin_] != kEndOfFileByte) {
      const char* data = buffer_.get();
      std::size_t at = nextSpecial(begin_);
      if (at + 2 < end_ && at - begin_ <= kMaxLineLength) {
        if (const std::size_t lineEnd = plainLineEnd(data, begin_, at); lineEnd != 0) {
          std::string_view line(data + begin_, at - begin_);
          begin_ = at + lineEnd;
          ++linesHanded_;
          return line;
        }
      }
    }
    std::string_view line = readLineSlow();
    ++linesHanded_;
    return line;
  }
  // With lines read ahead waiting, or while lines are kept from a log that
  // can be read again. Out of line, so that readLine stays small enough to
  // be inlined where the scan reads.
  [[gnu::noinline]] std::string_view readLineAside();
  void keep(bool on);
  // aside_: what ahead_ or keeping in a log that can be read again asks.
  void updateAside() { aside_ = ahead_ || (keepTaken_ && canReadAgain()); }
  bool atEndSlow();
  std::string_view readLineSlow();
  // Reads on in the log until `count` lines wait or `found` answers true
  // for a line read; true when it did, that line then the last one waiting.
  bool readAhead(std::size_t count, const LineSought& sought);
  // With lines waiting, or a failure met ahead after them. Out of line, so
  // that atEnd and readLine stay small enough to be inlined where the scan
  // reads.
  [[gnu::noinline]] bool atEndAhead();
  [[gnu::noinline]] std::string_view readLineAhead();
  // readLine, once more out of line for the reads ahead, so that its
  // inlined copies stay where the scan reads.
  [[gnu::noinline]] std::string_view readLogLine();
  void keepLineRead(std::string_view line, std::uint64_t from);
  bool stopAheadAtLineStart();  // meets it when it stands there
  [[noreturn]] void meetStopAhead();
  // For the time of a look: the reads go to the log itself.
  struct AheadScope {
    explicit AheadScope(InputLog& reader);
    ~AheadScope();
    InputLog& log;
  };
  // Reads the next line of the log; false, reading nothing, at its end or
  // when the read fails, which is then kept to be met later.
  bool readOneAhead(std::string_view& line);
  // Before the buffer is filled again: the held lines that lie in it go
  // elsewhere.
  void copyHeldOutOfBuffer();
  // A log whose reads do not wait is a regular file: it can be read again,
  // at any offset.
  bool canReadAgain() const { return !readsMayWait_; }
  // The offset in the log of the next byte to be taken.
  std::uint64_t logOffset() const { return bytesRead_ - (end_ - begin_); }
  bool inBuffer(std::string_view line) const {
    return line.data() >= buffer_.get() && line.data() + line.size() <= buffer_.get() + end_;
  }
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
  // A line too long: measured, then a failure, or while reading ahead a
  // stop where the line starts.
  void tooLong(std::string_view before, std::size_t from);
  // A failure while reading ahead stops the reading there instead.
  void fail(std::string_view message);

  struct FreeBuffer {
    void operator()(char* buffer) const;
  };

  FileSystem& fileSystem_;
  int descriptor_ = -1;
  FileIdentity identity_;
  std::string name_;
  std::uint64_t linesHanded_ = 0;
  LongLine longLine_;
  // kBufferSize bytes and 64 of room, starting on a page.
  std::unique_ptr<char[], FreeBuffer> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  // The bytes that matter to a read (CR, NUL, 1Ah) among the 64 from
  // maskBase_, one bit each; bits below the scan position are cleared.
  std::size_t maskBase_ = 0;
  std::uint64_t mask_ = 0;
  bool maskValid_ = false;
  OutputHook* hook_ = nullptr;
  bool readsMayWait_ = true;
  std::string assembled_;  // a line put together from several runs
  HeldLines held_;
  std::uint64_t bytesRead_ = 0;  // from the log, in all
  std::uint64_t linesRead_ = 0;  // handed out from the log, for the look ahead
  // Lines wait in held_, or a failure met ahead stands after them.
  bool ahead_ = false;
  // readLine goes aside from the log itself (readLineAside).
  bool aside_ = false;
  bool keepTaken_ = false;
  LookAhead look_;
  // While reading ahead (from a pipe), a failed read or a line too long is
  // a stop: the reading ahead ends there, and the reader meets the failure
  // (stopAhead_) when it comes to that line, at its start (by the
  // end-of-input test) or inside it (by its read).
  bool readingAhead_ = false;
  std::string_view stopAhead_;  // the failure's message, empty with none
  bool stopAtLineStart_ = false;
  bool physicalEnd_ = false;
  bool ended_ = false;  // 1Ah met: nothing after it is ever read
};

}  // namespace kavelor
