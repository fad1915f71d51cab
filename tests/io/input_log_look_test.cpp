// The look below a trigger against the reading rules: over logs whose
// lines make the look count whole blocks, take lines one by one, or read
// them by the rules in full, every answer of lookAhead, for every reach
// from 1 to 200, is the one that a plain reference, line by line, gives;
// from a file and from a pipe, with reads of any size and of a few bytes.
// And over logs of long runs of common lines, which the wide kernels count
// four blocks at a time, the same answers and lines with each kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../base/scan_test_support.h"
#include "faulty_file_system.h"
#include "io/input_log.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::writeFile;

bool isMark(std::string_view line) { return line == "mark*"; }

// The same line sought with the hint of its ending, and without.
constexpr LineSought kHinted{5, 5, isMark, "rk*"};
constexpr LineSought kUnhinted{5, 5, isMark};

// Lines read by the rules one byte at a time; the first `handed` of them
// handed out. The first sought line among the next `reach`, or 0.
std::size_t referenceLook(const std::vector<std::string>& lines, std::size_t handed, std::size_t reach) {
  for (std::size_t below = 1; below <= reach && handed + below <= lines.size(); ++below)
    if (isMark(lines[handed + below - 1])) return below;
  return 0;
}

// Reads the log as the scan does with a trigger on every line: a look, then
// the line below, or all the lines down to the one the look found. Answers
// where the look differs from the reference first, or an empty text.
std::string lookDiffers(const std::string& path, const std::string& bytes, std::size_t reach, const LineSought& sought,
                        bool isPipe, std::size_t chunk) {
  const testing::Reading reference = testing::referenceReading(bytes);
  testing::FaultyFileSystem fileSystem;
  fileSystem.chunkReads(chunk);
  if (isPipe) fileSystem.readsWait();
  InputLog log(fileSystem);
  log.open(path);
  std::size_t handed = 0;
  for (;;) {
    const std::size_t found = log.lookAhead(reach, sought);
    const std::size_t expected = referenceLook(reference.lines, handed, reach);
    if (found != expected)
      return "below line " + std::to_string(handed) + ": " + std::to_string(found) + " for " + std::to_string(expected);
    if (handed == reference.lines.size() || log.atEnd()) return "";
    for (std::size_t line = 0; line < std::max<std::size_t>(found, 1); ++line) {
      if (log.readLine() != reference.lines[handed]) return "line " + std::to_string(handed + 1) + " differs";
      ++handed;
    }
  }
}

std::string repeated(std::string_view unit, std::size_t count) {
  std::string bytes;
  for (std::size_t at = 0; at < count; ++at) bytes += unit;
  return bytes;
}

// Common lines of 1 to 70 characters, from a fixed seed.
std::string commonLines(std::size_t count, unsigned seed) {
  std::string bytes;
  for (std::size_t line = 0; line < count; ++line) {
    seed = seed * 1103515245 + 12345;
    bytes += std::string(1 + (seed >> 16) % 70, static_cast<char>('a' + line % 26)) + "\r\n";
  }
  return bytes;
}

