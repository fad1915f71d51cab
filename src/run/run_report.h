// The run's report on standard error, written after the run's last screen:
// the log and the lines handled, how the run ended, where the export files
// are and what each one got, and warnings about the ordinary ways a recipe
// is missed. Plain text, one fact a line, every line beginning "kavelor: ".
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
#include "run/run_output.h"

namespace kavelor {

enum class RunEnd { kNormal, kFailure, kSignal };

// The command tail that makes standard input the log, and the log's name then.
inline constexpr std::string_view kStandardInputTail = "-";
inline constexpr std::string_view kStandardInputName = "standard input";

// Everything the report tells, gathered by the run driver at the end.
struct RunSummary {
  std::string logName;              // as obtained; empty when none was given
  bool namePrompted = false;        // the name was read at the prompt
  bool nameFromPipe = false;        // ... from a standard input that is no terminal
  bool logIsStandardInput = false;  // the command tail "-"
  bool logOpened = false;
  bool logIsPipe = false;     // a pipe or a terminal, not a regular file
  bool dashFileHere = false;  // a file named "-" in the current folder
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
  ScanCounts tally;  // what the scan noted
};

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
