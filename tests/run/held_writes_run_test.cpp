// A whole run whose export writes are held over closes must show exactly
// what it shows with a write at every close, on a disk that fills at any
// byte: the export files, the transcript or the screen, the exit status and
// the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "../console/fake_terminal.h"
#include "../io/faulty_file_system.h"
#include "../io/test_support.h"
#include "base/byte_scan.h"
#include "console/display.h"
#include "console/transcript_writer.h"
#include "io/export_file.h"
#include "io/file_system.h"
#include "io/line_rules.h"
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

using namespace std::string_literals;

namespace whole_runs {

const std::string kClosingRule(77, '-');

// One recipe of each format among chat, then two records of two files in
// turn, so that held writes of several files wait together; lines that the
// report warns about stand between them.
std::string mixedLog() {
  return crlf({"chat before",
               kDatabaseHeader,
               "     Title: Barley Soup",
               "      1 c  Pearl barley",
               kClosingRule,
               "after the record",
               " *-* ",
               "*-*",
               "(dropped)",
               "Title: Quick Toast",
               "Toast it.",
               "*-*",
               "between",
               "---------- Recipe Extracted from Meal-Master",
               "=====< RECIPE EXTRACTED FROM VITTLES v1.0 >=====",
               "any",
               "text",
               "here",
               "Recipe title...: Barley",
               "Keywords.......: Soups",
               "Source.........: cards",
               "Serves 4",
               "--- end",
               "then",
               std::string(40, '*'),
               "*****     Tomato Soup *****",
               std::string(40, '*'),
               "",
               "  Category    : Soups",
               "",
               "  Serves      :   4",
               "",
               "  Ingredients",
               "  2 cups tomatoes",
               "    *** Recipe Via Compu-Chef (tm). ***",
               "",
               kDatabaseHeader,
               "     Title: Two",
               kClosingRule,
               "-Begin Recipe Export- two",
               "skip",
               "Title: Two",
               "-End Recipe Export-",
               "rules of ten *****",
               "last line"});
}

struct Outcome {
  int status = 0;
  std::string transcript;
  std::vector<std::string> screen;  // the model's rows and cursor, on a terminal
  std::vector<std::string> files;
  std::string report;      // on standard error, the folder written "{dir}"
  std::size_t stored = 0;  // bytes the disk took

  bool operator==(const Outcome& other) const {
    return status == other.status && transcript == other.transcript && screen == other.screen && files == other.files &&
           report == other.report;
  }
};

class CapturedOutput : public RunOutput {
 public:
  void standardOutput(std::string_view) override {}
  void standardError(std::string_view text) override { err += text; }
  std::string err;
};

// Standard output that takes `room` bytes of transcript. As a regular file
// or a pipe, it is written on a thread of its own, and each write waits a
// little, as a pipe read slowly does, so that the run renders on meanwhile.
class TranscriptOutput : public testing::FakeTerminal {
 public:
  TranscriptOutput(bool fileOrPipe, std::size_t room) : fileOrPipe_(fileOrPipe), room_(room) {}
  bool screenIsFileOrPipe() override { return fileOrPipe_; }
  bool write(const char* data, std::size_t size) override {
    if (fileOrPipe_) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const std::size_t taken = std::min(size, room_ - std::min(room_, output.size()));
    FakeTerminal::write(data, taken);
    return taken == size;
  }

