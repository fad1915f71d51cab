// A failed export write and a termination signal in one run: with held
// writes the run must end as writes at every close end it. A failure that
// writes at every close would have met before the signal wins: status 1,
// the failure's report, no "ended by". Each run goes in a child process of
// its own, which takes the signal (sent to itself while the log is read, at
// the read that hands out a chosen byte) into its own pending signal. And
// a signal that comes while a write waits for a reader that takes nothing
// still ends the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../console/fake_terminal.h"
#include "../io/faulty_file_system.h"
#include "../io/test_support.h"
#include "console/display.h"
#include "console/terminal.h"
#include "io/file_system.h"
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
  IoError close(int descriptor) override {
    if (failed_ && !sent_) {
      sent_ = true;
      ::kill(::getpid(), SIGTERM);
    }
    return FaultyFileSystem::close(descriptor);
  }

 private:
  bool failed_ = false;
  bool sent_ = false;
};

// An open of an export file that a SIGTERM cuts short (the open of a
// file on a slow network or FUSE file system, or of a device that waits):
// the signal's handler does not restart it, and the open answers
// kInterrupted. kProbe: the cut open is the look again at a kept file
// between two records (which a log that may wait gets); kTailRead: the
// read of the end of a file that stood before, which the open makes to
// find a 1Ah mark in it.
class SignalAtOpenDisk : public FaultyFileSystem {
 public:
  enum class Cut { kOpen, kProbe, kTailRead };
  explicit SignalAtOpenDisk(Cut cut) : cut_(cut) {
    if (cut == Cut::kProbe) {
      readsWait();
      chunkReads(1);
    }
    if (cut == Cut::kTailRead) writeFile("log-mm.exp", "a record before\r\n");
  }
  IoError openForAppending(const std::string& name, AppendTarget& target) override {
    if (cut_ == Cut::kOpen && !sent_) return cut();
    return FaultyFileSystem::openForAppending(name, target);
  }
  IoError probeForAppending(const std::string& name, FileIdentity& identity) override {
    if (cut_ == Cut::kProbe && !sent_) return cut();
    return FaultyFileSystem::probeForAppending(name, identity);
  }
  IoError readAt(int descriptor, char* buffer, std::size_t size, std::uint64_t offset) override {
    if (cut_ == Cut::kTailRead && !sent_) return cut();
    return FaultyFileSystem::readAt(descriptor, buffer, size, offset);
  }

