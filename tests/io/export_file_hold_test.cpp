// Holding bytes over a close must give the files exactly the bytes that a
// write at every close gives, whatever the files held before, and a whole
// run must show exactly what it shows with a write at every close.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../console/fake_terminal.h"
#include "console/display.h"
#include "faulty_file_system.h"
#include "io/export_file.h"
#include "io/file_system.h"
#include "io/output_hook.h"
#include "io/run_failure.h"
#include "run/run_driver.h"
#include "run/run_report.h"
#include "test_support.h"

namespace kavelor {
namespace {

using testing::FaultyFileSystem;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::failureOf;
using testing::writeFile;

// Old file contents that put 1Ah bytes where a held write could skip them.
std::string oldContents(std::mt19937& random) {
  static const std::vector<std::string> kForms = {
      "",
      "old text\r\n",
      "old\x1a",
      std::string(200, 'o') + "\x1a" + "tail after the mark",
      std::string(150, 'o') + "\x1a" + "AB" + "\x1a" + "CDEFGH",
      "ab\x1a" "cd\x1a" "ef\x1a",
      std::string(100, 'p') + "\x1a" + std::string(40, 'q'),
      "\x1a" + std::string(130, 'r'),
  };
  return kForms[random() % kForms.size()];
}

// Numbers the writes, 1 on; nothing happens before a read.
class CountedWrites : public OutputHook {
 public:
  std::uint64_t markWrite() override { return ++writes_; }
  void beforeRead(bool) override {}
  void beforeScratchWrite() override {}

 private:
  std::uint64_t writes_ = 0;
};

struct Step {
  int file;          // which of the two names
  int lines;         // lines written before the close
  std::size_t size;  // bytes in each
};

std::vector<Step> steps(std::mt19937& random) {
  std::vector<Step> result(1 + random() % 30);
  for (Step& step : result) {
    step.file = static_cast<int>(random() % 2);
    step.lines = static_cast<int>(random() % 3);
    step.size = random() % 4 == 0 ? random() % 70000 : random() % 12;
  }
  return result;
}

// Writes the steps' records through `file`: each step opens its file,
// writes its lines and closes it; `afterClose` runs after each close.
template <typename AfterClose>
void writePlan(ExportFile& file, const std::string* names, const std::vector<Step>& plan, AfterClose afterClose) {
  char fill = 'a';
  for (const Step& step : plan) {
    file.openForAppending(names[step.file]);
    for (int line = 0; line < step.lines; ++line) {
      file.writeLine(std::string(step.size, fill));
      fill = fill == 'z' ? 'a' : static_cast<char>(fill + 1);
    }
    file.close();
    afterClose();
  }
}

// Runs the steps in a fresh directory and answers the two files' bytes.
std::vector<std::string> play(ExportFile::Writes writes, const std::string& first, const std::string& second,
                              const std::vector<Step>& plan) {
  TempDir dir;
  const std::string names[2] = {dir / "vit-log.exp", dir / "Compu-QB.exp"};
  writeFile(names[0], first);
  writeFile(names[1], second);
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem, writes);
  writePlan(file, names, plan, [] {});
  file.closeAll();
  return {readFile(names[0]), readFile(names[1])};
}

TEST(ExportFileHoldTest, HeldClosesGiveTheSameBytes) {
  std::mt19937 random(20261223);
  for (int trial = 0; trial < 300; ++trial) {
    const std::string first = oldContents(random);
    const std::string second = oldContents(random);
    const std::vector<Step> plan = steps(random);
    const auto strict = play(ExportFile::Writes::kAtClose, first, second, plan);
    for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread}) {
      const auto held = play(writes, first, second, plan);
      for (int which = 0; which < 2; ++which)
        ASSERT_EQ(strict[which], held[which])
            << "trial " << trial << " file " << which << "\nstrict: " << visible(strict[which])
            << "\nheld:   " << visible(held[which]);
    }
  }
}

constexpr ExportFile::Writes kAllWrites[] = {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld,
                                             ExportFile::Writes::kHeldOnThread};