TEST(InputLogLookTest, AnswersAsTheReadingRulesDo) {
  const std::string common = commonLines(150, 7);
  const struct {
    const char* what;
    std::string bytes;
  } logs[] = {
      // Units of 11 bytes: a sought line ends at every place in a block.
      {"sought at every offset, CR LF", repeated("mark*\r\nyy\r\n", 70)},
      {"sought at every offset, CR", repeated("mark*\ryyyy\r", 70)},
      {"counts that run out within blocks", common + "mark*\r\n" + commonLines(120, 9) + "mark*\r\n" + common},
      {"lines that end in the hint's ending or its last character",
       repeated("x*\r\n*****\r\nmark**\r\nmark\r\nark*\r\nrk*\r\nk*\r\n" + commonLines(9, 3) + "mark*\r\n", 12)},
      {"NULs", common + "ma\0rk*\r\n"s + commonLines(40, 4) + "\0\r\n\0mark*\r\nab\0cd\r\n"s + common + "mark*\r\n"},
      {"1Ah", common + "mark*\r\n" + commonLines(30, 5) + "\x1a" + commonLines(20, 8) + "mark*\r\n"},
      // Units of 19 bytes: an LF CR at every place in a block, then a sought line.
      {"LF CR above a sought line", repeated("xx\n\ryy\r\nabc\r\nabcd\r\n", 64) + "mark*\r\n"},
      {"LF CR", common + "xx\n\rmark*\r\n" + commonLines(30, 6) + "a\n\r\nmark*\n\r\nmark*\r\n" + common},
      {"CR CR LF", common + "a\r\r\nmark*\r\r\n\r\nmark*\r\n" + common},
      {"a last line without its line end", common + "mark*"},
      {"a last CR", common + "mark*\r"},
  };
  const std::string longest(kMaxLineLength, 'L');
  const struct {
    const char* what;
    std::string bytes;
  } longLogs[] = {
      {"a line of 32,766 characters", common + longest + "\r\n" + common + "mark*\r\n"},
      {"a line of 32,767 characters", common + longest + "L\r\n" + "mark*\r\n" + common},
      {"a line of 32,767 characters, sought lines below", common + longest + "L\r\n" + common + "mark*\r\n"},
      {"a line of 32,767 characters, sought above", common + "mark*\r\n" + longest + "L\r\nmark*\r\n"},
  };
  TempDir dir;
  const std::string path = dir / "log.txt";
  auto check = [&](const char* what, const std::string& bytes, std::size_t reach, const LineSought& sought, bool isPipe,
                   std::size_t chunk) {
    ASSERT_EQ("", lookDiffers(path, bytes, reach, sought, isPipe, chunk))
        << what << ", reach " << reach << (&sought == &kHinted ? ", hinted" : "") << (isPipe ? ", a pipe" : ", a file")
        << ", reads of " << chunk;
  };
  // Every reach from a file read whole; a few more from a pipe, with reads
  // of a few bytes that split every line and line end, and without the hint.
  auto checkAll = [&](const char* what, const std::string& bytes, std::size_t longestReach) {
    writeFile(path, bytes);
    for (std::size_t reach = 1; reach <= longestReach; ++reach) {
      check(what, bytes, reach, kHinted, false, 0);
      if (reach > 3 && reach != 64 && reach != 65 && reach < longestReach - 1) continue;
      for (const LineSought* sought : {&kHinted, &kUnhinted})
        for (bool isPipe : {false, true})
          for (std::size_t chunk : {std::size_t{0}, std::size_t{7}}) check(what, bytes, reach, *sought, isPipe, chunk);
    }
  };
  // Each log also after a first line of 0 to 63 characters, which moves the
  // rest to other places in a block.
  for (const auto& log : logs) {
    for (std::size_t shift : {0, 1, 37, 62, 63}) checkAll(log.what, std::string(shift, 's') + "\r\n" + log.bytes, 200);
  }
  for (const auto& log : longLogs) checkAll(log.what, log.bytes, 300);
}

// A look over `reach` lines reads at most reach × (kMaxLineLength + 2)
// bytes from the line below the one handed out, which that many lines
// without NULs never pass: it stops there with 0, and the reads go on as if
// no look had been. From a file and a pipe, with the bytes in memory, below
// it (read again, or from the scratch file), and in reads of a few bytes.
TEST(InputLogLookTest, StopsAtItsBoundOnBytes) {
  constexpr std::size_t kReach = 3;
  constexpr std::size_t kBound = kReach * InputLog::kLookLineBytes;
  // Below "first": "a" and `nuls` NULs, CR LF, then "mark*" and `end`; the
  // sought line's end is `ends` bytes past the bound.
  auto log = [](std::ptrdiff_t ends, std::string_view end) {
    const std::size_t nuls = kBound + ends - 1 - 2 - 5 - end.size();
    return "first\r\na" + std::string(nuls, '\0') + "\r\nmark*" + std::string(end) + "next\r\n";
  };
  const struct {
    const char* what;
    std::string bytes;
    std::size_t found;
  } cases[] = {
      {"the sought line's CR LF ends at the bound", log(0, "\r\n"), 2},
      {"its LF lies past the bound", log(1, "\r\n"), 0},
      {"its CR LF lies past the bound", log(2, "\r\n"), 0},
      // Whether an LF follows the CR is not known within the bound.
      {"its CR is the bound's last byte", log(0, "\r"), 0},
      {"a CR before the bound's last byte", log(-1, "\r"), 2},
      {"the first line below passes the bound", "first\r\na" + std::string(kBound, '\0') + "\r\nmark*\r\n", 0},
  };
  TempDir dir;
  const std::string path = dir / "log.txt";
  for (const auto& c : cases) {
    writeFile(path, c.bytes);
    const std::vector<std::string> lines = testing::referenceReading(c.bytes).lines;
    for (bool isPipe : {false, true}) {
      for (std::size_t memory : {LogWindow::kMemoryLimit, std::size_t{1000}}) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{4093}}) {
          const std::string where = std::string(c.what) + (isPipe ? ", a pipe" : ", a file") + ", memory " +
                                    std::to_string(memory) + ", reads of " + std::to_string(chunk);
          testing::FaultyFileSystem fileSystem;
          fileSystem.chunkReads(chunk);
          if (isPipe) fileSystem.readsWait();
          InputLog input(fileSystem, memory);
          input.open(path);
          EXPECT_EQ("first", input.readLine()) << where;
          EXPECT_EQ(c.found, input.lookAhead(kReach, kHinted)) << where;
          EXPECT_EQ(c.found == 0, input.lookBounded()) << where;
          for (std::size_t line = 1; line < lines.size(); ++line) EXPECT_EQ(lines[line], input.readLine()) << where;
          EXPECT_TRUE(input.atEnd()) << where;
          EXPECT_LE(fileSystem.scratchSize(), kBound) << where;
        }
      }
    }
  }
}

