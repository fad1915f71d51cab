// Small helpers for the run tests: a fresh temporary directory that is
// removed afterwards, and whole-file reads and writes in it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "io/line_rules.h"
#include "io/run_failure.h"

namespace kavelor::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavelor-unit-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The full name of `name` inside the directory.
  std::string operator/(std::string_view name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline void writeFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // Read whole, not a character at a time: the run tests read large files.
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

inline bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// The lines as a log holds them: each followed by CR LF.
inline std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

// The Meal-Master header, exactly as it opens a record.
inline const std::string kDatabaseHeader =
    "------------- Recipe Extracted from Meal-Master (tm) Database --------------";

// The bytes shown readably in a failure message: controls and high bytes as \xNN.
inline std::string visible(std::string_view bytes, std::size_t limit = 200) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < limit; ++i) {
    unsigned char byte = static_cast<unsigned char>(bytes[i]);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    }
  }
  if (bytes.size() > limit) out += "...(" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// The message of the RunFailure that `action` throws, or "" when it throws none.
template <typename Action>
std::string failureOf(Action action) {
  try {
    action();
  } catch (const RunFailure& failure) {
    return failure.what();
  }
  return "";
}

// What a whole read of a log gives: its lines, and the failure that ended
// the reading early ("" when it read to the end).
struct Reading {
  std::vector<std::string> lines;
  std::string failure;
  bool operator==(const Reading&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Reading& reading) {
  out << reading.lines.size() << " lines";
  for (std::size_t at = 0; at < reading.lines.size() && at < 8; ++at)
    out << " [" << visible(reading.lines[at], 60) << "]";
  if (!reading.failure.empty()) out << ", then " << reading.failure;
  return out;
}

// The reading rules, one byte at a time.
inline Reading referenceReading(std::string_view bytes) {
  Reading reading;
  std::size_t at = 0;
  bool ended = false;
  auto atEnd = [&] { return ended || at == bytes.size() || bytes[at] == '\x1a'; };
  while (!atEnd()) {
    std::string line;
    int previous = -1;  // the raw byte before, on this line
    while (at < bytes.size()) {
      char byte = bytes[at];
      if (byte == '\x1a') {
        ended = true;
        break;
      }
      ++at;
      if (byte == '\r' && previous != '\n') {
        if (at < bytes.size() && bytes[at] == '\n') ++at;
        break;
      }
      previous = static_cast<unsigned char>(byte);
      if (byte != '\0') line += byte;
    }
    if (line.size() > kMaxLineLength) {
      reading.failure = kIllegalFunctionCall;
      break;
    }
    reading.lines.push_back(std::move(line));
  }
  return reading;
}

// Short logs with every oddity of line ends: CR alone, LF alone, LF CR
// (the CR is text), CR CR LF, NULs between them, a 1Ah inside a line and
// at its start, and a last line without its line end.
inline std::vector<std::string> lineEndOddities() {
  using namespace std::string_literals;
  return {
      "a\r\nb\r\n",
      "a\rb\rc",
      "a\r\n\r\nb\r\n",
      "a\nb\nc\r\nd\r\n",
      "a\n\rb\r\nc\r\n",
      "a\n\r\rb\r\n",
      "a\r\n\nb\r\n",
      "a\n\0\rb\r\n"s,
      "a\0b\0\r\n\0\0\r\nc\r\n"s,
      "ab\r\ncd\x1a"
      "ef\r\n",
      "ab\r\n\x1a"
      "cd\r\n",
      "a\r\nb",
      "a\r\nb\r",
      "a\r\n\0"s,
  };
}

}  // namespace kavelor::testing
