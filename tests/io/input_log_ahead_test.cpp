// Looking ahead: the reads after a look give the lines the reading rules
// give, whether the log is a file looked at where it stands or a pipe whose
// lines are read ahead and held, in memory or in a scratch file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "io/input_log.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::failureOf;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

using Call = testing::FaultyFileSystem::Call;

// Hands out at most `chunk` bytes per read (0: as many as asked for), fails
// every read after the first `good` ones (-1: none fails), and can stand for
// a pipe, which cannot be read at an offset.
void standForLog(testing::FaultyFileSystem& fileSystem, std::size_t chunk, bool isPipe, int good = -1) {
  fileSystem.chunkReads(chunk);
  if (isPipe) fileSystem.readsWait();
  if (good >= 0) fileSystem.failFrom(Call::kRead, good + 1, IoError::kDevice);
}

constexpr LineSought kNothing{0, 64, [](std::string_view) { return false; }};

int looks = 0;
constexpr LineSought kNothingCounted{0, 64, [](std::string_view) {
                                       ++looks;
                                       return false;
                                     }};
constexpr LineSought kMark{4, 4, [](std::string_view line) { return line == "mark"; }};

// Every line of the log read the way the scan reads when each line is a
// trigger: the line, the end-of-input test, then a look of `reach` lines.
std::vector<std::string> readAllLookingAhead(const std::string& bytes, testing::FaultyFileSystem& fileSystem,
                                             std::size_t heldMemory, std::size_t& mostInMemory,
                                             std::size_t reach = 2048) {
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  InputLog log(fileSystem, heldMemory);
  log.open(dir / "log.txt");
  std::vector<std::string> lines;
  while (!log.atEnd()) {
    lines.emplace_back(log.readLine());
    log.atEnd();
    log.lookAhead(reach, kNothing);
    mostInMemory = std::max(mostInMemory, log.heldMemoryBytes());
  }
  return lines;
}

std::vector<std::string> readAll(const std::string& bytes) {
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  log.open(dir / "log.txt");
  std::vector<std::string> lines;
  while (!log.atEnd()) lines.emplace_back(log.readLine());
  return lines;
}

TEST(InputLogAheadTest, LinesComeBackByTheReadingRules) {
  std::vector<std::string> cases = testing::lineEndOddities();
  for (const char* more : {
           "a line\r\nof more bytes\r\nthan memory\r\nholds\r\n",
           "1\r\n22\r\n333\r\n4444\r\n55555\r\n666666\r\n7777777\r\n88888888\r\n999999999\r\n"
           "1\r\n22\r\n333\r\n4444\r\n55555\r\n666666\r\n7777777\r\n88888888\r\n999999999\r\n",
       })
    cases.emplace_back(more);
  // With 16 bytes of memory many lines are read again from the log, or go
  // to the scratch file of a pipe; with one byte, all but the shortest.
  for (std::size_t heldMemory : {LogWindow::kMemoryLimit, std::size_t{16}, std::size_t{1}}) {
    for (const std::string& tail : cases) {
      // Lines after the first are read ahead before they are handed out.
      const std::string bytes = "first\r\n" + tail;
      const std::vector<std::string> expected = readAll(bytes);
      for (bool isPipe : {false, true}) {
        for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
          // A short reach reads ahead while lines are handed out, so that
          // memory is used round and round.
          for (std::size_t reach : {std::size_t{2048}, std::size_t{3}}) {
            testing::FaultyFileSystem fileSystem;
            standForLog(fileSystem, chunk, isPipe);
            std::size_t mostInMemory = 0;
            EXPECT_EQ(expected, readAllLookingAhead(bytes, fileSystem, heldMemory, mostInMemory, reach))
                << visible(tail) << ", memory " << heldMemory << (isPipe ? ", a pipe" : ", a file") << ", reads of "
                << chunk << ", reach " << reach;
            EXPECT_LE(mostInMemory, heldMemory);
          }
        }
      }
    }
  }
}

TEST(InputLogAheadTest, MemoryStaysBounded) {
  // 4.5 MB of long lines below the first: what does not fit in memory goes
  // to the scratch file from a pipe, and is read again from a file.
  std::string bytes;
  for (int number = 0; number < 150; ++number) bytes += std::to_string(number) + std::string(30000, 'w') + "\r\n";
  bytes += "a\n\0\rb\r\n"s;
  const std::vector<std::string> expected = readAll(bytes);
  for (bool isPipe : {false, true}) {
    testing::FaultyFileSystem fileSystem;
    standForLog(fileSystem, 4093, isPipe);
    std::size_t mostInMemory = 0;
    EXPECT_EQ(expected, readAllLookingAhead(bytes, fileSystem, LogWindow::kMemoryLimit, mostInMemory));
    EXPECT_LE(mostInMemory, LogWindow::kMemoryLimit);
    EXPECT_GT(mostInMemory, LogWindow::kMemoryLimit - 30002);
    EXPECT_EQ(isPipe, fileSystem.calls(Call::kScratchWrite) > 0);
    EXPECT_EQ(!isPipe, fileSystem.calls(Call::kReadUpTo) > 0);
  }
}

