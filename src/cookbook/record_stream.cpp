/*
 * Cuts an export file into records while reading it in blocks, so the whole file need not be in
 * memory. nextLine hands out lines as views into the buffer, which hold only until its next call;
 * next skips to a header and copies the lines after it into the caller's record. A header met
 * inside a record ends that record and is held to open the following one. Read errors leave as
 * CookbookFailure.
 */
#include "cookbook/record_stream.h"

#include <cerrno>

#include "base/record_markers.h"
#include "cookbook/cookbook_failure.h"
#include "cookbook/cookbook_file.h"
#include "io/run_failure.h"

namespace kavelor {

namespace {

constexpr std::size_t kReadSize = 1 << 20;
constexpr std::size_t kClosingRuleLength = 77;

}  // namespace

// The lines stand in `bytes` without separators, and `ends` holds where each stops: ends of 3, 3
// and 8 give bytes 0-2, an empty line and bytes 3-7. The views are good only while the record is
// unchanged.
std::vector<std::string_view> RawRecord::lines() const {
  std::vector<std::string_view> lines;
  lines.reserve(ends.size());
  std::size_t from = 0;
  for (std::size_t lineEnd : ends) {
    lines.push_back(std::string_view(bytes).substr(from, lineEnd - from));
    from = lineEnd;
  }
  return lines;
}

RecordStream::RecordStream(int descriptor, RecordForm form, std::string_view name, const SystemCalls& calls)
    : descriptor_(descriptor), calls_(calls), form_(form), name_(name) {}

bool RecordStream::nextLine(std::string_view& line) {
  for (;;) {
    const std::string_view rest = std::string_view(buffer_).substr(at_);
    std::size_t end = rest.find_first_of(std::string_view("\r\x1a", 2));
    // Without this a file with no line ends would grow the buffer to its full size; such text
    // comes out in pieces of kLineLimit bytes.
    const bool cut = end == std::string_view::npos && rest.size() >= kLineLimit;
    if (cut) end = kLineLimit;
    // A CR at the last byte read: the LF of its line end may come next.
    const bool complete =
        end != std::string_view::npos && (cut || end + 1 < rest.size() || endOfFile_ || rest[end] == '\x1a');
    if (complete) {
      line = rest.substr(0, end);
      if (!cut && rest[end] == '\r') sawCarriageReturn_ = true;
      if (!line.empty()) sawText_ = true;
      if (!cut && rest[end] == '\x1a') {
        // Nothing after a 1Ah is read; shrinking keeps `line` in place.
        buffer_.resize(at_ + end);
        at_ = buffer_.size();
        endOfFile_ = true;
        return true;
      }
      at_ += end;
      if (!cut) {
        ++at_;
        // An LF is skipped only right after a CR; by itself it ends no line and stays in the text.
        if (at_ < buffer_.size() && buffer_[at_] == '\n') ++at_;
      }
      return true;
    }
    if (endOfFile_) {
      if (rest.empty()) return false;
      // The last line of the file may lack its line end.
      line = rest;
      sawText_ = true;
      at_ = buffer_.size();
      return true;
    }
    // Moves the unread bytes to the front, which makes lines handed out earlier invalid.
    buffer_.erase(0, at_);
    at_ = 0;
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kReadSize);
    ssize_t count;
    try {
      count = readSome(descriptor_, buffer_.data() + had, kReadSize, calls_);
    } catch (...) {
      // The block just added holds no file data yet; left in place, it would be read as text by a
      // later call.
      buffer_.resize(had);
      throw;
    }
    if (count < 0) {
      // Saved first, since later calls may change errno.
      const int error = errno;
      buffer_.resize(had);
      throw CookbookFailure{name_, std::string(kDeviceIoError), "cannot read " + name_ + " (" + causeOf(error) + ")"};
    }
    buffer_.resize(had + static_cast<std::size_t>(count));
    if (count == 0) endOfFile_ = true;
  }
}

bool RecordStream::isHeader(std::string_view line) const {
  if (form_ == RecordForm::kExportForm) return line == kBeginMarker;
  return (line.starts_with("-----") || line.starts_with("MMMMM")) && line.find("Meal-Master") != std::string_view::npos;
}

// A short "MMMMM" or "-----" closes only a record whose header began with "MMMMM"; in others it is
// an ordinary line, and the full rule of 77 hyphens is needed.
bool RecordStream::isClosing(std::string_view line, bool laterForm) const {
  if (form_ == RecordForm::kExportForm) return line == kEndMarker;
  if (laterForm && (line == "MMMMM" || line == "-----")) return true;
  return line.size() == kClosingRuleLength && line.find_first_not_of('-') == std::string_view::npos;
}

bool RecordStream::next(RawRecord& record) {
  record.bytes.clear();
  record.ends.clear();
  record.end = RawRecord::End::kClosed;
  std::string_view line;
  if (held_) {
    line = heldLine_;
    held_ = false;
  } else {
    do {
      if (!nextLine(line)) return false;
    } while (!isHeader(line));
  }
  // Taken now because `line` is overwritten by the record's own lines.
  const bool laterForm = line.starts_with("MMMMM");
  for (;;) {
    if (!nextLine(line)) {
      record.end = RawRecord::End::kEndOfFile;
      return true;
    }
    if (isClosing(line, laterForm)) {
      if (record.end != RawRecord::End::kTooLong) record.end = RawRecord::End::kClosed;
      return true;
    }
    if (isHeader(line)) {
      heldLine_ = line;
      held_ = true;
      if (record.end != RawRecord::End::kTooLong) record.end = RawRecord::End::kNextHeader;
      return true;
    }
    // Once a record is too long, its remaining lines are read but not kept, so that the stream
    // still finds where it ends. The lines gathered before stay in the record.
    if (record.end == RawRecord::End::kTooLong || record.bytes.size() + line.size() > kRecordLimit) {
      record.end = RawRecord::End::kTooLong;
      continue;
    }
    record.bytes.append(line);
    record.ends.push_back(record.bytes.size());
  }
}

}  // namespace kavelor
