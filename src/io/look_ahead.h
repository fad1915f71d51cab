// A look ahead in a log that can be read at any offset, which leaves the
// log's reader where it stands: the lines below it are found by the reading
// rules in the reader's buffer and, past its end, in a buffer of the look's
// own, read at the offset where they stand. Where a look stopped is kept,
// so that the next one goes on from there and no line is looked at twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

// What a look looks for: a line of `shortest` to `longest` characters (at
// most 64) for which `found` answers true.
struct LineSought {
  std::size_t shortest;
  std::size_t longest;
  bool (*found)(std::string_view line);
};

class LookAhead {
 public:
  // The look's own buffer: the bytes read at once past the reader's.
  static constexpr std::size_t kSideSize = 64 * 1024;

  explicit LookAhead(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  LookAhead(const LookAhead&) = delete;
  LookAhead& operator=(const LookAhead&) = delete;

  void setLog(int descriptor) { log_ = descriptor; }

  // Looks at the lines below the reader's position `at` (the start of its
  // line number `atLine`), up to `count` of them, for the line sought;
  // answers how far below `at` it stands (1: the next line), or 0.
  // `buffered` is the reader's buffer from `at` on, read instead of the log
  // while it lasts; 64 bytes after its end must be readable. The look stops
  // short at the end of the input (1Ah or the physical end), at a line of
  // more than `longest` characters and at a failing read.
  std::size_t find(std::uint64_t at, std::uint64_t atLine, std::string_view buffered, std::size_t count,
                   std::size_t longest, const LineSought& sought);

 private:
  static constexpr std::size_t kKept = 64;
  // The state of a line found byte by byte: its length without NULs, its
  // first characters, and the raw byte before the next one (-1 at the
  // line's start, 0 after a NUL).
  struct Line {
    std::uint64_t length = 0;
    std::uint64_t raw = 0;  // bytes of the log taken, line end included
    int previous = -1;
    bool crSeen = false;  // ended by a CR, whose LF, if any, is still to come
    bool tooLong = false;
    bool endOfInput = false;  // ended by a 1Ah
    bool last = false;        // ended by the physical end: not taken for good
    char head[kKept];
  };

  static bool sought(const LineSought& line, std::string_view text) {
    return text.size() - line.shortest <= line.longest - line.shortest && line.found(text);
  }
  // The bytes at hand that hold frontier_: the reader's buffer, or the
  // look's own, read there when it must; false when there are none.
  bool bytesAtFrontier(std::uint64_t at, std::string_view buffered, const char*& data, std::size_t& size,
                       std::uint64_t& base);
  // Takes the lines that lie whole in `data` from frontier_ on, with no NUL
  // and no CR in them and a CR LF or CR at their end, until `count` are
  // taken or the line sought is. Answers its number, or 0.
  std::size_t takeWholeLines(const char* data, std::size_t size, std::uint64_t base, std::size_t count,
                             std::size_t longest, const LineSought& line);
  // Finds the line at frontier_ by the reading rules in full; false when
  // there is none.
  [[gnu::cold]] bool nextLine(std::uint64_t at, std::string_view buffered, std::size_t longest);
  [[gnu::cold]] std::size_t take(const char* data, std::size_t size, std::size_t from, std::size_t longest, bool& done);

  FileSystem& fileSystem_;
  int log_ = -1;
  // Where the next line to be found starts, and its number.
  std::uint64_t frontier_ = 0;
  std::uint64_t frontierLine_ = 0;
  bool stopped_ = false;  // at a 1Ah or a line too long, for good
  Line line_;
  std::string_view text_;  // the line found by nextLine, as far as it was kept
  // The look's own buffer: `sideSize_` bytes of the log from `sideAt_`.
  std::unique_ptr<char[]> side_;
  std::uint64_t sideAt_ = 0;
  std::size_t sideSize_ = 0;
};

}  // namespace kavelor