// Records of three files in turn on a disk that fills: held closes must
// leave every file exactly as writes at every close leave it, make no file
// that those would not have made, and tell the same failing write.
TEST(ExportFileHoldTest, FullDiskStopsAtTheSameByte) {
  std::mt19937 random(1223);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<Step> plan = steps(random);
    for (Step& step : plan) step.size = random() % 300;
    const std::size_t budget = random() % 6000;
    std::vector<std::string> results[3];
    std::string failures[3];
    std::uint64_t failedMarks[3] = {};
    for (int way = 0; way < 3; ++way) {
      TempDir dir;
      const std::string names[3] = {dir / "vit-log.exp", dir / "Compu-QB.exp", dir / "log-mm.exp"};
      FaultyFileSystem disk;
      disk.limitDisk(budget);
      CountedWrites writes;
      ExportFile file(disk, kAllWrites[way]);
      file.setOutputHook(&writes);
      failures[way] = failureOf([&] {
        writePlan(file, names, plan, [&] {
          if (random() % 8 == 0) file.beforeRead(random() % 2 == 0);  // a read of the log
        });
        file.closeAll();
      });
      if (std::optional<WriteHold::Failure> failed = file.heldFailure()) failedMarks[way] = failed->mark;
      file.closeAll(true);
      for (const std::string& name : names)
        results[way].push_back(std::filesystem::exists(name) ? readFile(name) : std::string("<none>"));
    }
    for (int way = 1; way < 3; ++way) {
      ASSERT_EQ(failures[0], failures[way]) << "trial " << trial << ", way " << way;
      ASSERT_EQ(failedMarks[0], failedMarks[way]) << "trial " << trial << ", way " << way;
      for (int which = 0; which < 3; ++which)
        ASSERT_EQ(results[0][which], results[way][which]) << "trial " << trial << ", way " << way << ", file " << which;
    }
  }
}

// A record held over its close and gone on from by the next open: the
// closed part can be written out alone, and its failure is met there.
TEST(ExportFileHoldTest, ClosedPartOfAnOpenFileGoesOutAlone) {
  TempDir dir;
  const std::string name = dir / "vit-log.exp";
  {
    PosixFileSystem fileSystem;
    ExportFile file(fileSystem, ExportFile::Writes::kHeld);
    file.openForAppending(name);
    file.writeLine("closed");
    file.close();
    file.openForAppending(name);
    file.writeLine("open");
    file.settle();
    EXPECT_EQ("closed\r\n", readFile(name));
    file.writeLine("more");
    file.closeAll();
    EXPECT_EQ("closed\r\nopen\r\nmore\r\n", readFile(name));
  }
  FaultyFileSystem disk;
  disk.limitDisk(3);
  ExportFile file(disk, ExportFile::Writes::kHeld);
  file.openForAppending(dir / "free-log.exp");
  file.writeLine("closed");
  file.close();
  file.openForAppending(dir / "free-log.exp");
  file.writeLine("open");
  EXPECT_EQ(std::string(kDiskFull), failureOf([&] { file.settle(); }));
  file.closeAll(true);
  EXPECT_EQ("clo", readFile(dir / "free-log.exp"));
}

TEST(ExportFileHoldTest, HeldBytesReachTheFileAtSettle) {
  TempDir dir;
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem, ExportFile::Writes::kHeld);
  const std::string name = dir / "vit-log.exp";
  file.openForAppending(name);
  file.writeLine("-Begin Recipe Export-");
  file.close();
  EXPECT_EQ("", readFile(name)) << "held after the close";
  file.settle();
  EXPECT_EQ("-Begin Recipe Export-\r\n", readFile(name));
  file.openForAppending(name);
  file.writeLine("Title: Soup");
  file.close();
  file.openForAppending(dir / "free-log.exp");  // another file: the held bytes go first
  EXPECT_EQ("-Begin Recipe Export-\r\nTitle: Soup\r\n", readFile(name));
  file.closeAll();
}