// Through a pipe, the scratch file never holds more than a look's bound,
// however many looks in a row come near it: a look on every line, each
// line two fifths of the bound long in NULs, so that each look meets it.
TEST(InputLogLookTest, TheScratchFileStaysWithinTheBound) {
  constexpr std::size_t kReach = 3;
  constexpr std::size_t kBound = kReach * InputLog::kLookLineBytes;
  std::string bytes;
  for (char name = 'a'; name <= 'h'; ++name) {
    bytes += name;
    bytes.append(kBound * 2 / 5, '\0');
    bytes += "\r\n";
  }
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  testing::FaultyFileSystem fileSystem;
  fileSystem.readsWait();
  fileSystem.chunkReads(4093);
  InputLog input(fileSystem, 1000);
  input.open(dir / "log.txt");
  for (char name = 'a'; name <= 'h'; ++name) {
    EXPECT_EQ(0u, input.lookAhead(kReach, kHinted));
    EXPECT_EQ(std::string(1, name), input.readLine());
  }
  EXPECT_TRUE(input.atEnd());
  EXPECT_GT(fileSystem.scratchSize(), kBound / 2);
  EXPECT_LE(fileSystem.scratchSize(), kBound);
}

// Reads the log as lookDiffers does, with `memory` bytes of memory and
// reads of at most `readSize` bytes, and answers what the looks and reads
// gave: each look's answer and whether it met its bound, each line, and
// where an answer differs from the reference's.
// The reference's answers for one log, found once: its lines, and for each
// line the first sought line at or below it.
struct LookReference {
  explicit LookReference(const std::string& bytes) : lines(testing::referenceReading(bytes).lines) {
    nextMark.resize(lines.size() + 1, lines.size());
    for (std::size_t line = lines.size(); line-- > 0;) nextMark[line] = isMark(lines[line]) ? line : nextMark[line + 1];
  }
  // As referenceLook: the first sought line among the `reach` below the
  // first `handed`, or 0.
  std::size_t look(std::size_t handed, std::size_t reach) const {
    if (handed >= lines.size() || nextMark[handed] == lines.size()) return 0;
    const std::size_t below = nextMark[handed] - handed + 1;
    return below <= reach ? below : 0;
  }

  std::vector<std::string> lines;
  std::vector<std::size_t> nextMark;
};

std::string lookTrace(const std::string& path, const LookReference& reference, std::size_t reach, bool isPipe,
                      std::size_t chunk, std::size_t memory, std::size_t readSize) {
  testing::FaultyFileSystem fileSystem;
  fileSystem.chunkReads(chunk);
  if (isPipe) fileSystem.readsWait();
  InputLog log(fileSystem, memory, readSize);
  log.open(path);
  std::string trace;
  std::size_t handed = 0;
  for (;;) {
    const std::size_t found = log.lookAhead(reach, kHinted);
    trace += "look " + std::to_string(found) + (log.lookBounded() ? " bounded\n" : "\n");
    if (found != reference.look(handed, reach)) trace += "differs from the reference\n";
    if (handed == reference.lines.size() || log.atEnd()) return trace;
    for (std::size_t line = 0; line < std::max<std::size_t>(found, 1); ++line) {
      const std::string_view text = log.readLine();
      if (text != reference.lines[handed]) trace += "line differs from the reference\n";
      trace += std::string(text) + "\n";
      ++handed;
    }
  }
}

