/*
 * Carries text to descriptors 1 and 2 and builds some of the wording sent there. Both write
 * methods ask descriptorFor which descriptor to use, so a refusal made earlier in the run
 * redirects or silences whatever comes later; writeAll then pushes the text out and gives up
 * quietly when it cannot. streamsThatAre finds the streams that share a file with the run, and
 * streamsCause puts that into words. The help text is two fixed blocks around a paragraph built
 * from the table of formats.
 */
#include "run/run_output.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/formats.h"
#include "base/termination.h"
#include "kavelor_version.h"
#include "run/report_lines.h"

namespace kavelor {

namespace {

constexpr std::string_view kUsage =
    "Usage: kavelor LOGFILE\n"
    "       kavelor -            (reads the log from standard input)\n"
    "       kavelor              (asks for the log's name)\n"
    "       kavelor --cookbook DIR\n"
    "\n";

// The help's lines are at most this long.
constexpr std::size_t kHelpWidth = 76;

// What the run does, with the export files of the table of formats, in
// lines of at most kHelpWidth characters.
std::string whatItDoes() {
  std::string text =
      "Reads the captured text log LOGFILE once, top to bottom, and appends every recipe that it recognises to the "
      "export file of its format in the current directory: ";
  for (std::size_t index = 0; index < kFormats.size(); ++index) {
    // The last name is joined with " and ", those between with a comma: three formats read "a, b
    // and c".
    if (index > 0) text += index + 1 == kFormats.size() ? " and " : ", ";
    text += std::string(kFormats[index].file) + " (" + std::string(kFormats[index].helpName) + ")";
  }
  text +=
      ". Export files are only ever appended to. The lines read are shown on an 80-column screen, or written as a "
      "transcript when standard output is not a terminal; a short report of what the run found goes to standard "
      "error.";
  std::string lines;
  std::size_t lineStart = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    // The added 1 is the blank before the word. On a line of 70 characters a word of 5 still fits
    // (76), while one of 6 would make 77 and starts a new line. A word is never split, and the
    // first on a line is taken whatever its length.
    if (lines.size() > lineStart && lines.size() - lineStart + 1 + (end - at) > kHelpWidth) {
      lines += '\n';
      lineStart = lines.size();
    } else if (lines.size() > lineStart) {
      lines += ' ';
    }
    lines.append(text, at, end - at);
    // After the last word this steps past the end of the text, which ends the loop.
    at = end + 1;
  }
  return lines + "\n\n";
}

// Broken by hand, because the wrapping in whatItDoes knows only blanks and would lose the indented
// columns.
constexpr std::string_view kOptions =
    "The whole command tail is the log's name, blanks included; a file named\n"
    "-, --help, --version or \"--cookbook DIR\" in the current directory is\n"
    "read as a log.\n"
    "\n"
    "  -          read the log from standard input (a pipe or a redirected file)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "  --cookbook DIR  write the export files of the current directory as a\n"
    "             cookbook into DIR: index.html, a page per recipe with its\n"
    "             schema.org Recipe, recipes.mmf (Meal-Master) and Nextcloud\n"
    "             Cookbook's recipe.json files\n"
    "\n"
    "Exit status: 0 after a normal end, 1 after a failure, 2 when the transcript\n"
    "could not all be written (the export files are whole), 128+N after signal N.\n"
    "\n"
    "See man kavelor for the details.\n";

void writeAll(const SystemCalls& calls, int descriptor, std::string_view text) {
  InterruptedRetry retry;
  while (!text.empty()) {
    // After a termination signal, a reader that takes nothing, and a file
    // whose writes answer nothing but EINTR, lose the text rather than
    // hold the run's end.
    const std::size_t piece = writablePiece(descriptor, text.size());
    if (piece == 0) return;
    ssize_t count = calls.write(descriptor, text.data(), piece);
    if (count < 0 && errno == EINTR) {
      if (retry.again()) continue;
      return;
    }
    // Leaving on 0 as well matters: nothing would be taken off the text, and the loop could go
    // round without end.
    if (count <= 0) return;  // closed, gone and full alike
    // A write may take only part of the piece; the rest goes out on the next round.
    text.remove_prefix(static_cast<std::size_t>(count));
    retry.moved();
  }
}

}  // namespace

void PosixRunOutput::standardOutput(std::string_view text) {
  if (const int descriptor = descriptorFor(StandardStream::kOutput); descriptor >= 0)
    writeAll(calls_, descriptor, text);
}

void PosixRunOutput::standardError(std::string_view text) {
  if (const int descriptor = descriptorFor(StandardStream::kError); descriptor >= 0) writeAll(calls_, descriptor, text);
}

// Looks at the descriptor itself and not at the refusal flags, so a refused stream still tells its
// file. On false, `identity` is left as it was.
bool PosixRunOutput::regularFileOf(StandardStream stream, FileIdentity& identity) {
  struct stat info;
  if (::fstat(stream == StandardStream::kOutput ? 1 : 2, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  identity = {info.st_dev, info.st_ino};
  return true;
}

void PosixRunOutput::refuse(StandardStream stream) {
  (stream == StandardStream::kOutput ? outputRefused_ : errorRefused_) = true;
}

// With only standard output refused, text for either stream goes to 2; with both refused the
// answer is -1 and the callers write nothing.
int PosixRunOutput::descriptorFor(StandardStream stream) const {
  const bool output = stream == StandardStream::kOutput;
  if (!(output ? outputRefused_ : errorRefused_)) return output ? 1 : 2;
  if (!(output ? errorRefused_ : outputRefused_)) return output ? 2 : 1;
  return -1;
}

StreamsOfFile streamsThatAre(RunOutput& output, const FileIdentity& identity) {
  StreamsOfFile streams;
  FileIdentity stream;
  // The comparison runs only after regularFileOf has filled `stream`, so the second check cannot
  // match on what the first left there.
  streams.output = output.regularFileOf(StandardStream::kOutput, stream) && stream == identity;
  streams.error = output.regularFileOf(StandardStream::kError, stream) && stream == identity;
  return streams;
}

// Expects at least one flag set: with neither, the first case would still name standard output.
std::string streamsCause(StreamsOfFile streams, std::string_view name) {
  const std::string_view which = !streams.error    ? "standard output is "
                                 : !streams.output ? "standard error is "
                                                   : "standard output and standard error are ";
  return std::string(which) + std::string(name);
}

std::optional<std::string> optionAnswer(const std::string& tail, FileSystem& fileSystem) {
  if (tail != "--help" && tail != "--version") return std::nullopt;
  FileIdentity identity;
  // Only whether the lookup succeeds counts here; the identity it fills in is not used.
  if (fileSystem.identityOf(tail, identity)) return std::nullopt;
  if (tail == "--help") return std::string(kUsage) + whatItDoes() + std::string(kOptions);
  return "kavelor " + std::string(kVersion) + "\n";
}

std::string lostTranscriptLine(int error, bool exportFilesWhole) {
  std::string cause;
  switch (error) {
    case ENOSPC:
    case EDQUOT: cause = "no space left on the device"; break;
    case EIO: cause = "an I/O error on the device"; break;
    case EFBIG: cause = "the file grew too large"; break;
    default: cause = std::strerror(error); break;
  }
  // When the export files may not be whole, the line leaves the clause out and makes no claim
  // about them.
  return std::string(kPrefix) + "standard output: " + cause + "; the transcript is cut short" +
         (exportFilesWhole ? ", the export files are whole" : "") + "\n";
}

}  // namespace kavelor
