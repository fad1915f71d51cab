// A failed export write and a termination signal in one run: with held
// writes the run must end as writes at every close end it. A failure that
// writes at every close would have met before the signal wins: status 1,
// the failure's report, no "ended by". Each run goes in a child process of
// its own, which takes the signal (sent to itself while the log is read, at
// the read that hands out a chosen byte) into its own pending signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../console/fake_terminal.h"
#include "../io/faulty_file_system.h"
#include "../io/test_support.h"
#include "console/display.h"
#include "io/signals.h"
#include "run/run_driver.h"
#include "run/run_report.h"

namespace kavelor {
namespace {

using testing::crlf;
using testing::FaultyFileSystem;
using testing::kDatabaseHeader;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

// Records of three formats, some of them one after another with no read
// of the log between their closes.
std::string log() {
  return crlf({"chat",
               kDatabaseHeader,
               "     Title: Soup",
               "      1 c  Barley",
               std::string(77, '-'),
               "*-*",
               "(dropped)",
               "Title: Toast",
               "*-*",
               "=====< RECIPE EXTRACTED FROM VITTLES v1.0 >=====",
               "any",
               "text",
               "here",
               "Recipe title...: Pie",
               "Keywords.......: Pies",
               "Source.........: cards",
               "Serves 4",
               "--- end",
               "-Begin Recipe Export- two",
               "skip",
               "Title: Two",
               "-End Recipe Export-",
               "bye"});
}

// Hands out the log one byte a read, and sends the process a SIGTERM at
// the read that hands out byte `signalAt` (counted from 1; 0: never).
class SignallingDisk : public FaultyFileSystem {
 public:
  explicit SignallingDisk(std::size_t signalAt) : signalAt_(signalAt) { chunkReads(1); }
  IoError read(int descriptor, char* buffer, std::size_t size, std::size_t& got) override {
    IoError error = FaultyFileSystem::read(descriptor, buffer, size, got);
    handed_ += got;
    if (signalAt_ != 0 && handed_ >= signalAt_) {
      signalAt_ = 0;
      ::kill(::getpid(), SIGTERM);  // taken by the handler before kill returns
    }
    return error;
  }

 private:
  std::size_t signalAt_;
  std::size_t handed_ = 0;
};

// A disk with no room that sends the process a SIGTERM at the first close
// after a write has failed: while the failure report closes the files.
class SignalAtReportDisk : public FaultyFileSystem {
 public:
  SignalAtReportDisk() { limitDisk(0); }
  IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                  std::size_t& written) override {
    const IoError error = FaultyFileSystem::writeAt(target, data, size, offset, written);
    failed_ = failed_ || error != IoError::kNone;
    return error;
  }
  void close(int descriptor) override {
    if (failed_ && !sent_) {
      sent_ = true;
      ::kill(::getpid(), SIGTERM);
    }
    FaultyFileSystem::close(descriptor);
  }

 private:
  bool failed_ = false;
  bool sent_ = false;
};

class CapturedOutput : public RunOutput {
 public:
  void standardOutput(std::string_view) override {}
  void standardError(std::string_view text) override { err += text; }
  std::string err;
};

struct Outcome {
  int status = 0;
  bool signalled = false;  // a signal was pending when the run ended
  std::string transcript;
  std::string report;
  std::vector<std::string> files;
};

// One whole run in a child process, in a fresh folder, on the disk that
// `makeDisk` makes there.
template <typename MakeDisk>
Outcome runInChild(MakeDisk makeDisk, ExportFile::Writes writes) {
  TempDir dir;
  writeFile(dir / "log.txt", log());
  const pid_t child = ::fork();
  if (child == 0) {
    installSignalHandlers();
    std::filesystem::current_path(dir / "");
    auto disk = makeDisk();
    testing::FakeTerminal terminal;
    CapturedOutput output;
    int status;
    {
      Display display(terminal, Display::Mode::kTranscript, 25);
      status = RunDriver({"log.txt"}, *disk, display, writes, &output);
    }
    writeFile("transcript.out", terminal.output);
    writeFile("report.out", output.err);
    writeFile("signalled.out", pendingSignal() != 0 ? "yes" : "no");
    std::_Exit(status);
  }
  int waited = 0;
  ::waitpid(child, &waited, 0);
  Outcome outcome;
  outcome.status = WIFEXITED(waited) ? WEXITSTATUS(waited) : -1;
  outcome.signalled = readFile(dir / "signalled.out") == "yes";
  outcome.transcript = readFile(dir / "transcript.out");
  outcome.report = readFile(dir / "report.out");
  const std::string folder = std::filesystem::canonical(dir / "").string();
  for (std::size_t at = outcome.report.find(folder); at != std::string::npos; at = outcome.report.find(folder))
    outcome.report.replace(at, folder.size(), "{dir}");
  for (const char* name : {"log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"})
    outcome.files.push_back(std::filesystem::exists(dir / name) ? readFile(dir / name) : "<none>");
  return outcome;
}

// A run on a disk of `room` bytes that takes a SIGTERM at byte `signalAt`.
Outcome runInChild(std::size_t room, std::size_t signalAt, ExportFile::Writes writes) {
  return runInChild(
      [&] {
        auto disk = std::make_unique<SignallingDisk>(signalAt);
        disk->limitDisk(room);
        return disk;
      },
      writes);
}

TEST(FailureAndSignalTest, AFailureBeforeTheSignalWins) {
  const std::size_t size = log().size();
  for (std::size_t room : {std::size_t{0}, std::size_t{150}, std::size_t{400}}) {
    for (std::size_t signalAt = 1; signalAt <= size; ++signalAt) {
      const Outcome atClose = runInChild(room, signalAt, ExportFile::Writes::kAtClose);
      const Outcome held = runInChild(room, signalAt, ExportFile::Writes::kHeld);
      const std::string where = "room " + std::to_string(room) + ", signal at byte " + std::to_string(signalAt);
      const bool failed = atClose.report.find("Disk full") != std::string::npos;
      const bool signalled = atClose.report.find("ended by SIGTERM") != std::string::npos;
      ASSERT_NE(failed, signalled) << where << "\n" << atClose.report;
      ASSERT_EQ(failed ? 1 : 128 + SIGTERM, atClose.status) << where;
      ASSERT_EQ(atClose.status, held.status) << where << "\nheld: " << held.report;
      ASSERT_EQ(failed, held.report.find("Disk full") != std::string::npos) << where << "\n" << held.report;
      ASSERT_EQ(signalled, held.report.find("ended by") != std::string::npos) << where << "\n" << held.report;
      ASSERT_TRUE(atClose.transcript == held.transcript) << where << "\nat close: " << visible(atClose.transcript, 3000)
                                                         << "\nheld:     " << visible(held.transcript, 3000);
      ASSERT_EQ(atClose.files, held.files) << where;
    }
  }
}

// With no key to wait for, the report is the failure's to its end: a
// signal that comes while it closes the files changes nothing.
TEST(FailureAndSignalTest, ASignalDuringAReportWithNoKeyWaitChangesNothing) {
  for (ExportFile::Writes writes : {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld}) {
    const Outcome outcome = runInChild([] { return std::make_unique<SignalAtReportDisk>(); }, writes);
    ASSERT_TRUE(outcome.signalled) << "the signal was never sent";
    EXPECT_EQ(1, outcome.status);
    EXPECT_NE(std::string::npos, outcome.report.find("Disk full")) << outcome.report;
    EXPECT_EQ(std::string::npos, outcome.report.find("ended by")) << outcome.report;
  }
}

}  // namespace
}  // namespace kavelor