 private:
  bool fileOrPipe_;
  std::size_t room_;
};

struct Screen {
  bool onTerminal = false;
  bool fileOrPipe = false;
  std::size_t room = std::numeric_limits<std::size_t>::max();  // for the transcript
  // The transcript's display keeps the Console model too, so that the scan
  // takes every line its steps one by one.
  bool lineByLine = false;
};

// Runs the program on `log` in a fresh folder, on `disk`.
Outcome runOn(FaultyFileSystem& disk, const std::string& log, ExportFile::Writes writes, Screen screen) {
  const bool onTerminal = screen.onTerminal;
  TempDir dir;
  writeFile(dir / "log.txt", log);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir / "");
  TranscriptOutput transcriptOutput(screen.fileOrPipe, screen.room);
  testing::FakeTerminal screenOutput(true);
  testing::FakeTerminal& terminal = onTerminal ? screenOutput : transcriptOutput;
  CapturedOutput output;
  Outcome outcome;
  {
    Display display(terminal, onTerminal ? Display::Mode::kScreen : Display::Mode::kTranscript, 25, screen.lineByLine);
    outcome.status = RunDriver({dir / "log.txt"}, disk, display, writes, &output);
    if (onTerminal) {
      for (int row = 1; row <= display.console().rows(); ++row)
        outcome.screen.push_back(display.console().rowText(row));
      outcome.screen.push_back(std::to_string(display.console().cursorRow()) + "," +
                               std::to_string(display.console().cursorColumn()));
    }
  }
  std::filesystem::current_path(home);
  outcome.report = output.err;
  const std::string folder = std::filesystem::canonical(dir / "").string();
  for (std::size_t at = outcome.report.find(folder); at != std::string::npos; at = outcome.report.find(folder))
    outcome.report.replace(at, folder.size(), "{dir}");
  if (!onTerminal) outcome.transcript = terminal.output;
  for (const char* name : {"log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"})
    outcome.files.push_back(std::filesystem::exists(dir / name) ? readFile(dir / name) : "<none>");
  for (std::size_t stored : disk.stored()) outcome.stored += stored;
  return outcome;
}

// Runs the program on `log` in a fresh folder whose disk takes `room`
// bytes of export files. `failedClose`: the errno that the first close of
// an export file fails with, or 0; `asPipe`: the log is read as a pipe is.
Outcome runOnce(const std::string& log, std::size_t room, ExportFile::Writes writes, Screen screen,
                std::size_t readSize = 0, int failedClose = 0, bool asPipe = false) {
  FaultyFileSystem disk;
  disk.limitDisk(room);
  disk.chunkReads(readSize);
  if (asPipe) disk.readsWait();
  if (failedClose != 0) disk.failClose(1, failedClose);
  return runOn(disk, log, writes, screen);
}

// A log read as a pipe is, a byte at a time, under which log-mm.exp is
// moved away once its first record is written, so that the kept file is
// given up before the next record, and its close fails with ENOSPC.
class MovingDisk : public FaultyFileSystem {
 public:
  MovingDisk() {
    readsWait();
    chunkReads(1);
    failClose(1, ENOSPC);
  }
  IoError writeAt(const AppendTarget& target, const char* data, std::size_t size, std::uint64_t offset,
                  std::size_t& written) override {
    const IoError error = FaultyFileSystem::writeAt(target, data, size, offset, written);
    if (!moved_ && target.name == "log-mm.exp") {
      moved_ = true;
      std::filesystem::rename("log-mm.exp", "moved.exp");
    }
    return error;
  }

 private:
  bool moved_ = false;
};

// `readSize` cuts the log's reads short, so that records are held over
// many reads of the log, each of which sends them on their way.
void compareAtEveryFillPoint(const std::string& log, ExportFile::Writes writes, bool onTerminal,
                             std::size_t readSize = 0) {
  const std::size_t total =
      runOnce(log, std::numeric_limits<std::size_t>::max(), ExportFile::Writes::kAtClose, {onTerminal}).stored;
  ASSERT_GT(total, 0u);
  for (std::size_t room = 0; room <= total; ++room) {
    const Outcome atClose = runOnce(log, room, ExportFile::Writes::kAtClose, {onTerminal});
    const Outcome held = runOnce(log, room, writes, {onTerminal}, readSize);
    ASSERT_EQ(room == total ? 0 : 1, atClose.status) << "room " << room;
    ASSERT_EQ(atClose.report, held.report) << "room " << room;
    ASSERT_TRUE(atClose == held) << "room " << room << (onTerminal ? " on a terminal" : "")
                                 << "\nat close: " << visible(atClose.transcript, 2000)
                                 << "\nheld:     " << visible(held.transcript, 2000);
  }
}

// Many records among chat with code page 437 bytes: megabytes of
// transcript, held behind the export writes and released many times over.
std::string largeLog() {
  std::string log;
  for (int i = 0; i < 1600; ++i) {
    log += mixedLog();
    for (int line = 0; line < 40; ++line)
      log += "chat \xb0\xb1\xb2 line " + std::to_string(i) + " " +
             std::string(static_cast<std::size_t>(line) * 3, 'x') + "\r\n";
  }
  return log;
}

