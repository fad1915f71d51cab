#include "io/input_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

constexpr std::size_t kReaderBuffer = LogWindow::kReadSize;
// The read size of the tests of the reading rules: small, so that the
// cases at a read's end need few bytes before them.
constexpr std::size_t kSmallReads = 4096;

// Reads of at most this many bytes (0: as many as asked for), so that every
// byte of a log can fall on a refill of the reader's buffer.
constexpr std::size_t kChunks[] = {0, 1, 2, 3, 7};

// Every line of a log holding `bytes`, read the way the scan reads: the
// end-of-input test before each read, and once more while the line just
// read is still in use (the scan tests for the end before it copies a line
// into a record), so a line must outlive that test.
std::vector<std::string> readAllLines(const std::string& bytes, std::size_t chunk = 0) {
  TempDir dir;
  writeFile(dir / "log.txt", bytes);
  testing::FaultyFileSystem fileSystem;
  fileSystem.chunkReads(chunk);
  InputLog log(fileSystem, LogWindow::kMemoryLimit, kSmallReads);
  log.open(dir / "log.txt");
  std::vector<std::string> lines;
  while (!log.atEnd()) {
    std::string_view line = log.readLine();
    log.atEnd();
    lines.emplace_back(line);
  }
  return lines;
}

using testing::failureOf;

// Lines of 998 'x' with CR LF, 1000 bytes each, filling the log up to `size`
// bytes; `size` must be a multiple of 1000.
std::string filler(std::size_t size) {
  std::string bytes;
  for (std::size_t at = 0; at < size; at += 1000) bytes += std::string(998, 'x') + "\r\n";
  return bytes;
}

std::vector<std::string> fillerLines(std::size_t size) {
  return std::vector<std::string>(size / 1000, std::string(998, 'x'));
}