// Whole runs on a disk that fills at every byte in turn: with held writes
// the export files, the transcript, the screen and the exit status must be
// exactly what writes at every close give, the screen ending at the close
// whose write failed.
namespace whole_runs {

std::string crlf(std::initializer_list<std::string_view> lines) {
  std::string bytes;
  for (std::string_view line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

const std::string kDatabaseHeader =
    "------------- Recipe Extracted from Meal-Master (tm) Database --------------";
const std::string kClosingRule(77, '-');

// One recipe of each format among chat, then two records of two files in
// turn, so that held writes of several files wait together; lines that the
// report warns about stand between them.
std::string mixedLog() {
  return crlf({"chat before", kDatabaseHeader, "     Title: Barley Soup", "      1 c  Pearl barley",
               kClosingRule, "after the record", " *-* ", "*-*", "(dropped)", "Title: Quick Toast", "Toast it.",
               "*-*", "between", "---------- Recipe Extracted from Meal-Master", "=====< RECIPE EXTRACTED FROM VITTLES v1.0 >=====", "any", "text",
               "here", "Recipe title...: Barley", "Keywords.......: Soups", "Source.........: cards",
               "Serves 4", "--- end", "then", std::string(40, '*'), "*****     Tomato Soup *****",
               std::string(40, '*'), "", "  Category    : Soups", "", "  Serves      :   4", "",
               "  Ingredients", "  2 cups tomatoes", "    *** Recipe Via Compu-Chef (tm). ***", "",
               kDatabaseHeader, "     Title: Two", kClosingRule, "-Begin Recipe Export- two", "skip",
               "Title: Two", "-End Recipe Export-", "rules of ten *****", "last line"});
}

struct Outcome {
  int status = 0;
  std::string transcript;
  std::vector<std::string> screen;  // the model's rows and cursor, on a terminal
  std::vector<std::string> files;
  std::string report;  // on standard error, the folder written "{dir}"
  std::size_t stored = 0;  // bytes the disk took

  bool operator==(const Outcome& other) const {
    return status == other.status && transcript == other.transcript && screen == other.screen &&
           files == other.files && report == other.report;
  }
};

class CapturedOutput : public RunOutput {
 public:
  void standardOutput(std::string_view) override {}
  void standardError(std::string_view text) override { err += text; }
  std::string err;
};

// Runs the program on `log` in a fresh folder whose disk takes `room`
// bytes of export files.
Outcome runOnce(const std::string& log, std::size_t room, ExportFile::Writes writes, bool onTerminal,
                std::size_t readSize = 0) {
  TempDir dir;
  writeFile(dir / "log.txt", log);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir / "");
  FaultyFileSystem disk;
  disk.limitDisk(room);
  disk.chunkReads(readSize);
  testing::FakeTerminal terminal(onTerminal);
  CapturedOutput output;
  Outcome outcome;
  {
    Display display(terminal, onTerminal ? Display::Mode::kScreen : Display::Mode::kTranscript, 25);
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

// `readSize` cuts the log's reads short, so that records are held over
// many reads of the log, each of which sends them on their way.
void compareAtEveryFillPoint(const std::string& log, ExportFile::Writes writes, bool onTerminal,
                             std::size_t readSize = 0) {
  const std::size_t total = runOnce(log, std::numeric_limits<std::size_t>::max(), ExportFile::Writes::kAtClose,
                                    onTerminal).stored;
  ASSERT_GT(total, 0u);
  for (std::size_t room = 0; room <= total; ++room) {
    const Outcome atClose = runOnce(log, room, ExportFile::Writes::kAtClose, onTerminal);
    const Outcome held = runOnce(log, room, writes, onTerminal, readSize);
    ASSERT_EQ(room == total ? 0 : 1, atClose.status) << "room " << room;
    ASSERT_EQ(atClose.report, held.report) << "room " << room;
    ASSERT_TRUE(atClose == held) << "room " << room << (onTerminal ? " on a terminal" : "")
                                 << "\nat close: " << visible(atClose.transcript, 2000)
                                 << "\nheld:     " << visible(held.transcript, 2000);
  }
}

}  // namespace whole_runs

TEST(ExportFileHoldTest, WholeRunsOnAFillingDiskShowWhatWritesAtEveryCloseShow) {
  for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread})
    for (std::size_t readSize : {std::size_t{0}, std::size_t{61}})
      whole_runs::compareAtEveryFillPoint(whole_runs::mixedLog(), writes, false, readSize);
}

TEST(ExportFileHoldTest, WholeRunsOnAFillingDiskLeaveTheScreenAtTheFailingClose) {
  for (ExportFile::Writes writes : {ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread})
    for (std::size_t readSize : {std::size_t{0}, std::size_t{61}})
      whole_runs::compareAtEveryFillPoint(whole_runs::mixedLog(), writes, true, readSize);
}

}  // namespace
}  // namespace kavelor
