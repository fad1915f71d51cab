// The reader against a plain reference that applies the reading rules one
// byte at a time, with the file system handing out reads of chosen or
// random sizes: a table of reads that split the bytes that matter, then a
// randomized loop over random logs. And a log that comes through a pipe is
// handed out line by line as it comes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "faulty_file_system.h"
#include "io/input_log.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using namespace std::string_view_literals;
using testing::failureOf;
using testing::Reading;
using testing::referenceReading;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

// Reads the whole log as the scan does: the end-of-input test before each
// read, and once more while the line is still in use.
Reading readerReading(const std::string& path, std::function<std::size_t()> nextSize) {
  // Reads of the sizes that `nextSize` picks, never more than asked for.
  testing::FaultyFileSystem fileSystem;
  fileSystem.scheduleReads(std::move(nextSize));
  InputLog log(fileSystem);
  log.open(path);
  Reading reading;
  reading.failure = failureOf([&] {
    while (!log.atEnd()) {
      std::string_view line = log.readLine();
      log.atEnd();
      reading.lines.emplace_back(line);
    }
  });
  return reading;
}

// Reads of the given sizes in turn, then reads as large as asked for.
std::function<std::size_t()> inTurn(std::vector<std::size_t> sizes) {
  return [sizes = std::move(sizes), next = std::size_t{0}]() mutable {
    return next < sizes.size() ? sizes[next++] : LogWindow::kReadSize;
  };
}

std::string lines(std::size_t count, std::size_t length, std::string_view end = "\r\n") {
  std::string bytes;
  for (std::size_t line = 0; line < count; ++line) bytes += std::string(length, 'x') + std::string(end);
  return bytes;
}