// Where two traces part: empty when they do not.
std::string firstDifference(const std::string& expected, const std::string& got) {
  if (expected == got) return "";
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first - expected.begin());
  const std::size_t line = static_cast<std::size_t>(std::count(expected.begin(), expected.begin() + at, '\n'));
  return "trace line " + std::to_string(line + 1) + ": \"" + expected.substr(at, 40) + "\" for \"" +
         got.substr(at, 40) + "\"";
}

class InputLogLookKernelTest : public scan_test::KernelVersionTest {};

INSTANTIATE_TEST_SUITE_P(EveryVersion, InputLogLookKernelTest, scan_test::kEveryVersion, scan_test::versionName);

TEST_P(InputLogLookKernelTest, LongRunsOfCommonLinesAnswerAsInThePlainVersion) {
  // Runs of a few thousand common lines, so that whole groups of blocks
  // are counted; lines ending in '*' and in the hint's ending stand among
  // them, which the groups leave to the blocks one by one.
  const std::string run = commonLines(3000, 11);
  const std::string starred = repeated(commonLines(40, 12) + "x*\r\nark*\r\n **\r\n", 60);
  // A sought line whose CR LF ends the first read of 4,096 bytes, and
  // one whose CR is its last byte.
  std::string first = commonLines(60, 13);
  first.resize(4096 - 7 - 2, 'f');
  const std::string atReadEnd = first + "\r\n" + "mark*\r\n" + run;
  const std::string crAtReadEnd = first + "\r\n" + "mark*\r" + "\n" + run;
  const struct {
    const char* what;
    std::string bytes;
  } logs[] = {
      {"a sought line below 3,000 lines", run + "mark*\r\n" + run},
      {"sought lines within and past the reach", run.substr(0, 20000) + "mark*\r\n" + run + "mark*\r\n" + run},
      {"lines that end in '*' or in the hint's ending", starred + "mark*\r\n" + starred},
      {"a sought line that ends a read", atReadEnd},
      {"a sought line whose CR ends a read", crAtReadEnd},
      // NULs are dropped: one between the sought line's '*' and its CR
      // leaves it sought.
      {"NULs within a run", run + "ab\0cd\r\n\0\r\n"s + commonLines(40, 15) + "mark*\0\r\n"s + run + "mark*\r\n"},
      {"a 1Ah within a run", run + "x\x1a" + commonLines(40, 16) + "mark*\r\n" + run},
      {"a CR that is text within a run", run + "a\n\rbc\r\n" + commonLines(40, 14) + "mark*\r\n" + run},
      {"LFs that are text within a run", run + "a\nb\r\n\n\r\n" + commonLines(40, 14) + "mark*\r\n" + run},
      {"a line of 32,767 characters within a run", run + std::string(kMaxLineLength + 1, 'L') + "\r\n" + run},
      {"a line of 32,766 characters within a run", run + std::string(kMaxLineLength, 'L') + "\r\n" + run + "mark*\r\n"},
  };
  TempDir dir;
  const std::string path = dir / "log.txt";
  // Memory of 6,000 bytes: the looks cross it, into reads again from a
  // file and into the scratch file from a pipe.
  constexpr std::size_t kMemories[] = {LogWindow::kMemoryLimit, 6000};
  constexpr std::size_t kReadSizes[] = {LogWindow::kReadSize, 4096};
  for (const auto& log : logs) {
    writeFile(path, log.bytes);
    const LookReference reference(log.bytes);
    for (std::size_t reach : {std::size_t{7}, std::size_t{300}, std::size_t{2048}}) {
      for (bool isPipe : {false, true}) {
        for (std::size_t memory : kMemories) {
          for (std::size_t readSize : kReadSizes) {
            for (std::size_t chunk : {std::size_t{0}, std::size_t{4093}}) {
              const KernelVersion version = activeKernels();
              useKernels(KernelVersion::kPlain);
              const std::string plain = lookTrace(path, reference, reach, isPipe, chunk, memory, readSize);
              useKernels(version);
              const std::string where = std::string(log.what) + ", reach " + std::to_string(reach) +
                                        (isPipe ? ", a pipe" : ", a file") + ", memory " + std::to_string(memory) +
                                        ", reads of " + std::to_string(readSize) + " in pieces of " +
                                        std::to_string(chunk);
              ASSERT_EQ(std::string::npos, plain.find("differs")) << where;
              ASSERT_EQ("", firstDifference(plain, lookTrace(path, reference, reach, isPipe, chunk, memory, readSize)))
                  << where;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace kavelor
