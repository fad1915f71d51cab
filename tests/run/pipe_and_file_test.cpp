// A log that comes through a pipe must give byte for byte what the same log
// gives from a file: the export files, the transcript, the exit status and
// the report. The pipe is played by a file system whose reads may wait and
// hand out the log in pieces of a fixed size, cut short at chosen places as
// a writer's pauses cut them (a pause right after a line's CR most of all,
// where the reader must wait for the next byte to see whether an LF
// follows). The lines that the Compu-Chef converter keeps across later
// reads (its head lines, its body and its trailer) then lie in the reader's
// buffer, in memory, or, past the memory bound, in the scratch file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../console/fake_terminal.h"
#include "../io/faulty_file_system.h"
#include "../io/test_support.h"
#include "console/display.h"
#include "io/file_system.h"
#include "io/log_window.h"
#include "run/run_driver.h"
#include "run/run_report.h"

namespace kavelor {
namespace {

using testing::FaultyFileSystem;
using testing::kDatabaseHeader;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

const std::string kTrigger(40, '*');
constexpr std::string_view kCourtesy = "    *** Recipe courtesy of Compu-Chef (tm). ***";
constexpr std::string_view kVia = "    *** Recipe Via Compu-Chef (tm) ***";
constexpr std::string_view kViaWithPeriod = "    *** Recipe Via Compu-Chef (tm). ***";

std::string crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A Compu-Chef recipe: its trigger, head and fields, the body and the trailer.
std::string compuChef(const std::vector<std::string>& body, std::string_view trailer) {
  std::vector<std::string> lines = {kTrigger,
                                    "*****     Tomato Soup *****",
                                    kTrigger,
                                    "",
                                    "  Category    : Soups",
                                    "",
                                    "  Serves      :   4 servings",
                                    "",
                                    "  Ingredients"};
  lines.insert(lines.end(), body.begin(), body.end());
  lines.emplace_back(trailer);
  return crlf(lines);
}

// A body of `count` lines of `width` bytes, each its own letter, so that a
// line written in place of another shows.
std::vector<std::string> body(std::size_t count, std::size_t width) {
  std::vector<std::string> lines;
  for (std::size_t number = 0; number < count; ++number)
    lines.push_back(std::to_string(number) + " " + std::string(width, static_cast<char>('A' + number % 26)));
  return lines;
}

std::string compuChef(std::size_t bodyLines, std::size_t width, std::string_view trailer) {
  return compuChef(body(bodyLines, width), trailer);
}

// A body that fills the window's memory to its last byte, so that
// the trailer read after it goes to the scratch file: long lines past the
// bound, then lines of 16,384 bytes down to 1, each of which takes the
// room left if it fits, then lines of one byte.
std::vector<std::string> memoryFillingBody(std::size_t width) {
  std::vector<std::string> lines = body(LogWindow::kMemoryLimit / width + 2, width);
  for (std::size_t size = 16384; size > 0; size /= 2) lines.push_back(std::string(size, 'f'));
  for (int count = 0; count < 64; ++count) lines.emplace_back("x");
  return lines;
}

// Chat lines of random lengths, some long, some ending in "*****" with
// no trailer within reach, with recipes of each trailer form among them.
std::string randomLog(std::mt19937& random, std::size_t longest) {
  std::string log;
  const std::string_view trailers[] = {kCourtesy, kVia, kViaWithPeriod};
  for (int part = 0; part < 12; ++part) {
    switch (random() % 4) {
      case 0: log += compuChef(random() % 30, random() % longest, trailers[random() % 3]); break;
      case 1:
        log += crlf({kDatabaseHeader, "     Title: Soup", std::string(random() % longest, 'm'), std::string(77, '-')});
        break;
      default:
        for (int line = static_cast<int>(random() % 8); line > 0; --line)
          log += std::string(random() % longest, static_cast<char>('a' + random() % 26)) +
                 (random() % 9 == 0 ? "*****" : "") + "\r\n";
    }
  }
  return log + "bye\r\n";
}

// Where a writer's pauses cut the pieces: after the CR of every trailer
// and of one in four other lines (the reader must then wait past it) and
// at a few random bytes.
std::vector<std::size_t> pausesOf(const std::string& log, std::mt19937& random, std::size_t randomOnes) {
  std::set<std::size_t> cuts;
  for (std::size_t start = 0, at = log.find("\r\n"); at != std::string::npos;
       start = at + 2, at = log.find("\r\n", start)) {
    const std::string_view line(log.data() + start, at - start);
    if (line == kCourtesy || line == kVia || line == kViaWithPeriod || random() % 4 == 0) cuts.insert(at + 1);
  }
  for (std::size_t count = 0; count < randomOnes && !log.empty(); ++count) cuts.insert(1 + random() % log.size());
  return {cuts.begin(), cuts.end()};
}

struct Outcome {
  int status = 0;
  std::string transcript;
  std::string report;
  std::vector<std::string> files;
};

class CapturedOutput : public RunOutput {
 public:
  void standardOutput(std::string_view text) override { out += text; }
  void standardError(std::string_view text) override { err += text; }
  std::string out;
  std::string err;
};

// A whole run in a fresh folder; from a pipe when `piece` is not 0: reads
// of `piece` bytes, each cut short at the next of `pauses`.
Outcome runOnce(const std::string& log, std::size_t piece, const std::vector<std::size_t>& pauses) {
  TempDir dir;
  writeFile(dir / "log.txt", log);
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(dir / "");
  FaultyFileSystem pipe;
  PosixFileSystem file;
  std::size_t at = 0;  // the log's bytes handed out so far
  std::size_t nextPause = 0;
  if (piece != 0) {
    pipe.readsWait();
    pipe.scheduleReads([&] {
      while (nextPause < pauses.size() && pauses[nextPause] <= at) ++nextPause;
      std::size_t size = piece;
      if (nextPause < pauses.size()) size = std::min(size, pauses[nextPause] - at);
      size = std::min(size, log.size() - std::min(at, log.size()));
      at += size;
      return size;
    });
  }
  testing::FakeTerminal terminal;
  CapturedOutput output;
  Outcome outcome;
  {
    Display display(terminal, Display::Mode::kTranscript, 25);
    FileSystem& fileSystem = piece != 0 ? static_cast<FileSystem&>(pipe) : file;
    outcome.status = RunDriver({"log.txt"}, fileSystem, display, ExportFile::Writes::kHeldOnThread, &output);
  }
  std::filesystem::current_path(home);
  outcome.transcript = terminal.output;
  // The folders differ; what the report says of them does not matter here.
  outcome.report = output.err;
  const std::string folder = std::filesystem::canonical(dir / "").string();
  for (std::size_t where = outcome.report.find(folder); where != std::string::npos; where = outcome.report.find(folder))
    outcome.report.replace(where, folder.size(), "{dir}");
  for (const char* name : {"log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"})
    outcome.files.push_back(std::filesystem::exists(dir / name) ? readFile(dir / name) : "<none>");
  return outcome;
}

void expectPipeGivesWhatFileGives(const std::string& what, const std::string& log,
                                  std::initializer_list<std::size_t> pieces, std::size_t randomPauses) {
  std::mt19937 random(static_cast<std::uint32_t>(log.size()));
  const std::vector<std::size_t> pauses = pausesOf(log, random, randomPauses);
  const Outcome fromFile = runOnce(log, 0, {});
  for (std::size_t piece : pieces) {
    const Outcome fromPipe = runOnce(log, piece, pauses);
    EXPECT_EQ(fromFile.status, fromPipe.status) << what << ", pieces of " << piece;
    for (std::size_t file = 0; file < fromFile.files.size(); ++file)
      EXPECT_EQ(fromFile.files[file], fromPipe.files[file])
          << what << ", pieces of " << piece << ", file " << file << "\nfrom the file: "
          << visible(fromFile.files[file].substr(fromFile.files[file].size() -
                                                 std::min<std::size_t>(200, fromFile.files[file].size())))
          << "\nfrom the pipe: "
          << visible(fromPipe.files[file].substr(fromPipe.files[file].size() -
                                                 std::min<std::size_t>(200, fromPipe.files[file].size())));
    EXPECT_TRUE(fromFile.transcript == fromPipe.transcript) << what << ", pieces of " << piece;
    EXPECT_EQ(fromFile.report, fromPipe.report) << what << ", pieces of " << piece;
  }
}

TEST(PipeAndFileTest, SmallLogsInPiecesOfOneAndThreeBytes) {
  std::vector<std::string> reach(2047, "line");
  std::vector<std::string> pastReach(2048, "line");
  const struct {
    const char* what;
    std::string log;
  } cases[] = {
      {"the courtesy trailer", compuChef(5, 30, kCourtesy)},
      {"the trailer without a period", compuChef(5, 30, kVia)},
      {"the trailer with a period", compuChef(5, 30, kViaWithPeriod)},
      {"a trailer at T+9", compuChef(0, 0, kCourtesy)},
      {"long body lines", compuChef(4, 9000, kCourtesy) + compuChef(3, 20000, kVia)},
      {"recipes close together", compuChef(2, 10, kVia) + compuChef(2, 10, kCourtesy) + compuChef(1, 5, kVia)},
      {"a trailer 2,048 lines below its trigger",
       crlf({"chat", kTrigger}) + crlf(reach) + std::string(kCourtesy) + "\r\nbye\r\n"},
      {"a trailer 2,049 lines below",
       crlf({"chat", kTrigger}) + crlf(pastReach) + std::string(kCourtesy) + "\r\nbye\r\n"},
      {"a trigger inside a Meal-Master record",
       crlf({kDatabaseHeader, "     Title: Soup"}) + compuChef(3, 40, kVia) + crlf({std::string(77, '-')})},
  };
  for (const auto& c : cases) expectPipeGivesWhatFileGives(c.what, c.log, {1, 3}, 20);
  std::mt19937 random(19);
  for (int trial = 0; trial < 12; ++trial)
    expectPipeGivesWhatFileGives("random log " + std::to_string(trial), randomLog(random, 3000), {1, 3}, 20);
}

TEST(PipeAndFileTest, LargeLogsInPiecesOf512And65536Bytes) {
  // A body past the window's memory bound, which then goes to the
  // scratch file: 141 lines of about 30,000 bytes.
  const std::size_t width = 30000;
  const std::size_t lines = LogWindow::kMemoryLimit / width + 2;
  const struct {
    const char* what;
    std::string log;
  } cases[] = {
      {"a body past the memory bound, the trailer without a period", compuChef(lines, width, kVia) + "bye\r\n"},
      {"the trailer in the scratch file", compuChef(memoryFillingBody(width), kVia) + "bye\r\n"},
      {"the courtesy trailer in the scratch file", "chat\r\n" + compuChef(memoryFillingBody(20000), kCourtesy)},
      {"the trailer with a period, and a short recipe after it",
       compuChef(memoryFillingBody(width), kViaWithPeriod) + compuChef(3, 50, kVia) + "bye\r\n"},
  };
  for (const auto& c : cases) expectPipeGivesWhatFileGives(c.what, c.log, {512, 65536}, 40);
}

}  // namespace
}  // namespace kavelor
