// The input log, read line by line: its open, its identity, the counts of
// its lines, and its two readers over one window on its bytes (the scan's,
// and the look at the lines below it). A CR ends a line (an LF right after
// it is dropped), an LF never does, NUL is dropped, and 1Ah or the
// physical end ends the input (line_rules.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "io/file_system.h"
#include "io/line_reader.h"
#include "io/log_window.h"
#include "io/output_hook.h"

namespace kavelor {

// What a look looks for: a line of `shortest` to `longest` characters (at
// most 64) for which `found` answers true. Each such line ends in
// `ending` (no longer than `shortest`), which lets the look count blocks of
// other lines at once; empty when they share none.
struct LineSought {
  std::size_t shortest;
  std::size_t longest;
  bool (*found)(std::string_view line);
  std::string_view ending = {};
};

class InputLog {
 public:
  // `memoryLimit` bounds the window's memory below its last read block;
  // `readSize`, the most bytes of one read, is smaller only in tests.
  explicit InputLog(FileSystem& fileSystem, std::size_t memoryLimit = LogWindow::kMemoryLimit,
                    std::size_t readSize = LogWindow::kReadSize);
  ~InputLog();
  InputLog(const InputLog&) = delete;
  InputLog& operator=(const InputLog&) = delete;

  // Opens the log for sequential reading; throws RunFailure with the
  // message for the refusal. With `standardInput`, the log is standard
  // input, and `name` only what the failures call it.
  void open(const std::string& name, bool standardInput = false);
  bool isOpen() const { return descriptor_ >= 0; }
  // Whether the log is a pipe or a terminal rather than a regular file.
  bool readsMayWait() const { return window_.readsMayWait(); }
  // Whether the next read of the log would wait: it may, and nothing of
  // the log is ready yet.
  bool nextReadWouldWait() {
    return window_.readsMayWait() && descriptor_ >= 0 && fileSystem_.readWouldWait(descriptor_);
  }
  const FileIdentity& identity() const { return identity_; }
  // The name the log was opened under; its failures name it.
  const std::string& name() const { return name_; }
  // The lines handed out so far: the number of the line read last.
  std::uint64_t linesHanded() const { return linesHanded_; }
  // The count itself, for whatever must read it at its own moments.
  const std::uint64_t& linesHandedCounter() const { return linesHanded_; }
  // The line that ended the run with "Illegal function call" for its length.
  const LongLine& longLine() const { return reader_.longLine(); }

  // The end-of-input test: no byte remains, or the next one is 1Ah. A
  // failed read met there ends the run (RunFailure).
  bool atEnd() {
    const LineMet met = reader_.testEnd();
    return met != LineMet::kLine && endMet(met);
  }
  // Reads the next line. The text stays valid until the next readLine or
  // lookAhead. Throws RunFailure past the end of the input, for a failed
  // read and for a line of more than kMaxLineLength.
  std::string_view readLine() {
    std::string_view line;
    if (const LineMet met = reader_.read(line); met != LineMet::kLine) failRead(met);
    ++linesHanded_;
    return line;
  }
  // Takes the common lines at hand that `take(line)` answers true for, up
  // to `most` bytes of them, as readLine would hand them out one by one
  // (LineReader::takeCommon); answers how many, and sets `bytes` to them,
  // valid until the next read; `masksOf` is the block kernel.
  template <class Take, class MasksOf>
  std::size_t readCommonLines(std::size_t most, Take&& take, std::string_view& bytes, MasksOf masksOf) {
    const std::size_t lines = reader_.takeCommon(most, static_cast<Take&&>(take), bytes, masksOf);
    linesHanded_ += lines;
    return lines;
  }
  // The same, copied into `slot`.
  void readLine(std::string& slot) { slot.assign(readLine()); }

  // Looking ahead: finds the first line sought below the one last handed
  // out, among the next `count`, and answers how far below it stands (1: the
  // next line), or 0. Nothing is handed out; the next reads go on as
  // before. The look stops short at the end of the input, at a line too
  // long and at a failing read, which the reads then meet where they stand,
  // and at its bound: it reads at most the bytes that `count` lines of
  // kMaxLineLength characters take with CR LF ends (only NULs, which are
  // dropped, make lines longer), so that what it keeps, in memory or in the
  // scratch file, stays bounded; lookBounded() tells it stopped there.
  // No line is looked at twice: a look goes on from where the last one
  // stopped. A termination signal ends the run here, and so does a failure
  // of what runs before a read (the output hook's beforeRead) or of the
  // scratch file. Out of line, so that the scan, which calls it, keeps its
  // reads inlined.
  [[gnu::noinline]] std::size_t lookAhead(std::size_t count, const LineSought& sought);
  // Whether the last look answered 0 because it met its bound on bytes
  // before its `count` lines.
  bool lookBounded() const { return lookBounded_; }
  // The most bytes a line takes in a look's bound: its characters and CR LF.
  static constexpr std::uint64_t kLookLineBytes = kMaxLineLength + 2;
  // Keeping lines to hand them out again, as a Compu-Chef body: from
  // keepFromHere on, the window keeps every line handed out, until
  // forgetKept; replayKept hands `count` of them out again from the
  // `first` (0: the first one kept), each text valid during its visit.
  void keepFromHere();
  void forgetKept() {
    window_.clearMark();
    window_.keepFrom(reader_.position());
  }
  void replayKept(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit);
  // The same, where before each line to visit `run(left)` may take up to
  // `left` of the lines to visit at once, by replayCommonLines, and
  // answers how many it took.
  void replayKept(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit,
                  const std::function<std::size_t(std::size_t)>& run);
  // readCommonLines for the lines that replayKept hands out.
  template <class Take, class MasksOf>
  std::size_t replayCommonLines(std::size_t most, Take&& take, std::string_view& bytes, MasksOf masksOf) {
    return replay_.takeCommon(most, static_cast<Take&&>(take), bytes, masksOf);
  }
  // The bytes of memory the window keeps below its last read block.
  std::size_t heldMemoryBytes() const { return window_.heldBytes(); }
  void close();
  // Told before each read from the file system and each write to the
  // scratch file: the run sends the export files' held bytes on their way
  // there. nullptr: nothing is told.
  void setOutputHook(OutputHook* hook) { window_.setOutputHook(hook); }

 private:
  [[gnu::noinline]] bool endMet(LineMet met);
  [[noreturn, gnu::noinline]] void failRead(LineMet met);

  FileSystem& fileSystem_;
  int descriptor_ = -1;
  FileIdentity identity_;
  std::string name_;
  std::uint64_t linesHanded_ = 0;
  LogWindow window_;
  LineReader reader_;
  // The look: it stands where the next line it has not looked at starts,
  // which has the number lookLine_ + 1.
  LineReader look_;
  std::uint64_t lookLine_ = 0;
  bool lookStopped_ = false;  // at a line too long, for good
  bool lookBounded_ = false;
  // The number of a line sought that the look found below the reach it
  // was asked for, and stopped at; 0 with none.
  std::uint64_t foundBeyond_ = 0;
  // The most lines a look takes past its reach, from the bytes at hand.
  static constexpr std::size_t kLookPastReach = 1 << 16;
  // The lines kept: from keptFrom_, the first of them numbered keptLine_ + 1.
  LineReader replay_;
  std::uint64_t keptFrom_ = 0;
  std::uint64_t keptLine_ = 0;
};

}  // namespace kavelor