// Records of Meal-Master and of the export form among chat, each line of
// them at every place in a 64-byte block across the records: runs of plain
// lines (some of code page 437 bytes), with the lines that end a run among
// them: a closing line first and last, lines that a test may take, a NUL,
// a text CR, LF-only and CR-only ends, lines of 32,766 characters, other
// formats' recipes; `tail` ends the log.
std::string recordsLog(std::string_view tail) {
  // Lines that the report notes, and lines that a look lets through but
  // no test takes, among chat.
  std::string noted =
      "MMMMM----- Recipe via Meal-Master (tm) v8.05\r\n"
      "---------- Recipe via Meal-Master (tm) v8.02\r\nchat\r\n*-* \r\n"
      "----- Recipe Extracted from Meal-Master (tm) Database -----\r\n"
      "==== Recipe Extracted from Vittles ====\r\n-- signed\r\nends in *\r\n"
      "=== rule\r\n* note\r\n" +
      std::string(80, ' ') + "\r\n" + std::string(120, 'x') + "\r\n";
  for (int feed = 0; feed < 101; ++feed) noted += "f\n";
  noted += "\r\nafter the feeds\r\n";
  std::string log = "chat\r\n\r\n" + noted;
  auto record = [&](std::initializer_list<std::string_view> body) {
    log += noted;
    log += kDatabaseHeader + "\r\n";
    for (std::string_view line : body) log += line;
    log += kClosingRule + "\r\n";
    // The line after the opening one is dropped, and the first copied one
    // closes nothing.
    log += "-Begin Recipe Export- form\r\ndropped\r\nfirst\r\n";
    for (std::string_view line : body) log += line;
    log += "-End Recipe Export-\r\n";
  };
  record({});
  for (int shift = 0; shift < 64; shift += 5) {
    std::string plain;
    for (int line = 0; line < 12; ++line)
      plain += std::string(static_cast<std::size_t>((line * 7 + shift) % 70), line % 3 == 0 ? '\xb3' : 'p') + "\r\n";
    record({std::string(static_cast<std::size_t>(shift), 's') + "\r\n", plain, "\r\n"});
  }
  log += "*-*\r\ndropped\r\n*-*\r\nplain\r\n*-*\r\n";
  record({"one\r\n", "nul\0here\r\n"s, "\0\r\n"s, "two\r\n", "a\n\rb\r\n", "three\r\n", "one\ntwo\nthree\r\n",
          "cr only\r", "next\r\n", "empty next\r\n", "\r\n", "\r\n"});
  record({"=== rule\r\n", "-- signed\r\n", "* note\r\n", "ends in *\r\n", std::string(76, 'y') + "\r\n",
          std::string(77, 'y') + "\r\n", std::string(80, ' ') + "\r\n", "M" + std::string(60, 'x') + "\r\n", "*-*-\r\n",
          "-End Recipe Export\r\n", kDatabaseHeader + "\r\n", "last\r"});
  record({"-----\r\n", "text\r\n", kDatabaseHeader + "\r\n", "more\r\n", "------ \r\n", "ends in *\r\n"});
  record({std::string(kMaxLineLength, 'L') + "\r\n", "short\r\n", std::string(kMaxLineLength - 1, '\xb0') + "\r\n"});
  // Records that another format cuts short.
  record({"before\r\n",
          std::string(40, '*') + "\r\n*****     Tomato Soup *****\r\n" + std::string(40, '*') +
              "\r\n\r\n  Category    : Soups\r\n\r\n  Serves      :   4\r\n\r\n  Ingredients\r\n"
              "  2 cups tomatoes\r\n    *** Recipe Via Compu-Chef (tm). ***\r\n",
          "after\r\n"});
  record({"before\r\n", "-Begin Recipe Export- two\r\nskip\r\nTitle: Two\r\n-End Recipe Export-\r\n", "after\r\n"});
  record({"before\r\n",
          "=====< RECIPE EXTRACTED FROM VITTLES v1.0 >=====\r\nany\r\ntext\r\nhere\r\n"
          "Recipe title...: Barley\r\nKeywords.......: Soups\r\nSource.........: cards\r\n"
          "Serves 4\r\n--- end\r\n",
          "after\r\n"});
  // Triggers with no trailer below them, outside a record and in one.
  log += "Great party! *****\r\n" + kDatabaseHeader + "\r\nopen\r\nGreat party! *****\r\nto the end\r\n";
  log += tail;
  return log;
}

