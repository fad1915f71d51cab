// Holding bytes over a close must give the files exactly the bytes that a
// write at every close gives, whatever the files held before.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "faulty_file_system.h"
#include "io/export_file.h"
#include "io/file_system.h"
#include "io/output_hook.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using testing::failureOf;
using testing::FaultyFileSystem;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

// Old file contents that put 1Ah bytes where a held write could skip them.
std::string oldContents(std::mt19937& random) {
  static const std::vector<std::string> kForms = {
      "",
      "old text\r\n",
      "old\x1a",
      std::string(200, 'o') + "\x1a" + "tail after the mark",
      std::string(150, 'o') + "\x1a" + "AB" + "\x1a" + "CDEFGH",
      "ab\x1a"
      "cd\x1a"
      "ef\x1a",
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
      if (std::optional<RunFailure> failed = file.tryWriteOut()) failedMarks[way] = failed->writeMark.value();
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
    file.writeOut();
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
  EXPECT_EQ(std::string(kDiskFull), failureOf([&] { file.writeOut(); }));
  file.closeAll(true);
  EXPECT_EQ("clo", readFile(dir / "free-log.exp"));
}

TEST(ExportFileHoldTest, HeldBytesReachTheFileAtWriteOut) {
  TempDir dir;
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem, ExportFile::Writes::kHeld);
  const std::string name = dir / "vit-log.exp";
  file.openForAppending(name);
  file.writeLine("-Begin Recipe Export-");
  file.close();
  EXPECT_EQ("", readFile(name)) << "held after the close";
  file.writeOut();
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
}  // namespace
}  // namespace kavelor