TEST(InputLogReferenceTest, ReadsThatSplitWhatMatters) {
  constexpr std::size_t kBuffer = LogWindow::kReadSize;
  // A log of 1000-byte lines that fills a whole buffer but for `left` bytes.
  const std::size_t left = kBuffer % 1000;
  const std::string full = lines(kBuffer / 1000, 998);
  const struct {
    const char* what;
    std::string bytes;
    std::vector<std::size_t> reads;
  } cases[] = {
      {"CR | LF", "ab\r\ncd\r\n", {3}},
      {"LF | CR: the CR is text", "a\n\rb\r\n", {2}},
      {"LF NUL | CR: the NUL parts them", "a\n\0\rb\r\n"s, {3}},
      {"LF | NUL CR", "a\n\0\rb\r\n"s, {2}},
      {"CR | CR LF", "a\r\r\nb", {2}},
      {"CR LF | LF", "a\r\n\nb\r\n", {3}},
      {"| 1Ah",
       "ab\r\n\x1a"
       "cd\r\n",
       {4}},
      {"CR | 1Ah",
       "ab\r\x1a"
       "cd\r\n",
       {3}},
      {"a line over many reads", "abcdefgh\r\nij\r\n", {1, 1, 1, 2, 3, 1}},
      {"NUL | NUL", "a\0\0b\r\n"s, {2, 1}},
      {"the longest line over reads", std::string(kMaxLineLength, 'y') + "\r\nz\r\n", {10000, 20000, 2766, 1}},
      {"one past the longest over reads", std::string(kMaxLineLength + 1, 'y') + "\r\n", {10000, 22767}},
      {"a full buffer ending in CR | LF", full + std::string(left - 1, 'w') + "\r\nnext\r\n", {}},
      {"a full buffer ending in LF | CR", full + std::string(left - 1, 'w') + "\n\rnext\r\n", {}},
      {"a full buffer ending in NUL", full + std::string(left - 1, 'w') + "\0v\r\n"s, {}},
      {"a full buffer | 1Ah",
       full + std::string(left - 2, 'w') +
           "\r\n\x1a"
           "tail",
       {}},
      {"the longest line across a full buffer", full + std::string(kMaxLineLength, 'c') + "\r\n", {}},
      {"one past the longest across a full buffer", full + std::string(kMaxLineLength + 1, 'c') + "\r\n", {}},
      {"a short read before a full one", "abc\r\n" + full + "tail\r\n", {5}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    writeFile(dir / "log.txt", c.bytes);
    EXPECT_EQ(referenceReading(c.bytes), readerReading(dir / "log.txt", inTurn(c.reads))) << c.what;
  }
  // The reference itself, on the cases whose lines are short to write.
  EXPECT_EQ((Reading{{"a\n", "b"}, ""}), referenceReading("a\n\0\rb\r\n"s));
  EXPECT_EQ((Reading{{"a\n\rb"}, ""}), referenceReading("a\n\rb\r\n"));
  EXPECT_EQ((Reading{{"a", "", "b"}, ""}), referenceReading("a\r\r\nb"));
  EXPECT_EQ((Reading{{"a", "\nb"}, ""}), referenceReading("a\r\n\nb\r\n"));
  EXPECT_EQ((Reading{{"ab"}, ""}), referenceReading("ab\r\x1a"
                                                    "cd\r\n"));
  EXPECT_EQ((Reading{{}, std::string(kIllegalFunctionCall)}), referenceReading(std::string(kMaxLineLength + 1, 'y')));
}

// A random log: lines of random lengths, now and then near the longest,
// with line ends of every kind and NUL, LF, CR and 1Ah scattered in them.
std::string randomLog(std::mt19937& random, std::size_t size) {
  static constexpr std::string_view kEnds[] = {"\r\n"sv, "\r\n"sv,   "\r\n"sv,   "\r"sv,    "\n"sv,
                                               "\n\r"sv, "\r\r\n"sv, "\r\n\n"sv, "\0\r\n"sv};
  static const char kScattered[] = {'\0', '\n', '\r', '\x1a', '\0', '\n', '\xff', '\x80'};
  std::string log;
  const bool withEndOfFile = random() % 4 == 0;
  while (log.size() < size) {
    std::size_t length = random() % 8 == 0 ? random() % 1000 : random() % 90;
    if (random() % 200 == 0) length = kMaxLineLength - 3 + random() % 6;
    const std::size_t start = log.size();
    log.append(length, static_cast<char>('a' + random() % 26));
    const std::size_t scattered = random() % 3 == 0 ? random() % 4 : 0;
    for (std::size_t count = 0; count < scattered && length > 0; ++count) {
      char byte = kScattered[random() % sizeof kScattered];
      if (byte == '\x1a' && !withEndOfFile) byte = '\0';
      log[start + random() % length] = byte;
    }
    log += kEnds[random() % std::size(kEnds)];
  }
  log.resize(size);
  return log;
}

TEST(InputLogReferenceTest, RandomLogsAndReadSizes) {
  std::mt19937 random(7321);
  TempDir dir;
  for (int round = 0; round < 400; ++round) {
    // Mostly small logs read in small pieces; now and then one of a few
    // buffers, read in pieces of up to a buffer or in whole buffers.
    const bool large = round % 20 == 0;
    const std::size_t size = large ? LogWindow::kReadSize + random() % (2 * LogWindow::kReadSize) : random() % 20000;
    const std::string log = randomLog(random, size);
    std::size_t largest = large ? (round % 40 == 0 ? LogWindow::kReadSize : 1 + random() % LogWindow::kReadSize)
                                : 1 + random() % (random() % 2 == 0 ? 16 : 4096);
    std::mt19937 reads(static_cast<unsigned>(round));
    writeFile(dir / "log.txt", log);
    Reading expected = referenceReading(log);
    Reading got = readerReading(dir / "log.txt", [&] { return 1 + reads() % largest; });
    ASSERT_EQ(expected, got) << "round " << round << ", " << size << " bytes, reads of up to " << largest;
  }
}

// A FIFO whose writer sends one line at a time and waits until the reader
// has handed it out before it sends the next.
TEST(InputLogReferenceTest, APipeHandsOutEachLineAsItComes) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  ASSERT_EQ(0, ::mkfifo(path.c_str(), 0600));
  const std::vector<std::string> sent = {
      "first\r\n", "with a NUL\0 in it\r\n"s, "\r\n", std::string(30000, 'l') + "\r\n", "an LF\nthen CR LF\r\n",
      "last\r\n"};
  std::mutex mutex;
  std::condition_variable handedOut;
  std::size_t linesRead = 0;
  int late = 0;
  std::thread writer([&] {
    std::FILE* fifo = std::fopen(path.c_str(), "wb");
    if (fifo == nullptr) return;
    for (std::size_t line = 0; line < sent.size(); ++line) {
      std::fwrite(sent[line].data(), 1, sent[line].size(), fifo);
      std::fflush(fifo);
      std::unique_lock<std::mutex> lock(mutex);
      if (!handedOut.wait_for(lock, std::chrono::seconds(10), [&] { return linesRead > line; })) ++late;
    }
    std::fclose(fifo);
  });
  PosixFileSystem fileSystem;
  InputLog log(fileSystem);
  std::vector<std::string> got;
  std::string failure = failureOf([&] {
    log.open(path);
    while (!log.atEnd()) {
      got.emplace_back(log.readLine());
      std::lock_guard<std::mutex> lock(mutex);
      ++linesRead;
      handedOut.notify_one();
    }
  });
  writer.join();
  EXPECT_EQ("", failure);
  EXPECT_EQ(0, late) << "lines the reader held back until more came";
  EXPECT_EQ(
      (std::vector<std::string>{"first", "with a NUL in it", "", std::string(30000, 'l'), "an LF\nthen CR LF", "last"}),
      got);
}

}  // namespace
}  // namespace kavelor
