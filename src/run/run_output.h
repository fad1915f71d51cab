// Where the run's words beside the screen go: the answers to "--help" and
// "--version" on standard output, and the report and the note of a lost
// transcript on standard error.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

enum class StandardStream { kOutput, kError };

class RunOutput {
 public:
  virtual ~RunOutput() = default;
  virtual void standardOutput(std::string_view text) = 0;  // the answers to the options
  virtual void standardError(std::string_view text) = 0;   // the report
  // The regular file that the stream writes to, by device and inode; false
  // for anything else: a terminal, a pipe, a device, or no stream at all.
  virtual bool regularFileOf(StandardStream stream, FileIdentity& identity) {
    (void)stream;
    (void)identity;
    return false;
  }
  // From now on nothing is written to the stream: what is meant for it
  // goes to the other one, unless that is refused too.
  virtual void refuse(StandardStream stream) { (void)stream; }
};

// Standard output and standard error of the process. A stream that is
// closed or gone, or, after a termination signal, one whose reader takes
// nothing within the grace or whose writes answer nothing but EINTR for
// it, loses the text and nothing else: the run and its exit status stay
// as they are.
class PosixRunOutput : public RunOutput {
 public:
  PosixRunOutput() : calls_(machineCalls()) {}
  explicit PosixRunOutput(const SystemCalls& calls) : calls_(calls) {}

  void standardOutput(std::string_view text) override;
  void standardError(std::string_view text) override;
  bool regularFileOf(StandardStream stream, FileIdentity& identity) override;
  void refuse(StandardStream stream) override;

 private:
  // Where the text meant for a stream goes: its descriptor, the other
  // stream's, or -1 for nowhere.
  int descriptorFor(StandardStream stream) const;

  const SystemCalls calls_;  // its writes
  bool outputRefused_ = false;
  bool errorRefused_ = false;
};

// The standard streams that are one regular file.
struct StreamsOfFile {
  bool output = false;
  bool error = false;
  bool any() const { return output || error; }
};
// The streams of `output` that are the regular file `identity`.
StreamsOfFile streamsThatAre(RunOutput& output, const FileIdentity& identity);
// Why a run whose `streams` are the file `name` is refused, for the
// report: "standard output is free-log.exp".
std::string streamsCause(StreamsOfFile streams, std::string_view name);

// The text that a command tail of exactly "--help" or "--version" asks
// for, unless a file of that name exists, which is then read as the log.
std::optional<std::string> optionAnswer(const std::string& tail, FileSystem& fileSystem);

// The line that tells of a transcript cut short by a failed write to
// standard output (errno `error`); the export files are whole unless the
// run ended by a failure or a signal.
std::string lostTranscriptLine(int error, bool exportFilesWhole);

}  // namespace kavelor