std::vector<std::string> concat(std::vector<std::string> first, const std::vector<std::string>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

TEST(InputLogTest, ReadingRules) {
  // Whole lines that fill the reader's first buffer to within toBoundary
  // bytes (fewer than 1000) of its end.
  const std::string head = filler(kSmallReads / 1000 * 1000);
  const std::vector<std::string> headLines = fillerLines(head.size());
  const std::size_t toBoundary = kSmallReads - head.size();
  const std::string tail(toBoundary - 1, 'y');

  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF ends a line", "a\r\nb\r\n", {"a", "b"}},
      {"a lone CR ends a line", "a\rb\rc", {"a", "b", "c"}},
      {"an empty line between CR LF", "a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"LF alone never ends a line", "a\nb\nc\r\n", {"a\nb\nc"}},
      {"LF alone at the end", "a\n", {"a\n"}},
      {"a CR right after an LF is text", "a\n\rb\r\n", {"a\n\rb"}},
      {"LF CR LF: the CR is text, the last LF too", "a\n\r\nb\r\n", {"a\n\r\nb"}},
      {"LF CR CR: the second CR ends the line", "a\n\r\rb", {"a\n\r", "b"}},
      {"a CR LF LF keeps the second LF for the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"CR CR gives an empty line", "a\r\rb\r", {"a", "", "b"}},
      {"a dropped NUL parts an LF from a CR", "a\n\0\rb\r"s, {"a\n", "b"}},
      {"NUL is dropped", "a\0b\0\r\n"s, {"ab"}},
      {"a NUL-only line is an empty line", "a\r\n\0\0\0\r\nb\r\n"s, {"a", "", "b"}},
      {"a NUL before the first byte", "\0a\r\n"s, {"a"}},
      {"1Ah mid-line ends the input",
       "ab\x1a"
       "cd\r\nef\r\n",
       {"ab"}},
      {"1Ah right after a line end",
       "ab\r\n\x1a"
       "cd\r\n",
       {"ab"}},
      {"1Ah as the first byte: an empty log",
       "\x1a"
       "ab\r\n",
       {}},
      {"an empty file", "", {}},
      {"the last line needs no line end", "a\r\nb", {"a", "b"}},
      {"a CR as the file's last byte", "a\r\nb\r", {"a", "b"}},
      {"a lone CR at the end", "\r", {""}},
      {"NULs after the last line end make one more empty line", "a\r\n\0"s, {"a", ""}},
      {"blanks, tabs, quotes and commas are text", " \t\"a,b\" \r", {" \t\"a,b\" "}},
      {"high bytes are text", "\xc9\xcd\xff\x7f\r\n", {"\xc9\xcd\xff\x7f"}},
      {"CR LF split across the buffer boundary", head + tail + "\r\nnext\r\n", concat(headLines, {tail, "next"})},
      {"a lone CR as the buffer's last byte", head + tail + "\rnext\r\n", concat(headLines, {tail, "next"})},
      {"an LF-CR pair split across the buffer boundary", head + tail + "\n\rz\r\n",
       concat(headLines, {tail + "\n\rz"})},
      {"a line running across the buffer boundary", head + tail + "abc\r\n", concat(headLines, {tail + "abc"})},
      {"1Ah as the first byte of the second buffer",
       head + tail +
           "\r\x1a"
           "more\r\n",
       concat(headLines, {tail})},
      {"a NUL as the first byte of the second buffer", head + tail + "q\0r\r\n"s, concat(headLines, {tail + "qr"})},
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : kChunks) {
      EXPECT_EQ(c.lines, readAllLines(c.bytes, chunk)) << c.what << ", reads of " << chunk << ": " << visible(c.bytes);
    }
  }
}

TEST(InputLogTest, EndOfInputTest) {
  TempDir dir;
  PosixFileSystem fileSystem;
  const struct {
    std::string bytes;
    int lines;  // after this many reads the log is at its end, and not before
  } cases[] = {
      {"a\r\nb\r\n", 2},
      {"a\r\nb", 2},
      {"a\r\nb\r", 2},
      {"a\r\n\x1a"
       "tail",
       1},
      {"a\x1a", 1},
      {"", 0},
      {"\x1a", 0},
      {"a\r\n\r\n", 2},
  };
  for (const auto& c : cases) {
    writeFile(dir / "log.txt", c.bytes);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    std::string slot;
    for (int read = 0; read < c.lines; ++read) {
      EXPECT_FALSE(log.atEnd()) << visible(c.bytes) << " before read " << read + 1;
      log.readLine(slot);
    }
    EXPECT_TRUE(log.atEnd()) << visible(c.bytes);
    EXPECT_TRUE(log.atEnd()) << "the test reads nothing: " << visible(c.bytes);
  }
}

TEST(InputLogTest, ReadingPastTheEnd) {
  TempDir dir;
  PosixFileSystem fileSystem;
  for (const std::string& bytes : {"a\r\n"s, "a"s,
                                   "a\x1a"
                                   "b\r\n"s,
                                   ""s, "\x1a"s}) {
    writeFile(dir / "log.txt", bytes);
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    std::string slot;
    if (!bytes.empty() && bytes[0] != '\x1a') log.readLine(slot);
    EXPECT_EQ(kInputPastEndOfFile, failureOf([&] { log.readLine(slot); })) << visible(bytes);
    // Every further read fails the same way.
    EXPECT_EQ(kInputPastEndOfFile, failureOf([&] { log.readLine(slot); })) << visible(bytes);
  }
}

TEST(InputLogTest, LineLengthLimit) {
  const std::string head = filler(kReaderBuffer / 1000 * 1000);
  const struct {
    const char* what;
    std::string bytes;
    std::size_t lineLength;  // of the last line read; 0: the read fails
  } cases[] = {
      {"32,766 characters", std::string(32766, 'a') + "\r\n", 32766},
      {"32,767 characters", std::string(32767, 'a') + "\r\n", 0},
      {"32,767 characters without a line end", std::string(32767, 'a'), 0},
      {"32,766 characters and NULs",
       std::string(16000, 'a') + std::string(50, '\0') + std::string(16766, 'b') + "\0\r\n"s, 32766},
      {"32,767 characters split by NULs",
       std::string(16000, 'a') + std::string(5, '\0') + std::string(16767, 'b') + "\r\n", 0},
      {"32,766 with LFs inside", std::string(32764, 'a') + "\nb\r\n", 32766},
      {"32,767 with an LF-CR pair inside", std::string(32764, 'a') + "\n\r\n", 0},
      {"32,766 across the buffer boundary", head + std::string(32766, 'c') + "\r\n", 32766},
      {"32,767 across the buffer boundary", head + std::string(32767, 'c') + "\r\n", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir / "log.txt", c.bytes);
    for (std::size_t chunk : {std::size_t{0}, std::size_t{3}}) {
      testing::FaultyFileSystem fileSystem;
      fileSystem.chunkReads(chunk);
      InputLog log(fileSystem);
      log.open(dir / "log.txt");
      std::string slot;
      std::string failure = failureOf([&] {
        while (!log.atEnd()) log.readLine(slot);
      });
      if (c.lineLength == 0) {
        EXPECT_EQ(kIllegalFunctionCall, failure) << c.what << ", reads of " << chunk;
      } else {
        EXPECT_EQ("", failure) << c.what << ", reads of " << chunk;
        EXPECT_EQ(c.lineLength, slot.size()) << c.what << ", reads of " << chunk;
      }
    }
  }
}

TEST(InputLogTest, ReadErrorIsDeviceIoError) {
  TempDir dir;
  writeFile(dir / "log.txt", "abc\r\ndefgh\r\n");
  // Two reads of four bytes each, then every read fails.
  testing::FaultyFileSystem fileSystem;
  fileSystem.chunkReads(4);
  fileSystem.failFrom(testing::FaultyFileSystem::Call::kRead, 3, IoError::kDevice);
  InputLog log(fileSystem);
  log.open(dir / "log.txt");
  std::string slot;
  log.readLine(slot);
  EXPECT_EQ("abc", slot);
  EXPECT_EQ(kDeviceIoError, failureOf([&] {
              while (!log.atEnd()) log.readLine(slot);
            }));
}

TEST(InputLogTest, SlotIsReplacedNotAppended) {
  TempDir dir;
  writeFile(dir / "log.txt", "a long first line\r\nb\r\n");
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  log.open(dir / "log.txt");
  std::string slot = "left over";
  log.readLine(slot);
  EXPECT_EQ("a long first line", slot);
  log.readLine(slot);
  EXPECT_EQ("b", slot);
}

TEST(InputLogTest, OpenFailures) {
  TempDir dir;
  writeFile(dir / "plain.txt", "a\r\n");
  std::filesystem::create_directory(dir / "folder");
  const struct {
    std::string name;
    std::string_view message;
  } cases[] = {
      {"", kBadFileNameOrNumber},
      {dir / "a*b.txt", kBadFileName},
      {dir / "a?b.txt", kBadFileName},
      {dir / "plain.tx?", kBadFileName},  // a wildcard even where a file would match
      {dir / std::string(300, 'n'), kBadFileName},
      {dir / "missing.txt", kFileNotFound},
      {dir / "nowhere/log.txt", kPathNotFound},
      {dir / "nowhere/deeper/log.txt", kPathNotFound},
      {dir / "plain.txt/log.txt", kPathNotFound},
      {dir / "folder", kPathFileAccessError},
  };
  PosixFileSystem fileSystem;
  for (const auto& c : cases) {
    InputLog log(fileSystem);
    EXPECT_EQ(c.message, failureOf([&] { log.open(c.name); })) << c.name;
    EXPECT_FALSE(log.isOpen()) << c.name;
  }
}

TEST(InputLogTest, OpenRefusedWithoutReadPermission) {
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind the superuser";
  TempDir dir;
  writeFile(dir / "log.txt", "a\r\n");
  std::filesystem::permissions(dir / "log.txt", std::filesystem::perms::none);
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  EXPECT_EQ(kPathFileAccessError, failureOf([&] { log.open(dir / "log.txt"); }));
}

TEST(InputLogTest, OpenMeetsAnExclusiveLock) {
  TempDir dir;
  writeFile(dir / "log.txt", "a\r\n");
  int holder = ::open((dir / "log.txt").c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  EXPECT_EQ(kPermissionDenied, failureOf([&] { log.open(dir / "log.txt"); }));
  ::close(holder);
  // Another reader's shared lock does not keep the log out.
  holder = ::open((dir / "log.txt").c_str(), O_RDONLY);
  ASSERT_EQ(0, ::flock(holder, LOCK_SH | LOCK_NB));
  EXPECT_EQ("", failureOf([&] { log.open(dir / "log.txt"); }));
  ::close(holder);
}

// The line and the file that a reader's failure names, and the lines it
// counts: those handed out, not those that only lie in its buffer.
TEST(InputLogTest, CountsHandedLinesAndNamesItsFailures) {
  TempDir dir;
  const std::string name = dir / "log.txt";
  writeFile(name, "one\r\ntwo\r\n" + std::string(40000, 'x') + "\r\nfour\r\n");
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  log.open(name);
  EXPECT_EQ(name, log.name());
  EXPECT_EQ(0u, log.linesHanded());
  EXPECT_EQ("one", log.readLine());
  EXPECT_EQ(1u, log.linesHanded()) << "the whole log is in the buffer, but one line was handed out";
  log.readLine();
  try {
    log.readLine();
    FAIL() << "a line of 40,000 characters was read";
  } catch (const RunFailure& failure) {
    EXPECT_EQ(kIllegalFunctionCall, std::string(failure.what()));
    EXPECT_EQ(name, failure.file);
    EXPECT_EQ(3u, failure.line);
  }
  EXPECT_EQ(2u, log.linesHanded());

  InputLog missing(fileSystem);
  try {
    missing.open(dir / "missing.txt");
    FAIL();
  } catch (const RunFailure& failure) {
    EXPECT_EQ(dir / "missing.txt", failure.file);
    EXPECT_EQ(0u, failure.line);
  }
}

// A line too long to read is measured for the report: its characters (NULs
// left out) and line feeds, to its end where the bytes read reach it.
TEST(InputLogTest, MeasuresALineTooLong) {
  const std::string lfText = [] {
    std::string text;
    for (int line = 0; line < 2000; ++line) text += "a line of chat that ends in LF\n";
    return text;  // 62,000 bytes
  }();
  // Past the reader's buffer: a file is read on, a pipe is not.
  constexpr std::uint64_t kBuffer = kReaderBuffer;
  const std::string huge = std::string(kBuffer + 1000, 'y') + "\n" + std::string(1000, 'z');
  const struct {
    const char* what;
    std::string bytes;
    bool pipe;
    std::uint64_t characters;
    std::uint64_t lineFeeds;
    bool whole;
  } cases[] = {
      {"LF alone, the whole file", lfText, false, 62000, 2000, true},
      {"ended by CR, then more", std::string(40000, 'x') + "\r\nnext\r\n", false, 40000, 0, true},
      {"NULs are no characters", std::string(20000, 'x') + std::string(10, '\0') + std::string(20000, 'x') + "\r",
       false, 40000, 0, true},
      {"a CR after an LF is text", std::string(33000, 'x') + "\n\r" + "tail\r", false, 33006, 1, true},
      {"ended by 1Ah", std::string(35000, 'x') + "\x1a" + "after", false, 35000, 0, true},
      {"read on past the buffer", huge, false, kBuffer + 2001, 1, true},
      {"a pipe is not read on", huge, true, kBuffer, 0, false},
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir / "log.txt", c.bytes);
    // A pipe's reads may wait: nothing past the bytes already read is
    // looked at.
    testing::FaultyFileSystem fileSystem;
    if (c.pipe) fileSystem.readsWait();
    InputLog log(fileSystem);
    log.open(dir / "log.txt");
    EXPECT_EQ(kIllegalFunctionCall, failureOf([&] { log.readLine(); })) << c.what;
    EXPECT_EQ(c.characters, log.longLine().characters) << c.what;
    EXPECT_EQ(c.lineFeeds, log.longLine().lineFeeds) << c.what;
    EXPECT_EQ(c.whole, log.longLine().whole) << c.what;
  }
}

}  // namespace
}  // namespace kavelor
