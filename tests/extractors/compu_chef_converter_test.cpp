// The Compu-Chef converter where a whole run cannot reach it: the scratch
// file that takes what a look reads ahead from a pipe past a few MiB failing
// to open, to take the lines or to give them back. (Whole runs can only fill
// a real disk, and only as root.)
#include "extractors/compu_chef_converter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "../console/fake_terminal.h"
#include "../io/faulty_file_system.h"
#include "../io/test_support.h"
#include "console/display.h"
#include "extractors/scan_context.h"
#include "io/export_file.h"
#include "io/input_log.h"
#include "io/run_failure.h"

namespace kavelor {
namespace {

using testing::FaultyFileSystem;
using Call = FaultyFileSystem::Call;
using testing::failureOf;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

enum class ScratchFault { kOpen, kWriteNoSpace, kWriteDevice, kReadBack, kFileReadAgain, kFileShorter };

// The machine's file system, but for the scratch file, which fails as told;
// the log stands for a pipe (its reads may wait, and it cannot be read
// again). Or, for the last two, the log is a file whose reads again below
// memory fail, or find it shorter (the first read again answers no byte).
void failScratch(FaultyFileSystem& fileSystem, std::optional<ScratchFault> fault) {
  if (!fault || (*fault != ScratchFault::kFileReadAgain && *fault != ScratchFault::kFileShorter))
    fileSystem.readsWait();
  if (!fault) return;
  switch (*fault) {
    case ScratchFault::kOpen: fileSystem.failFrom(Call::kOpenScratch, 1, IoError::kAccess); break;
    case ScratchFault::kWriteNoSpace:  // part of the bytes fit
      fileSystem.failFrom(Call::kScratchWrite, 1, IoError::kNoSpace, LogWindow::kMemoryLimit / 2);
      break;
    case ScratchFault::kWriteDevice: fileSystem.failFrom(Call::kScratchWrite, 1, IoError::kDevice); break;
    case ScratchFault::kReadBack: fileSystem.failFrom(Call::kScratchRead, 1, IoError::kDevice); break;
    case ScratchFault::kFileReadAgain: fileSystem.failFrom(Call::kReadUpTo, 1, IoError::kDevice); break;
    case ScratchFault::kFileShorter: fileSystem.failFrom(Call::kReadUpTo, 1, IoError::kNone); break;
  }
}

// The converter names its export file relative to the current directory.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& path) : before_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~WorkingDirectory() { std::filesystem::current_path(before_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path before_;
};

// A recipe, within the 2,048 lines below its trigger, whose lines are more
// than the reader keeps in memory and a read block.
std::string longRecipe() {
  std::string log =
      "****************************************\r\n"
      "*****     Big Soup *****\r\n"
      "****************************************\r\n"
      "\r\n"
      "  Category    : Soups\r\n"
      "\r\n"
      "  Serves      :   4\r\n"
      "\r\n"
      "  Ingredients\r\n";
  const std::string line = "  cups of everything " + std::string(3000, 'e');
  while (log.size() < LogWindow::kMemoryLimit + LogWindow::kReadSize + LogWindow::kMemoryLimit / 4)
    log += line + "\r\n";
  return log + "    *** Recipe courtesy of Compu-Chef (tm). ***\r\n";
}

struct Outcome {
  std::string failure;  // "" when the converter returned
  std::string file;     // the file the failure names
  std::uint64_t line;   // the line it names
  std::string exported;
  int scratchOpens;
};

// Hands the recipe's trigger line to the converter as the scan does, then
// closes every file as the failure report does.
Outcome convert(std::optional<ScratchFault> fault, const std::string& log) {
  TempDir dir;
  writeFile(dir / "log.txt", log);
  WorkingDirectory here(dir / ".");
  FaultyFileSystem fileSystem;
  failScratch(fileSystem, fault);
  InputLog input(fileSystem);
  ExportFile exportFile(fileSystem);
  testing::FakeTerminal terminal;
  Display display(terminal, Display::Mode::kTranscript, 25);
  input.open(dir / "log.txt");
  exportFile.setInputIdentity(input.identity());
  ScanState state;
  ScanTally tally;
  ScanContext context{state, input, exportFile, display, tally};
  CompuChefState compuChef;
  Outcome outcome{};
  try {
    context.readNextLine();
    EXPECT_TRUE(trailerWithinReach(context, compuChef));
    state.compuChefStart = state.lineIndex;
    state.recipePhase = RecipePhase::kCompuChefHandOver;
    CompuChefConverter(context, compuChef);
  } catch (const RunFailure& failure) {
    outcome.failure = failure.what();
    outcome.file = failure.file == dir / "log.txt" ? "the log" : failure.file;
    outcome.line = failure.line;
  }
  exportFile.closeAll(true);
  outcome.exported = testing::fileExists(dir / "Compu-QB.exp") ? readFile(dir / "Compu-QB.exp") : "";
  outcome.scratchOpens = fileSystem.calls(Call::kOpenScratch);
  return outcome;
}

// The failures of the bytes kept outside memory: a pipe's in the scratch
// file, named with its folder; a file's read again at their offset, which
// fail at their line.
TEST(CompuChefConverterTest, ScratchFileFailures) {
  const std::string log = longRecipe();
  const std::string head = "-Begin Recipe Export-\r\nTitle: Big Soup \r\n";
  const std::string pieces = "Keywords:Soups\r\nes      :   4\r\n";  // T+4 from its 17th, T+6's last 13
  const std::string record = head + pieces + log.substr(log.find("  cups")) + "-End Recipe Export-\r\n";
  const std::string tmp =
      std::getenv("TMPDIR") != nullptr && *std::getenv("TMPDIR") != '\0' ? std::getenv("TMPDIR") : "/tmp";
  const std::string scratch = "scratch file in " + tmp;
  const struct {
    const char* what;
    std::optional<ScratchFault> fault;
    std::string_view failure;
    std::string file;
    std::uint64_t line;
    std::string exported;
  } cases[] = {
      {"a scratch file that works: the whole record", std::nullopt, "", "", 0, record},
      // The look fails at the trigger line, before anything is written.
      {"no scratch file can be made", ScratchFault::kOpen, kPathFileAccessError, "scratch file (in the folders tried)",
       0, ""},
      {"the scratch file's disk is full", ScratchFault::kWriteNoSpace, kDiskFull, scratch, 0, ""},
      {"the scratch file's device fails", ScratchFault::kWriteDevice, kDeviceIoError, scratch, 0, ""},
      // The oldest bytes kept went to the scratch file: the reads fail at
      // T+1, before the head goes out.
      {"a line cannot be read back", ScratchFault::kReadBack, kDeviceIoError, scratch, 0, ""},
      // The same from a file, at T+1, line 2, as a failed first read does.
      {"a line of a file cannot be read again", ScratchFault::kFileReadAgain, kDeviceIoError, "the log", 2, ""},
      {"a file cut short under the run", ScratchFault::kFileShorter, kInputPastEndOfFile, "the log", 2, ""},
  };
  for (const auto& c : cases) {
    const Outcome outcome = convert(c.fault, log);
    const bool fromFile = c.fault == ScratchFault::kFileReadAgain || c.fault == ScratchFault::kFileShorter;
    EXPECT_EQ(fromFile ? 0 : 1, outcome.scratchOpens) << c.what;
    EXPECT_EQ(c.failure, outcome.failure) << c.what;
    EXPECT_EQ(c.file, outcome.file) << c.what;
    EXPECT_EQ(c.line, outcome.line) << c.what;
    EXPECT_EQ(visible(c.exported), visible(outcome.exported)) << c.what;
  }
}

}  // namespace
}  // namespace kavelor