TEST(InputLogAheadTest, EachLineIsLookedAtOnce) {
  std::string bytes;
  for (int number = 0; number < 5000; ++number) bytes += "line " + std::to_string(number) + "\r\n";
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  for (bool isPipe : {false, true}) {
    testing::FaultyFileSystem fileSystem;
    standForLog(fileSystem, 0, isPipe);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    looks = 0;
    int read = 0;
    while (!log.atEnd()) {
      std::string line(log.readLine());
      EXPECT_EQ("line " + std::to_string(read), line);
      ++read;
      EXPECT_EQ(0u, log.lookAhead(2048, kNothingCounted));
    }
    EXPECT_EQ(5000, read);
    EXPECT_EQ(4999, looks) << (isPipe ? "a pipe" : "a file");
  }
}

// Random logs, looked at from random lines with random reaches: each look
// answers what the lines themselves say (the first "mark" within reach, none
// past a line too long), and the reads after it give the lines the reading
// rules give; a mark found is read at once, as a recipe would be.
TEST(InputLogAheadTest, RandomLogs) {
  const std::string pieces[] = {"mark\r\n", "text\r\n",   "\r\n", "\r",    "a\nb", "\n\r",
                                "\0",       "ma\0rk\r\n", "mark", "x\r\n", "\n",   "long line of text here\r\n"};
  TempDir dir;
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 300; ++round) {
    std::string bytes;
    const std::uint32_t pieceCount = 1 + next(round < 250 ? 60 : 3000);
    for (std::uint32_t number = 0; number < pieceCount; ++number) {
      const std::uint32_t pick = next(100);
      if (pick == 0 && round % 3 == 0)
        bytes += "\x1a";
      else if (pick == 1 && round % 5 == 0)
        bytes += std::string(32767, 'z') + "\r\n";
      else
        bytes += pieces[next(std::size(pieces))];
    }
    // The lines by the reading rules, and where a line too long stands.
    std::vector<std::string> lines;
    bool tooLong = false;
    {
      PosixFileSystem fileSystem;
      InputLog reference(fileSystem);
      writeFile(dir / "log.txt", bytes);
      reference.open(dir / "log.txt");
      tooLong = !failureOf([&] {
                   while (!reference.atEnd()) lines.emplace_back(reference.readLine());
                 }).empty();
    }
    for (bool isPipe : {false, true}) {
      for (std::size_t chunk : {std::size_t{0}, std::size_t{5}}) {
        testing::FaultyFileSystem fileSystem;
        standForLog(fileSystem, chunk, isPipe);
        InputLog log(fileSystem);
        log.open(dir / "log.txt");
        std::size_t read = 0;
        std::string failure = failureOf([&] {
          while (!log.atEnd()) {
            if (read == lines.size()) {
              log.readLine();  // the line too long: it throws
              ADD_FAILURE() << "round " << round << ": a line past the last one";
              return;
            }
            ASSERT_EQ(lines[read], log.readLine()) << "round " << round << ", line " << read;
            ++read;
            if (next(3) != 0) continue;
            const std::size_t reach = 1 + next(next(2) == 0 ? 4 : 40);
            std::size_t expected = 0;
            for (std::size_t below = 1; below <= reach && read + below <= lines.size(); ++below) {
              if (lines[read + below - 1] == "mark") {
                expected = below;
                break;
              }
            }
            ASSERT_EQ(expected, log.lookAhead(reach, kMark))
                << "round " << round << ", after line " << read << ", reach " << reach
                << (isPipe ? ", a pipe" : ", a file") << ", reads of " << chunk << ": " << visible(bytes);
            for (std::size_t below = 0; below < expected; ++below) {
              ASSERT_EQ(lines[read], log.readLine());
              ++read;
            }
          }
        });
        EXPECT_EQ(tooLong ? std::string(kIllegalFunctionCall) : "", failure) << "round " << round;
        EXPECT_EQ(lines.size(), read) << "round " << round;
      }
    }
  }
}

TEST(InputLogAheadTest, LookStopsAtTheLineFound) {
  TempDir dir;
  writeFile(dir / "log.txt", "t\r\na\r\nb\r\nmark\r\nc\r\nmark\r\n");
  for (bool isPipe : {false, true}) {
    testing::FaultyFileSystem fileSystem;
    standForLog(fileSystem, 0, isPipe);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    log.readLine();
    EXPECT_EQ(0u, log.lookAhead(2, kMark));
    // The look goes on below the lines looked at.
    EXPECT_EQ(3u, log.lookAhead(2048, kMark));
    for (const char* expected : {"a", "b", "mark"}) {
      ASSERT_FALSE(log.atEnd());
      EXPECT_EQ(expected, log.readLine());
    }
    EXPECT_EQ(2u, log.lookAhead(2048, kMark));
    EXPECT_EQ("c", log.readLine());
    EXPECT_EQ("mark", log.readLine());
    EXPECT_TRUE(log.atEnd());
  }
}