 private:
  IoError cut() {
    sent_ = true;
    ::kill(::getpid(), SIGTERM);
    return IoError::kInterrupted;
  }
  Cut cut_;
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

// An open that the signal cuts short ends the run as the signal does, not
// as a file that cannot be opened or read.
TEST(FailureAndSignalTest, AnOpenCutShortByTheSignalEndsTheRunAsTheSignal) {
  using Cut = SignalAtOpenDisk::Cut;
  const struct {
    const char* what;
    Cut cut;
  } cases[] = {
      {"at the first open", Cut::kOpen},
      {"at the look again", Cut::kProbe},
      {"at the read of a file's end", Cut::kTailRead},
  };
  for (const auto& c : cases) {
    for (ExportFile::Writes writes : {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld}) {
      const Outcome outcome = runInChild([&] { return std::make_unique<SignalAtOpenDisk>(c.cut); }, writes);
      ASSERT_TRUE(outcome.signalled) << c.what << ": the signal was never sent";
      EXPECT_EQ(128 + SIGTERM, outcome.status) << c.what << "\n" << outcome.report;
      EXPECT_NE(std::string::npos, outcome.report.find("ended by SIGTERM")) << c.what << "\n" << outcome.report;
      EXPECT_EQ(std::string::npos, outcome.report.find("error")) << c.what << "\n" << outcome.report;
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

// Where a run's output goes in ASignalWhileAWriteWaitsEndsTheRun.
enum class Output { kNull, kPipe, kTerminal };

// The descriptor that the parent keeps of a pipe or terminal that nobody
// reads, and the one that the child writes to.
struct Unread {
  int kept = -1;
  int written = -1;
  std::string name;  // of the terminal's side that is written
};

Unread unreadPipe() {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1], {}};
}

Unread unreadTerminal() {
  const int leader = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (leader < 0 || ::grantpt(leader) != 0 || ::unlockpt(leader) != 0) throw std::runtime_error("no terminal");
  std::string name = ::ptsname(leader);
  const int follower = ::open(name.c_str(), O_RDWR | O_NOCTTY);
  if (follower < 0) throw std::runtime_error("cannot open " + name);
  return {leader, follower, name};
}

// Whether the process sleeps at each of a few looks in a row: a run that
// reads a file and sleeps waits for its output.
bool asleep(pid_t pid) {
  for (int look = 0; look < 5; ++look) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || text.compare(close + 1, 3, " S ") != 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A run on the real file system and terminal whose standard output or an
// export file (log-mm.exp, a link to a terminal) waits for a reader that
// takes nothing; the run gets a SIGTERM once it waits. The log is large
// enough to fill every pipe, terminal and hold many times over.
TEST(FailureAndSignalTest, ASignalWhileAWriteWaitsEndsTheRun) {
  struct Case {
    const char* what;
    Output output;
    bool exportDevice;
    ExportFile::Writes writes;
  };
  const Case cases[] = {
      {"standard output a pipe, written on a thread", Output::kPipe, false, ExportFile::Writes::kHeldOnThread},
      {"standard output a terminal, written by the run", Output::kTerminal, false, ExportFile::Writes::kHeldOnThread},
      {"an export device, written on a thread", Output::kNull, true, ExportFile::Writes::kHeldOnThread},
      {"an export device, held writes made by the run", Output::kNull, true, ExportFile::Writes::kHeld},
      {"an export device, written at every close", Output::kNull, true, ExportFile::Writes::kAtClose},
  };
  std::string big;
  for (int copy = 0; copy < 12000; ++copy) big += log();
  for (const Case& one : cases) {
    SCOPED_TRACE(one.what);
    TempDir dir;
    writeFile(dir / "log.txt", big);
    Unread out = one.output == Output::kPipe       ? unreadPipe()
                 : one.output == Output::kTerminal ? unreadTerminal()
                                                   : Unread{};
    Unread device = one.exportDevice ? unreadTerminal() : Unread{};
    if (one.exportDevice) std::filesystem::create_symlink(device.name, dir / "log-mm.exp");
    const pid_t child = ::fork();
    if (child == 0) {
      const int screen = out.written >= 0 ? out.written : ::open("/dev/null", O_WRONLY);
      ::dup2(screen, 1);
      installSignalHandlers();
      std::filesystem::current_path(dir / "");
      PosixFileSystem disk;
      PosixTerminal terminal;
      CapturedOutput output;
      int status;
      {
        Display display(terminal, Display::Mode::kTranscript, 25);
        status = RunDriver({"log.txt"}, disk, display, one.writes, &output);
      }
      writeFile("report.out", output.err);
      std::_Exit(status);
    }
    for (int descriptor : {out.written, device.written})
      if (descriptor >= 0) ::close(descriptor);
    const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    int waited = 0;
    while (!asleep(child)) {
      ASSERT_EQ(0, ::waitpid(child, &waited, WNOHANG)) << "the run ended before its output waited";
      ASSERT_LT(std::chrono::steady_clock::now(), patience) << "the run's output never waited";
    }
    ::kill(child, SIGTERM);
    // A plain build ends in about half a second; a sanitizer's build on a
    // loaded machine takes longer.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pid_t reaped;
    while ((reaped = ::waitpid(child, &waited, WNOHANG)) == 0 && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = reaped == child;
    if (!ended) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &waited, 0);
    }
    for (int descriptor : {out.kept, device.kept})
      if (descriptor >= 0) ::close(descriptor);
    EXPECT_TRUE(ended) << "still running 10 s after the signal";
    if (!ended) continue;
    ASSERT_TRUE(WIFEXITED(waited));
    EXPECT_EQ(128 + SIGTERM, WEXITSTATUS(waited));
    const std::string report = readFile(dir / "report.out");
    EXPECT_NE(std::string::npos, report.find("ended by SIGTERM")) << report;
    // The export files that are files got their held bytes, whole lines.
    for (const char* name : {"free-log.exp", "vit-log.exp"}) {
      const std::string written = readFile(dir / name);
      EXPECT_FALSE(written.empty()) << name;
      EXPECT_EQ("\r\n", written.substr(written.size() - std::min<std::size_t>(2, written.size()))) << name;
    }
  }
}

}  // namespace
}  // namespace kavelor
