// Reads an export file record by record, in bounded memory: a line ends at
// CR (an LF right after it belongs to the line end), and a 1Ah byte ends
// the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cookbook/record_reader.h"
#include "io/file_system.h"

namespace kavelor {

// One record's lines between its header (or begin marker) and its closing
// line, and how it ended.
struct RawRecord {
  enum class End { kClosed, kNextHeader, kEndOfFile, kTooLong };
  std::string bytes;              // the lines one after another
  std::vector<std::size_t> ends;  // where each line ends in `bytes`
  End end = End::kClosed;
  std::vector<std::string_view> lines() const;
};

class RecordStream {
 public:
  // A record holds at most this many bytes; the lines past it are left out
  // and the record does not read whole.
  static constexpr std::size_t kRecordLimit = 1 << 20;
  // A line holds at most this many bytes; the rest makes the next line.
  static constexpr std::size_t kLineLimit = 1 << 16;

  // Reads `descriptor` (left open) from where it stands, through `calls`;
  // `name` is the export file, for a failed read.
  RecordStream(int descriptor, RecordForm form, std::string_view name, const SystemCalls& calls = machineCalls());

  // The next record; false at the end of the file. Throws CookbookFailure
  // when a read fails, and RunInterrupted when a termination signal cuts
  // the reads short for good (readSome).
  bool next(RawRecord& record);

  // True when what was read holds text but no CR: its lines end in LF
  // alone, and so it reads as a few long lines with no record in them.
  bool heldNoCarriageReturn() const { return sawText_ && !sawCarriageReturn_; }

 private:
  bool nextLine(std::string_view& line);
  bool isHeader(std::string_view line) const;
  bool isClosing(std::string_view line, bool laterForm) const;

  int descriptor_;
  const SystemCalls calls_;
  RecordForm form_;
  std::string name_;
  std::string buffer_;
  std::size_t at_ = 0;
  bool endOfFile_ = false;
  bool sawText_ = false;
  bool sawCarriageReturn_ = false;
  bool held_ = false;  // a header that ended the last record opens the next
  std::string heldLine_;
};

}  // namespace kavelor
