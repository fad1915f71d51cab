// The readers over the window on the log: by the reading rules whatever
// the size of each read, ahead of one another or behind, with the bytes
// kept in memory or below it; and a stop (a failed read, the end of a
// pipe) met by every reader where it stands.
#include "io/log_window.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "io/line_reader.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::Reading;
using testing::referenceReading;
using testing::TempDir;
using testing::visible;
using testing::writeFile;
using Call = testing::FaultyFileSystem::Call;

// A log opened through `fileSystem` into a window.
struct OpenLog {
  OpenLog(testing::FaultyFileSystem& fileSystem, const std::string& path, std::size_t memoryLimit)
      : fileSystem_(fileSystem), window(fileSystem, memoryLimit) {
    FileIdentity identity;
    EXPECT_EQ(IoError::kNone, fileSystem.openForReading(path, descriptor, identity));
    window.attach(descriptor, fileSystem.readsMayWait(descriptor));
  }
  ~OpenLog() { fileSystem_.close(descriptor); }
  OpenLog(const OpenLog&) = delete;
  OpenLog& operator=(const OpenLog&) = delete;

  testing::FaultyFileSystem& fileSystem_;
  int descriptor = -1;
  LogWindow window;
};

// Every line a reader hands out, up to what ends the reading.
Reading readAll(LineReader& reader, LineMet* ended = nullptr) {
  Reading reading;
  for (;;) {
    std::string_view line;
    const LineMet met = reader.testEnd() == LineMet::kLine ? reader.read(line) : reader.testEnd();
    if (met == LineMet::kLine) {
      reading.lines.emplace_back(line);
      continue;
    }
    if (met == LineMet::kTooLong) reading.failure = kIllegalFunctionCall;
    if (met == LineMet::kStop) reading.failure = kDeviceIoError;
    if (ended != nullptr) *ended = met;
    return reading;
  }
}

std::vector<std::string> logs() {
  std::vector<std::string> logs = testing::lineEndOddities();
  logs.push_back(std::string(70, 'x') + "\r\n" + std::string(130, 'y') + "\r\r\n\r\n");
  // Random bytes, the ones that matter many times over.
  std::mt19937 random(20);
  const char pick[] = {'\r', '\n', '\0', 'a', 'b', ' ', '\r', '\n'};
  for (int log = 0; log < 4; ++log) {
    std::string bytes;
    for (int at = 0; at < 600; ++at) bytes += pick[random() % sizeof pick];
    logs.push_back(bytes + "\r\n");
  }
  logs.push_back(std::string(kMaxLineLength + 1, 'L') + "\r\n");
  return logs;
}

TEST(LogWindowTest, ReadersFollowTheRulesWhateverTheReads) {
  TempDir dir;
  for (const std::string& bytes : logs()) {
    writeFile(dir / "log.txt", bytes);
    const Reading expected = referenceReading(bytes);
    const std::size_t largest = bytes.size() > 1000 ? 4 : 70;
    for (std::size_t piece = 1; piece <= largest; ++piece) {
      for (bool isPipe : {false, true}) {
        // A look that reads the whole log ahead, then the scan's reader
        // behind it: with 8 bytes of memory most of what the scan reads
        // lies below memory, in the scratch file or again in the file.
        testing::FaultyFileSystem fileSystem;
        fileSystem.chunkReads(piece);
        if (isPipe) fileSystem.readsWait();
        OpenLog log(fileSystem, dir / "log.txt", 8);
        LineReader look(log.window, LineReader::Role::kLook);
        LineReader scan(log.window, LineReader::Role::kScan);
        const Reading ahead = readAll(look);
        scan.refresh();
        const Reading behind = readAll(scan);
        const std::string what =
            visible(bytes, 40) + ", reads of " + std::to_string(piece) + (isPipe ? ", a pipe" : "");
        EXPECT_EQ(expected, behind) << what;
        // The look reads no line too long whole, and measures none.
        if (expected.failure.empty()) {
          EXPECT_EQ(expected, ahead) << what;
        }
      }
    }
  }
}

TEST(LogWindowTest, AStopIsMetByEveryReaderWhereItStands) {
  TempDir dir;
  writeFile(dir / "log.txt", "first\r\nsecond\r\nthird\r\n");
  const struct {
    const char* what;
    bool isPipe;
    int goodReads;  // -1: none fails
    LineMet met;
    std::vector<std::string> lines;
  } cases[] = {
      {"a read that fails in a file", false, 2, LineMet::kStop, {"first", "second"}},
      {"a read that fails in a pipe", true, 2, LineMet::kStop, {"first", "second"}},
      {"a read that fails at the first byte", true, 0, LineMet::kStop, {}},
      {"the end of a pipe", true, -1, LineMet::kEnd, {"first", "second", "third"}},
  };
  for (const auto& c : cases) {
    testing::FaultyFileSystem fileSystem;
    fileSystem.chunkReads(8);  // "first\r\n" and a byte of the next line
    if (c.isPipe) fileSystem.readsWait();
    if (c.goodReads >= 0) fileSystem.failFrom(Call::kRead, c.goodReads + 1, IoError::kDevice);
    OpenLog log(fileSystem, dir / "log.txt", LogWindow::kMemoryLimit);
    LineReader look(log.window, LineReader::Role::kLook);
    LineReader scan(log.window, LineReader::Role::kScan);
    LineMet lookMet;
    LineMet scanMet;
    const Reading ahead = readAll(look, &lookMet);
    const int readsAhead = fileSystem.calls(Call::kRead);
    const std::uint64_t reach = log.window.reach();
    scan.refresh();
    const Reading behind = readAll(scan, &scanMet);
    EXPECT_EQ(c.lines, ahead.lines) << c.what;
    EXPECT_EQ(c.lines, behind.lines) << c.what;
    EXPECT_EQ(c.met, lookMet) << c.what;
    EXPECT_EQ(c.met, scanMet) << c.what;
    // Met at the same offset, with no read tried past it.
    EXPECT_EQ(reach, log.window.reach()) << c.what;
    EXPECT_EQ(readsAhead, fileSystem.calls(Call::kRead)) << c.what;
    EXPECT_EQ(reach, scan.position()) << c.what;
  }
}

}  // namespace
}  // namespace kavelor
