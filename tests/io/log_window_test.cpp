// The readers over the window on the log: by the reading rules whatever
// the size of each read, ahead of one another or behind, with the bytes
// kept in memory or below it; and a stop (a failed read, the end of a
// pipe) met by every reader where it stands; and a call below memory
// that a termination signal cuts short.
#include "io/log_window.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "io/line_reader.h"
#include "io/run_failure.h"
#include "io/signals.h"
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

// The first call of one kind below memory takes a SIGTERM and answers
// kInterrupted, as one on a network or FUSE file system may.
class CutBelowMemory : public testing::FaultyFileSystem {
 public:
  enum class Cut { kOpenScratch, kScratchWrite, kScratchRead, kReadAgain };
  explicit CutBelowMemory(Cut cut) : cut_(cut) {}
  bool sent() const { return sent_; }

  IoError openScratch(AppendTarget& target, std::string& folder) override {
    if (cut_ == Cut::kOpenScratch) return this->cut();
    const IoError error = FaultyFileSystem::openScratch(target, folder);
    scratch_ = target.descriptor;
    return error;
  }
  IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                  std::size_t& written) override {
    written = 0;
    if (cut_ == Cut::kScratchWrite && target.descriptor == scratch_) return cut();
    return FaultyFileSystem::writeAt(target, data, size, offset, written);
  }
  IoError readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) override {
    if (cut_ == Cut::kScratchRead && descriptor == scratch_) return cut();
    return FaultyFileSystem::readAt(descriptor, buffer, size, offset);
  }
  IoError readUpTo(int descriptor, char* buffer, std::size_t size, std::uint64_t offset, std::size_t& got) override {
    got = 0;
    if (cut_ == Cut::kReadAgain) return cut();
    return FaultyFileSystem::readUpTo(descriptor, buffer, size, offset, got);
  }

 private:
  IoError cut() {
    if (!sent_) ::kill(::getpid(), SIGTERM);  // taken by the handler before kill returns
    sent_ = true;
    return IoError::kInterrupted;
  }
  Cut cut_;
  int scratch_ = -1;
  bool sent_ = false;
};

// Below memory, the scratch file's open, write or read, or a file's read
// again, cut short by the signal ends the run as the signal does, not as
// the failure of the scratch file or the log. Each case runs in a child
// process, whose pending signal stays its own.
TEST(LogWindowTest, ACallBelowMemoryCutShortByTheSignalEndsTheRunAsTheSignal) {
  using Cut = CutBelowMemory::Cut;
  TempDir dir;
  std::string bytes;
  for (int line = 0; line < 40; ++line) bytes += "line " + std::to_string(line) + "\r\n";
  writeFile(dir / "log.txt", bytes);
  const struct {
    const char* what;
    Cut cut;
  } cases[] = {
      {"the scratch file's open", Cut::kOpenScratch},
      {"a write to the scratch file", Cut::kScratchWrite},
      {"a read of the scratch file", Cut::kScratchRead},
      {"a read of a file again", Cut::kReadAgain},
  };
  // How the child's reading ended.
  enum Ended { kBySignal, kByFailure, kWhole, kNeverCut };
  for (const auto& c : cases) {
    const pid_t child = ::fork();
    if (child == 0) {
      installSignalHandlers();
      CutBelowMemory fileSystem(c.cut);
      fileSystem.chunkReads(16);
      if (c.cut != Cut::kReadAgain) fileSystem.readsWait();
      int ended = kWhole;
      try {
        // With 8 bytes of memory, what the look read ahead lies below
        // memory when the scan reads it.
        OpenLog log(fileSystem, dir / "log.txt", 8);
        LineReader look(log.window, LineReader::Role::kLook);
        LineReader scan(log.window, LineReader::Role::kScan);
        readAll(look);
        scan.refresh();
        readAll(scan);
      } catch (const RunInterrupted& interrupted) {
        ended = interrupted.signalNumber == SIGTERM ? kBySignal : kByFailure;
      } catch (const RunFailure&) {
        ended = kByFailure;
      }
      std::_Exit(fileSystem.sent() ? ended : kNeverCut);
    }
    int waited = 0;
    ASSERT_EQ(child, ::waitpid(child, &waited, 0));
    ASSERT_TRUE(WIFEXITED(waited)) << c.what;
    EXPECT_EQ(kBySignal, WEXITSTATUS(waited)) << c.what << " (1: a failure; 2: read whole; 3: never cut)";
  }
}

}  // namespace
}  // namespace kavelor