TEST(InputLogAheadTest, StopsAreMetWhereTheyStand) {
  TempDir dir;
  const struct {
    const char* what;
    std::string bytes;
    std::size_t chunk;
    int good;                         // reads before the failing one; -1: none fails
    std::vector<std::string> lines;   // read after the first line
    std::string_view endTestFailure;  // what the end-of-input test meets after them
    std::string_view readFailure;     // what the read after them meets; "" at the end
  } cases[] = {
      {"the end of the input", "t\r\na\r\nb", 0, -1, {"a", "b"}, "", ""},
      {"a 1Ah",
       "t\r\na\r\n\x1a"
       "mark\r\n",
       0,
       -1,
       {"a"},
       "",
       ""},
      {"a line too long",
       "t\r\na\r\n" + std::string(32767, 'x') + "\r\nmark\r\n",
       0,
       -1,
       {"a"},
       "",
       kIllegalFunctionCall},
      // Each read hands out one line; the fourth read fails before a line.
      {"a failing read at a line's start", "t\r\na\r\nb\r\nc\r\n", 3, 2, {"a"}, kDeviceIoError, kDeviceIoError},
      // The second read ends inside "bb"; the third fails.
      {"a failing read inside a line", "tttt\r\nbbbbbbbb\r\n", 4, 2, {}, "", kDeviceIoError},
  };
  for (const auto& c : cases) {
    writeFile(dir / "log.txt", c.bytes);
    for (bool isPipe : {false, true}) {
      testing::FaultyFileSystem fileSystem;
      standForLog(fileSystem, c.chunk, isPipe, c.good);
      InputLog log(fileSystem);
      log.open(dir / "log.txt");
      log.readLine();
      EXPECT_EQ(0u, log.lookAhead(2048, kMark)) << c.what;
      // A later look finds nothing past the stop either.
      EXPECT_EQ(0u, log.lookAhead(2048, kMark)) << c.what;
      for (const std::string& expected : c.lines) {
        EXPECT_FALSE(log.atEnd()) << c.what;
        EXPECT_EQ(expected, log.readLine()) << c.what;
      }
      std::string endTest = failureOf([&] { EXPECT_EQ(c.readFailure.empty(), log.atEnd()) << c.what; });
      EXPECT_EQ(c.endTestFailure, endTest) << c.what << (isPipe ? ", a pipe" : ", a file");
      std::string read = failureOf([&] { log.readLine(); });
      EXPECT_EQ(c.readFailure.empty() ? kInputPastEndOfFile : c.readFailure, read) << c.what;
    }
  }
}

TEST(InputLogAheadTest, AReadThatFailsForTheLookFailsForTheReader) {
  // Each read hands out one line, so the look reads on past the reader and
  // its third read fails: the look finds nothing, and the reader meets the
  // same failure at the same line, from a file as from a pipe.
  TempDir dir;
  writeFile(dir / "log.txt", "t\r\na\r\nmark\r\nb\r\n");
  for (bool isPipe : {false, true}) {
    testing::FaultyFileSystem fileSystem;
    standForLog(fileSystem, 3, isPipe, 2);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    EXPECT_EQ("t", log.readLine());
    EXPECT_EQ(0u, log.lookAhead(2048, kMark));
    EXPECT_EQ(3, fileSystem.calls(Call::kRead));
    EXPECT_FALSE(log.atEnd());
    EXPECT_EQ("a", log.readLine());
    EXPECT_EQ(0u, log.lookAhead(2048, kMark));
    EXPECT_EQ(3, fileSystem.calls(Call::kRead)) << "no read is tried past a stop";
    try {
      log.atEnd();
      ADD_FAILURE() << "the failed read is not met";
    } catch (const RunFailure& failure) {
      EXPECT_EQ(kDeviceIoError, std::string(failure.what()));
      EXPECT_EQ(3u, failure.line);
    }
  }
}

TEST(InputLogAheadTest, KeptLinesAreHandedOutAgain) {
  // Long lines, so that some of the kept ones are read again from the log
  // or the scratch file; an empty one and one that lost a NUL among them.
  std::vector<std::string> lines;
  std::string bytes = "trigger\r\n";
  for (int number = 0; number < 200; ++number) {
    std::string line = number == 150 ? "" : std::to_string(number) + std::string(25000, 'k');
    bytes += (number == 170 ? line + "\0"s : line) + "\r\n";
    lines.push_back(line);
  }
  bytes += "mark\r\nafter\r\n";
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  for (bool isPipe : {false, true}) {
    testing::FaultyFileSystem fileSystem;
    standForLog(fileSystem, 0, isPipe);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    log.readLine();
    ASSERT_EQ(201u, log.lookAhead(2048, kMark));
    log.keepFromHere();
    for (const std::string& line : lines) EXPECT_EQ(line, log.readLine());
    EXPECT_EQ("mark", log.readLine());
    std::vector<std::string> replayed;
    log.replayKept(3, 190, [&](std::string_view line) { replayed.emplace_back(line); });
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.begin() + 193), replayed)
        << (isPipe ? "a pipe" : "a file");
    log.forgetKept();
    EXPECT_EQ(0u, log.heldMemoryBytes());
    EXPECT_EQ("after", log.readLine());
    EXPECT_TRUE(log.atEnd());
  }
}

}  // namespace
}  // namespace kavelor