// A record of each form of more than ExportFile::kHoldLimit bytes, in
// many writes of ExportStream::kWriteSize, among chat.
std::string largeRecordLog() {
  std::string log = "chat\r\n" + kDatabaseHeader + "\r\n";
  for (int line = 0; log.size() < 1300 * 1024; ++line)
    log += "line " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 71), 'w') + "\r\n";
  log += kClosingRule + "\r\n*-*\r\ndropped\r\n";
  for (int line = 0; log.size() < 2500 * 1024; ++line)
    log += "form " + std::to_string(line) + std::string(static_cast<std::size_t>(line % 67), 'f') + "\r\n";
  return log + "*-*\r\nafter\r\nmore\r\n";
}

}  // namespace whole_runs

// Where the display writes straight into the transcript, the scan takes
// the plain lines of a Meal-Master record and of an export-form one by
// runs, echoes them as a block and copies them into the record in one
// piece; everything shows as it does with each line taken its steps one
// by one and a write at every close: the export files, the transcript,
// the report and the status, with every version of the kernels, reads of
// every size, from a file and as a pipe, and disks that fill inside a
// record's write, at its 64 KiB edges and in its closing.
TEST(HeldWritesRunTest, RecordsCopiedByRunsShowWhatLinesOneByOneShow) {
  using whole_runs::runOnce;
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const KernelVersion previous = activeKernels();
  const struct {
    std::string_view name;
    std::string log;
    std::initializer_list<std::size_t> readSizes;
  } cases[] = {
      {"to the end", whole_runs::recordsLog("last line\r\n"), {0, 61, 4093}},
      {"to a 1Ah",
       whole_runs::recordsLog("last line\r\n\x1a"
                              "after\r\n"),
       {0, 61}},
      {"to a CR", whole_runs::recordsLog("last line\r"), {0, 61}},
      {"to a line too long",
       whole_runs::recordsLog("a\r\n" + std::string(kMaxLineLength + 1, 'T') + "\r\nb\r\n"),
       {0, 4093}},
      {"large", whole_runs::largeRecordLog(), {0, 4093}},
  };
  for (const auto& c : cases) {
    const whole_runs::Outcome whole = runOnce(c.log, kAll, ExportFile::Writes::kAtClose, {.lineByLine = true});
    ASSERT_EQ(c.name == "to a line too long" ? 1 : 0, whole.status) << c.name << "\n" << whole.report;
    ASSERT_GT(whole.stored, 3 * ExportStream::kWriteSize / 4) << c.name;
    // The records cut short wrote their own formats' files.
    if (c.name != "large") {
      for (const std::string& file : whole.files) ASSERT_NE("<none>", file) << c.name << "\n" << whole.report;
    }
    // The disk full at no byte, at the first, at 64 KiB edges and between.
    // Each from a file and then as a pipe, in turn.
    std::vector<std::size_t> rooms = {kAll, kAll, 0, 1};
    for (std::size_t edge : {std::size_t{1}, std::size_t{2}, std::size_t{17}, std::size_t{40}})
      if (edge * ExportStream::kWriteSize < whole.stored)
        rooms.insert(rooms.end(), {edge * ExportStream::kWriteSize - 1, edge * ExportStream::kWriteSize + 1});
    for (std::size_t part = 1; part < 8; ++part) rooms.push_back(whole.stored * part / 8 + part);
    rooms.push_back(whole.stored - 1);
    for (KernelVersion version :
         {KernelVersion::kPlain, KernelVersion::kSse2, KernelVersion::kAvx2, KernelVersion::kAvx512}) {
      if (!useKernels(version)) continue;
      for (std::size_t readSize : c.readSizes) {
        for (std::size_t at = 0; at < rooms.size(); ++at) {
          const std::size_t room = rooms[at];
          // The large log as a pipe only whole: its reads wait for the
          // writes, many times over.
          const bool asPipe = at % 2 == 1 && (c.name != "large" || room == kAll);
          const std::string where = std::string(c.name) + ", " + std::string(kernelName(version)) + ", reads of " +
                                    std::to_string(readSize) + ", room " + std::to_string(room) +
                                    (asPipe ? ", as a pipe" : "");
          const whole_runs::Outcome oneByOne =
              runOnce(c.log, room, ExportFile::Writes::kAtClose, {.lineByLine = true}, readSize, 0, asPipe);
          const whole_runs::Outcome byRuns =
              runOnce(c.log, room, ExportFile::Writes::kHeldOnThread, {}, readSize, 0, asPipe);
          ASSERT_EQ(oneByOne.report, byRuns.report) << where;
          ASSERT_TRUE(oneByOne == byRuns) << where << "\none by one: " << visible(oneByOne.transcript, 2000)
                                          << "\nby runs:    " << visible(byRuns.transcript, 2000);
        }
      }
    }
  }
  useKernels(previous);
}

