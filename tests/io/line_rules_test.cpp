// The reading rules on their own, over a log handed to them in pieces of
// every size from one byte: each piece lies in a buffer of its own (with
// the 64 bytes of room the search needs), so a line, a NUL, a CR after an
// LF or the LF of a line end may stand across any two pieces. The lines
// must be those that the rules give one byte at a time.
#include "io/line_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::visible;

struct Lines {
  std::vector<std::string> lines;
  bool endOfInput = false;  // a 1Ah ended the input
  bool operator==(const Lines&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Lines& read) {
  for (const std::string& line : read.lines) out << "[" << visible(line, 40) << "]";
  return out << (read.endOfInput ? " 1Ah" : "");
}

// The rules, one byte at a time; the physical end ends a line begun.
Lines oneByteAtATime(std::string_view bytes) {
  Lines read;
  std::string line;
  bool begun = false;
  int previous = -1;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    const char byte = bytes[at];
    if (byte == '\x1a') {
      read.endOfInput = true;
      break;
    }
    if (byte == '\r' && previous != '\n') {
      read.lines.push_back(line);
      line.clear();
      begun = false;
      previous = -1;
      if (at + 1 < bytes.size() && bytes[at + 1] == '\n') ++at;
      continue;
    }
    begun = true;
    previous = static_cast<unsigned char>(byte);
    if (byte != '\0') line += byte;
  }
  if (begun) read.lines.push_back(line);
  return read;
}

// The rules as the readers use them: the common line tested at once where
// its end is at hand, any other through LineRules, piece after piece.
Lines inPieces(std::string_view bytes, std::size_t pieceSize) {
  Lines read;
  std::string line;
  bool begun = false;
  bool crOpen = false;  // a CR ended the last piece: its LF may start this one
  LineRules rules;
  std::string piece;
  for (std::size_t base = 0; base < bytes.size() && !read.endOfInput; base += pieceSize) {
    const std::size_t size = std::min(pieceSize, bytes.size() - base);
    piece.assign(bytes.substr(base, size));
    piece.append(64, '\r');  // stale bytes past the end must not count
    const char* data = piece.data();
    std::size_t from = 0;
    if (crOpen && endsAfterCarriageReturn(data[0])) from = 1;
    crOpen = false;
    while (from < size) {
      if (!begun) {
        const std::size_t at = firstSpecial(data, size, from);
        if (at + 1 < size) {
          if (const std::size_t lineEnd = plainLineEnd(data, from, at); lineEnd != 0) {
            read.lines.emplace_back(data + from, at - from);
            from = at + lineEnd;
            continue;
          }
        }
      }
      const LineStep step = rules.take(data, from, size, [&](std::size_t runFrom, std::size_t runTo) {
        line.append(data + runFrom, runTo - runFrom);
      });
      if (step.stop == LineStop::kMore) {
        begun = true;
        break;
      }
      if (step.stop == LineStop::kEndOfInput) {
        begun = begun || step.at > from;
        read.endOfInput = true;
        break;
      }
      read.lines.push_back(line);
      line.clear();
      begun = false;
      rules = LineRules();
      from = step.at + 1;
      if (from == size)
        crOpen = true;
      else if (endsAfterCarriageReturn(data[from]))
        ++from;
    }
  }
  if (begun) read.lines.push_back(line);
  return read;
}

TEST(LineRulesTest, PiecesOfEverySizeGiveTheLinesOfOneByteAtATime) {
  const std::vector<std::string> logs = {
      "one\r\ntwo\r\n"s,
      "lone CR\rnext\r\n"s,
      "LF\ninside\r\n\n"s,
      "after LF\n\rtext\r\n"s,
      "after LF, NUL\n\0\rends\r\n"s,
      "N\0U\0L\0\r\n\0\r\n"s,
      "\r\n\r\n\r\r"s,
      "no end"s,
      "up to 1Ah\x1a after\r\n"s,
      "line\r\n\x1a"s,
      "CR then 1Ah\r\x1a"s,
      "\n\r\n\n\r\r\n"s,
      std::string(200, 'x') + "\r\n" + std::string(130, 'y') + "\n\r" + std::string(70, 'z') + "\r"s,
  };
  for (const std::string& log : logs) {
    const Lines expected = oneByteAtATime(log);
    for (std::size_t pieceSize = 1; pieceSize <= log.size(); ++pieceSize)
      ASSERT_EQ(expected, inPieces(log, pieceSize)) << visible(log, 60) << " in pieces of " << pieceSize;
  }
}

TEST(LineRulesTest, RandomLogsInPiecesOfEverySize) {
  std::mt19937 random(20);
  const std::string alphabet = "ab\r\r\n\n\0\x1a"s;
  for (int round = 0; round < 300; ++round) {
    std::string log;
    const std::size_t length = random() % 150;
    for (std::size_t at = 0; at < length; ++at)
      log += random() % 4 == 0 ? alphabet[random() % alphabet.size()] : static_cast<char>('c' + random() % 20);
    const Lines expected = oneByteAtATime(log);
    for (std::size_t pieceSize = 1; pieceSize <= log.size(); ++pieceSize)
      ASSERT_EQ(expected, inPieces(log, pieceSize)) << visible(log, 160) << " in pieces of " << pieceSize;
  }
}

}  // namespace
}  // namespace kavelor
