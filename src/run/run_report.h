// The run's report on standard error, written after the run's last screen:
// the log and the lines handled, how the run ended, where the export files
// are and what each one got, and warnings about the ordinary ways a recipe
// is missed. Plain text, one fact a line, every line beginning "kavelor: ".
// Also the answers to "--help" and "--version".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "extractors/scan_tally.h"
#include "io/export_file.h"
#include "io/file_system.h"
#include "io/input_log.h"
#include "io/run_failure.h"

namespace kavelor {

// Where the run's words beside the screen go.
class RunOutput {
 public:
  virtual ~RunOutput() = default;
  virtual void standardOutput(std::string_view text) = 0;  // the answers to the options
  virtual void standardError(std::string_view text) = 0;   // the report
};

// Standard output and standard error of the process. A stream that is
// closed or gone, or a write that a signal interrupts, loses the text and
// nothing else: the run and its exit status stay as they are.
class PosixRunOutput : public RunOutput {
 public:
  void standardOutput(std::string_view text) override;
  void standardError(std::string_view text) override;
};

// The text that a command tail of exactly "--help" or "--version" asks
// for, unless a file of that name exists, which is then read as the log.
std::optional<std::string> optionAnswer(const std::string& tail, FileSystem& fileSystem);

enum class RunEnd { kNormal, kFailure, kSignal };

// The command tail that makes standard input the log, and the log's name then.
inline constexpr std::string_view kStandardInputTail = "-";
inline constexpr std::string_view kStandardInputName = "standard input";

// Everything the report tells, gathered by the run driver at the end.
struct RunSummary {
  std::string logName;  // as obtained; empty when none was given
  bool namePrompted = false;        // the name was read at the prompt
  bool nameFromPipe = false;        // ... from a standard input that is no terminal
  bool logIsStandardInput = false;  // the command tail "-"
  bool logOpened = false;
  bool logIsPipe = false;  // a pipe or a terminal, not a regular file
  std::uint64_t linesHanded = 0;
  // A held export write failed: the lines handled when it was made, where
  // writes at every close would have ended the run.
  std::uint64_t linesHandedAtFailure = 0;
  RunEnd end = RunEnd::kNormal;
  bool logReadToItsEnd = false;  // also when a signal came during the end screens
  // The failure's message, the file it concerns and the line that caused
  // it (0: none); the line too long to read when that was the failure.
  std::string message;
  std::string failureFile;
  std::uint64_t failureLine = 0;
  std::string cause;  // why, in the system's words, where the run can tell
  LongLine longLine;
  int signalNumber = 0;
  std::string folder;  // the current directory, absolute; empty when it has no name
  std::vector<KeptFiles::Counts> files;
  ScanTally tally;
};

// The line that tells of a transcript cut short by a failed write to
// standard output (errno `error`); the export files are whole unless the
// run ended by a failure or a signal.
std::string lostTranscriptLine(int error, bool exportFilesWhole);

// The report's lines, each with its line feed.
std::string runReport(const RunSummary& summary);

// Takes a failure into the summary: its message, its file (the log when it
// names none) and its line; an export file's failure comes while the
// current line is handled.
void takeFailure(RunSummary& summary, const RunFailure& failure, std::uint64_t linesHanded);

// Completes the summary with what the reader and the export files know and
// the current directory, and writes the report to standard error.
void writeRunReport(RunOutput& output, RunSummary& summary, const InputLog& input, const ExportFile& exportFile);

}  // namespace kavelor
