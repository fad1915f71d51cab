// Where the run's words beside the screen go: the answers to "--help" and
// "--version" on standard output, and the report and the note of a lost
// transcript on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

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

// The line that tells of a transcript cut short by a failed write to
// standard output (errno `error`); the export files are whole unless the
// run ended by a failure or a signal.
std::string lostTranscriptLine(int error, bool exportFilesWhole);

}  // namespace kavelor