TEST(HeldWritesRunTest, WholeRunsOnAFillingDiskShowWhatWritesAtEveryCloseShow) {
  for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread})
    for (std::size_t readSize : {std::size_t{0}, std::size_t{61}})
      whole_runs::compareAtEveryFillPoint(whole_runs::mixedLog(), writes, false, readSize);
}

TEST(HeldWritesRunTest, WholeRunsOnAFillingDiskLeaveTheScreenAtTheFailingClose) {
  for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread})
    for (std::size_t readSize : {std::size_t{0}, std::size_t{61}})
      whole_runs::compareAtEveryFillPoint(whole_runs::mixedLog(), writes, true, readSize);
}

// The transcript on a thread of its own shows exactly what it shows when
// written by the run: with every write done, with the disk filling so that
// a held export write fails and the transcript is cut back to its mark,
// and with standard output filling, which ends the transcript alone.
TEST(HeldWritesRunTest, TranscriptOnItsOwnThreadShowsWhatTheRunWrites) {
  using whole_runs::runOnce;
  const std::string log = whole_runs::largeLog();
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const whole_runs::Outcome whole = runOnce(log, kAll, ExportFile::Writes::kHeldOnThread, {});
  ASSERT_EQ(0, whole.status);
  ASSERT_GT(whole.transcript.size(), 3 * TranscriptWriter::kHeldLimit);
  const std::size_t transcriptSize = whole.transcript.size();
  struct Case {
    std::size_t diskRoom;
    std::size_t screenRoom;
    std::size_t readSize;
  };
  for (const Case& c : {Case{kAll, kAll, 0}, Case{kAll, kAll, 4093}, Case{whole.stored / 3, kAll, 0},
                        Case{whole.stored * 2 / 3, kAll, 4093}, Case{kAll, transcriptSize / 2, 0},
                        Case{whole.stored / 2, transcriptSize / 4, 0}}) {
    const whole_runs::Outcome byTheRun =
        runOnce(log, c.diskRoom, ExportFile::Writes::kHeldOnThread, {false, false, c.screenRoom}, c.readSize);
    const whole_runs::Outcome onThread =
        runOnce(log, c.diskRoom, ExportFile::Writes::kHeldOnThread, {false, true, c.screenRoom}, c.readSize);
    ASSERT_EQ(c.diskRoom == kAll ? 0 : 1, byTheRun.status) << c.diskRoom;
    EXPECT_EQ(byTheRun.report, onThread.report) << c.diskRoom << " " << c.screenRoom;
    EXPECT_TRUE(byTheRun == onThread) << c.diskRoom << " " << c.screenRoom << ": transcripts of "
                                      << byTheRun.transcript.size() << " and " << onThread.transcript.size()
                                      << " bytes";
  }
}

