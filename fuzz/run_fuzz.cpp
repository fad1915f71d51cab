// The fuzz target: one whole run of the program per input, in a fresh
// temporary directory, with the console drawing into its model and its
// transcript on a terminal that only records.
//
// Input layout:
//   byte 0      flags: bits 0-3 say which of the first four export files
//               of the table of formats exist beforehand (log-mm.exp,
//               free-log.exp, Compu-QB.exp, vit-log.exp); the others never
//               do;
//               bit 4: standard output goes away after byte 1 * 64 bytes;
//               bit 5: the screen is a terminal (screen mode) instead of a
//               transcript;
//               bit 6: the log is read once more, through a pipe.
//   byte 1      (only with bit 4) when standard output goes away.
//   two bytes   (only with bit 6) how the pipe is fed: pieces of 1 + the
//               first byte's bytes, and after every (second byte & 15)
//               pieces (0: never) a pause of (second byte >> 4) * 10
//               microseconds.
//   then, for each export file named in bits 0-3, in that order: a length
//               of two bytes, low byte first, and that many bytes of the
//               file (cut short at the end of the input);
//   the rest    the input log, "log.txt".
//
// Besides the sanitizers, the target checks what every run must keep:
// an exit status of 0 or 1, the bytes of an export file before its write
// position untouched, no file left but the log and the export files, no
// end-of-file byte in a file the run created, and after a normal end every
// created file ending in a line end; and that a log read through a pipe
// gives the exit status and the export files that it gives from a file.
// Then the cookbook's record reader reads the log and every export file
// in both forms: every record becomes a recipe with a title, and its
// recipes.mmf record reads back as one whole record.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/formats.h"
#include "console/display.h"
#include "console/terminal.h"
#include "cookbook/cookbook_writers.h"
#include "cookbook/record_reader.h"
#include "cookbook/record_stream.h"
#include "io/file_system.h"
#include "run/run_driver.h"

namespace {

// The export files' names, from the table of formats.
const std::array<std::string, kavelor::kExportKinds> kExportNames = [] {
  std::array<std::string, kavelor::kExportKinds> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kavelor::kFormats[i].file;
  return names;
}();
// How many export files the flags can make exist beforehand.
constexpr std::size_t kFilesBefore = 4;
constexpr const char* kLogName = "log.txt";

// Records what the run shows, and can go away part of the way, as a pipe
// whose reader has quit.
class RecordingTerminal : public kavelor::Terminal {
 public:
  RecordingTerminal(bool isTerminal, std::optional<std::size_t> goneAfter)
      : isTerminal_(isTerminal), goneAfter_(goneAfter) {}

  bool screenIsTerminal() override { return isTerminal_; }
  bool keyboardIsTerminal() override { return isTerminal_; }
  bool size(int& rows, int& columns) override {
    rows = 25;
    columns = 80;
    return true;
  }
  bool utf8() override { return true; }
  bool write(const char* data, std::size_t size) override {
    if (goneAfter_ && written_ + size > *goneAfter_) {
      gone = true;
      return false;
    }
    written_ += size;
    // Keep only the end: the failure report is looked for there.
    output.append(data, size);
    if (output.size() > 1 << 16) output.erase(0, output.size() - 4096);
    return true;
  }
  bool readLine(std::string&) override { return false; }
  void waitForKey() override {}
  void sleepMilliseconds(int) override {}
  std::uint64_t nowMilliseconds() override { return now_ += 7; }
  bool resized() override { return false; }

  std::string output;
  bool gone = false;