// A close that fails once the log is read (a network file system may tell
// only then that bytes written before never reached the file) ends the
// run as a failed write does: the failure report stands where "End of
// file reached" and the end screens would have, the status is 1 and the
// report names the file, and every byte written stays. An interrupted
// close changes nothing.
TEST(HeldWritesRunTest, AFailedCloseAtTheEndIsTheRunsFailure) {
  using whole_runs::runOnce;
  constexpr std::size_t kAll = std::numeric_limits<std::size_t>::max();
  const std::string log = whole_runs::mixedLog();
  const std::string lines = std::to_string(std::count(log.begin(), log.end(), '\r'));
  const struct {
    int error;
    std::string_view report;  // the failure's line; "": none
    std::string_view screen;
  } cases[] = {
      {ENOSPC, "kavelor: log-mm.exp: Disk full (line N): no space left on the device\n", "Disk full in module"},
      {EDQUOT, "kavelor: log-mm.exp: Disk full (line N): no space left on the device\n", "Disk full in module"},
      {EIO, "kavelor: log-mm.exp: Device I/O error (line N)\n", "Device I/O error in module"},
      {EINTR, "", ""},
  };
  for (bool onTerminal : {false, true}) {
    const whole_runs::Outcome whole = runOnce(log, kAll, ExportFile::Writes::kAtClose, {onTerminal});
    ASSERT_EQ(0, whole.status);
    for (const auto& c : cases) {
      for (ExportFile::Writes writes :
           {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread}) {
        const std::string where = "errno " + std::to_string(c.error) + ", writes " +
                                  std::to_string(static_cast<int>(writes)) + (onTerminal ? ", on a terminal" : "");
        const whole_runs::Outcome failed = runOnce(log, kAll, writes, {onTerminal}, 0, c.error);
        if (c.report.empty()) {
          EXPECT_TRUE(failed == whole) << where << "\n" << failed.report;
          continue;
        }
        EXPECT_EQ(1, failed.status) << where;
        EXPECT_EQ(whole.files, failed.files) << where;
        std::string report(c.report);
        report.replace(report.find('N'), 1, lines);
        EXPECT_NE(std::string::npos, failed.report.find(report)) << where << "\n" << failed.report;
        // What was shown before the end is shown whole; the failure follows
        // it, and nothing of the end comes after.
        std::string shown = onTerminal ? "" : failed.transcript;
        for (const std::string& row : failed.screen) shown += row + "\n";
        EXPECT_NE(std::string::npos, shown.find(c.screen)) << where << "\n" << visible(shown, 3000);
        EXPECT_EQ(std::string::npos, shown.find("End of file reached")) << where << "\n" << visible(shown, 3000);
        if (!onTerminal) {
          const std::size_t end = whole.transcript.find("End of file reached");
          ASSERT_NE(std::string::npos, end);
          const std::size_t cut = whole.transcript.find('\n', whole.transcript.rfind("last line", end)) + 1;
          EXPECT_EQ(whole.transcript.substr(0, cut) + "\n" + std::string(c.screen),
                    failed.transcript.substr(0, cut + 1 + c.screen.size()))
              << where;
        }
      }
    }
  }
}

// The same for a close between records, where a kept file moved away is
// given up: the run stops at the open of the next record, as every way of
// writing has it.
TEST(HeldWritesRunTest, AFailedCloseBetweenRecordsIsTheRunsFailure) {
  for (bool onTerminal : {false, true}) {
    whole_runs::MovingDisk atCloseDisk;
    const whole_runs::Outcome atClose =
        whole_runs::runOn(atCloseDisk, whole_runs::mixedLog(), ExportFile::Writes::kAtClose, {onTerminal});
    EXPECT_EQ(1, atClose.status);
    EXPECT_NE(std::string::npos,
              atClose.report.find("kavelor: log-mm.exp: Disk full (line 37): no space left on the device\n"))
        << atClose.report;
    EXPECT_EQ("<none>", atClose.files[0]) << "the second record never began";
    if (!onTerminal) {
      EXPECT_NE(std::string::npos, atClose.transcript.find("Disk full in module")) << visible(atClose.transcript);
      EXPECT_EQ(std::string::npos, atClose.transcript.find("End of file reached")) << visible(atClose.transcript);
    }
    for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread}) {
      whole_runs::MovingDisk disk;
      const whole_runs::Outcome held = whole_runs::runOn(disk, whole_runs::mixedLog(), writes, {onTerminal});
      EXPECT_EQ(atClose.report, held.report) << static_cast<int>(writes);
      EXPECT_TRUE(atClose == held) << static_cast<int>(writes) << "\nat close: " << visible(atClose.transcript, 2000)
                                   << "\nheld:     " << visible(held.transcript, 2000);
    }
  }
}

}  // namespace
}  // namespace kavelor