 private:
  bool isTerminal_;
  std::optional<std::size_t> goneAfter_;
  std::size_t written_ = 0;
  std::uint64_t now_ = 0;
};

bool readFile(const char* name, std::string& bytes) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void writeFile(const char* name, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

[[noreturn]] void violated(const char* what, const char* name) {
  std::fprintf(stderr, "kavelor_fuzz: %s (%s)\n", what, name);
  std::abort();
}

// Where appending to `old` begins: at the first 1Ah among its last 128
// bytes, or at its end.
std::size_t writePosition(const std::string& old) {
  std::size_t from = old.size() > 128 ? old.size() - 128 : 0;
  std::size_t mark = old.find('\x1a', from);
  return mark == std::string::npos ? old.size() : mark;
}

std::filesystem::path baseDirectory() {
  const char* variable = std::getenv("TMPDIR");
  return (variable != nullptr && *variable != '\0') ? variable : "/tmp";
}

std::filesystem::path freshDirectory() {
  std::string pattern = (baseDirectory() / "kavelor-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) violated("cannot make a directory", pattern.c_str());
  return pattern;
}

struct PipeFeed {
  std::size_t piece = 0;  // 0: the log is read from a file only
  std::size_t piecesBetweenPauses = 0;
  long pauseMicroseconds = 0;
};

// One whole run in the current directory on the log "log.txt".
int runOnce(bool screen, RecordingTerminal& terminal) {
  kavelor::PosixFileSystem fileSystem;
  kavelor::Display display(terminal, screen ? kavelor::Display::Mode::kScreen : kavelor::Display::Mode::kTranscript, 25,
                           /*keepModel=*/true);
  return kavelor::RunDriver({kLogName}, fileSystem, display);
}

// The same run in a fresh directory with the same export files before it,
// the log coming through a FIFO that a writer feeds as `feed` says; the
// exit status and the export files must be those of the run from the file.
void compareWithAPipe(const std::string& log,
                      const std::array<std::optional<std::string>, kavelor::kExportKinds>& before, const PipeFeed& feed,
                      bool screen, std::optional<std::size_t> goneAfter, int status,
                      const std::filesystem::path& fromFile) {
  const std::filesystem::path directory = freshDirectory();
  std::filesystem::current_path(directory);
  for (std::size_t i = 0; i < kExportNames.size(); ++i)
    if (before[i])
      writeFile(kExportNames[i].c_str(), reinterpret_cast<const std::uint8_t*>(before[i]->data()), before[i]->size());
  if (::mkfifo(kLogName, 0600) != 0) violated("cannot make a FIFO", kLogName);
  // A run that stops reading early closes the FIFO: the writer's next write
  // fails then, as it should, instead of ending the process.
  ::signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int descriptor = ::open(kLogName, O_WRONLY);
    if (descriptor < 0) return;
    std::size_t pieces = 0;
    for (std::size_t at = 0; at < log.size();) {
      const std::size_t size = std::min(feed.piece, log.size() - at);
      ssize_t written = ::write(descriptor, log.data() + at, size);
      if (written <= 0) break;
      at += static_cast<std::size_t>(written);
      if (feed.piecesBetweenPauses != 0 && ++pieces % feed.piecesBetweenPauses == 0 && feed.pauseMicroseconds > 0)
        ::usleep(static_cast<useconds_t>(feed.pauseMicroseconds));
    }
    ::close(descriptor);
  });
  RecordingTerminal terminal(screen, goneAfter);
  const int piped = runOnce(screen, terminal);
  writer.join();
  if (piped != status) violated("a log from a pipe ends with another exit status", kLogName);
  for (const std::string& exportName : kExportNames) {
    const char* name = exportName.c_str();
    std::string fromPipe, fromTheFile;
    const bool inPipeRun = readFile(name, fromPipe);
    const bool inFileRun = readFile((fromFile / name).c_str(), fromTheFile);
    if (inPipeRun != inFileRun || fromPipe != fromTheFile) violated("a log from a pipe gives other export files", name);
  }
  std::filesystem::current_path(fromFile);
  std::filesystem::remove_all(directory);
}

// Reads the file `name` record by record as `form`.
void readEveryRecord(const char* name, kavelor::RecordForm form) {
  const int descriptor = ::open(name, O_RDONLY);
  if (descriptor < 0) return;
  kavelor::RecordStream stream(descriptor, form, name);
  kavelor::RawRecord record;
  std::size_t number = 0;
  while (stream.next(record)) {
    const kavelor::Recipe recipe = kavelor::readRecord(form, record.lines(), name, ++number);
    if (recipe.title.empty()) violated("a record became a recipe without a title", name);
    std::string mmf;
    kavelor::appendMealMasterRecord(recipe, mmf);
    const std::string again = std::string(name) + ".mmf";
    writeFile(again.c_str(), reinterpret_cast<const std::uint8_t*>(mmf.data()), mmf.size());
    const int back = ::open(again.c_str(), O_RDONLY);
    kavelor::RecordStream backStream(back, kavelor::RecordForm::kMealMaster, again);
    kavelor::RawRecord backRecord;
    if (!backStream.next(backRecord) || backRecord.end != kavelor::RawRecord::End::kClosed ||
        backStream.next(backRecord))
      violated("a recipe's recipes.mmf record does not read back as one whole record", name);
    ::close(back);
    std::filesystem::remove(again);
  }
  ::close(descriptor);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  const std::uint8_t flags = size > 0 ? data[at++] : 0;
  std::optional<std::size_t> goneAfter;
  if ((flags & 0x10) != 0) goneAfter = at < size ? std::size_t{data[at++]} * 64 : 0;
  const bool screen = (flags & 0x20) != 0;
  PipeFeed feed;
  if ((flags & 0x40) != 0) {
    feed.piece = 1 + (at < size ? std::size_t{data[at++]} : 0);
    const std::uint8_t pauses = at < size ? data[at++] : 0;
    feed.piecesBetweenPauses = pauses & 15u;
    feed.pauseMicroseconds = 10L * (pauses >> 4);
  }

  const std::filesystem::path directory = freshDirectory();
  const std::filesystem::path home = std::filesystem::current_path();
  std::filesystem::current_path(directory);

  std::array<std::optional<std::string>, kavelor::kExportKinds> before;
  for (std::size_t i = 0; i < kExportNames.size(); ++i) {
    if (i >= kFilesBefore || (flags & (1u << i)) == 0) continue;
    std::size_t length = 0;
    if (at < size) length = data[at++];
    if (at < size) length |= std::size_t{data[at++]} << 8;
    length = std::min(length, size - at);
    writeFile(kExportNames[i].c_str(), data + at, length);
    before[i] = std::string(reinterpret_cast<const char*>(data + at), length);
    at += length;
  }
  writeFile(kLogName, data + at, size - at);

  RecordingTerminal terminal(screen, goneAfter);
  const int status = runOnce(screen, terminal);

  if (status != kavelor::kExitNormal && status != kavelor::kExitFailure)
    violated("exit status neither 0 nor 1", kLogName);
  if (status == kavelor::kExitFailure && !screen && !terminal.gone &&
      terminal.output.find(" in module MAVRENTA at address 1F4B:") == std::string::npos)
    violated("exit status 1 without a failure report", kLogName);
  for (std::size_t i = 0; i < kExportNames.size(); ++i) {
    std::string after;
    const bool exists = readFile(kExportNames[i].c_str(), after);
    if (before[i]) {
      if (!exists) violated("an export file vanished", kExportNames[i].c_str());
      const std::string& old = *before[i];
      if (after.size() < old.size()) violated("an export file shrank", kExportNames[i].c_str());
      std::size_t keep = writePosition(old);
      if (after.compare(0, keep, old, 0, keep) != 0)
        violated("bytes before the write position changed", kExportNames[i].c_str());
    } else if (exists) {
      if (after.find('\x1a') != std::string::npos) violated("a created export file holds 1Ah", kExportNames[i].c_str());
      if (status == kavelor::kExitNormal && (after.size() < 2 || after.compare(after.size() - 2, 2, "\r\n") != 0))
        violated("a created export file does not end in a line end", kExportNames[i].c_str());
    }
  }
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    bool known = name == kLogName;
    for (const std::string& exportName : kExportNames) known = known || name == exportName;
    if (!known) violated("a stray file was left", name.c_str());
  }
  for (const std::string& name : kExportNames) {
    readEveryRecord(name.c_str(), kavelor::RecordForm::kMealMaster);
    readEveryRecord(name.c_str(), kavelor::RecordForm::kExportForm);
  }
  readEveryRecord(kLogName, kavelor::RecordForm::kMealMaster);
  readEveryRecord(kLogName, kavelor::RecordForm::kExportForm);
  if (feed.piece != 0)
    compareWithAPipe(std::string(reinterpret_cast<const char*>(data + at), size - at), before, feed, screen, goneAfter,
                     status, directory);

  std::filesystem::current_path(home);
  std::filesystem::remove_all(directory);
  return 0;
}
