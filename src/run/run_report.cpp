#include "run/run_report.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "base/formats.h"
#include "io/run_failure.h"
#include "run/report_lines.h"

namespace kavelor {

namespace {

// What stands in brackets after a failure's message.
std::string failureDetail(const RunSummary& summary) {
  const ScanCounts& tally = summary.tally;
  std::string detail;
  if (summary.failureLine > 0) detail = "line " + std::to_string(summary.failureLine);
  const bool aboutTheLog = summary.logOpened && summary.failureFile == summary.logName;
  if (aboutTheLog && summary.message == kIllegalFunctionCall && summary.longLine.characters > 0) {
    detail += ": ";
    if (!summary.longLine.whole) detail += "more than ";
    detail += counted(summary.longLine.characters, "character", "characters");
    detail += "; lines end in CR";
  }
  // A read past the end names a line only where the log was cut short
  // under the run.
  if (aboutTheLog && summary.message == kInputPastEndOfFile && summary.failureLine == 0) {
    detail = "the log ends at line " + std::to_string(summary.linesHanded);
    if (tally.readingSince != 0) {
      detail += ", inside the " + std::string(formatOf(tally.reading)) + " recipe begun at line " +
                std::to_string(tally.readingSince);
    } else if (tally.of(ExportKind::kMealMaster).openSince == summary.linesHanded) {
      detail += ", on a Meal-Master header";
    }
  }
  return detail;
}

// Builds "file: message (detail): cause", leaving out the brackets or the cause when there is
// nothing to put in them.
std::string failureLine(const RunSummary& summary) {
  std::string text = summary.failureFile + ": " + summary.message;
  if (std::string detail = failureDetail(summary); !detail.empty()) text += " (" + detail + ")";
  if (!summary.cause.empty()) text += ": " + summary.cause;
  return text;
}

// A failure before the log was opened: nothing was read and nothing
// written, so the report is the failure and what may have led to it.
void failureOnlyLines(const RunSummary& summary, Lines& lines) {
  lines.fact(failureLine(summary));
  const std::string_view message = summary.message;
  if (message == kInputPastEndOfFile && summary.namePrompted)
    lines.fact(
        "no log was named on the command line, so its name was asked for; name it there"
        " (kavelor LOGFILE), or give `-` to read the log from standard input");
  const bool namesNoFile = message == kFileNotFound || message == kPathNotFound || message == kBadFileName ||
                           message == kBadFileNameOrNumber;
  if (!namesNoFile) return;
  if (summary.nameFromPipe)
    lines.fact("the name was read from standard input; to read a log from a pipe, give `-` as its name");
  if (!summary.namePrompted && summary.logName.find(' ') != std::string::npos)
    lines.fact("the whole command tail is the log's name, blanks included");
  if (!summary.namePrompted && !summary.logIsStandardInput && !summary.logName.empty() && summary.logName[0] == '-')
    lines.fact("Try 'kavelor --help'");
}

void summaryLines(const RunSummary& summary, Lines& lines) {
  if (summary.logOpened)
    lines.fact(summary.logName + ": " + counted(summary.linesHanded, "line", "lines") + " handled");
  switch (summary.end) {
    case RunEnd::kNormal: lines.fact(summary.logName + ": read to its end"); break;
    case RunEnd::kFailure: lines.fact(failureLine(summary)); break;
    case RunEnd::kSignal:
      if (summary.logReadToItsEnd) lines.fact(summary.logName + ": read to its end");
      lines.fact("ended by " + signalName(summary.signalNumber));
      break;
  }
  lines.fact("export folder: " +
             (summary.folder.empty() ? std::string("(the current folder, which has no name now)") : summary.folder));

  // Sums the bytes of each file once, even when several formats share it; with begun it decides
  // the closing line below.
  std::uint64_t written = 0;
  bool begun = false;
  // The file that each format's name stood for; names of one file (through
  // a link) share one line, which gives the records of each name.
  std::array<const KeptFiles::Counts*, kExportKinds> fileOfKind{};
  // The pointers lead into summary.files, which must not change while they are in use. A format
  // without a file keeps a null pointer and counts as zero bytes.
  for (std::size_t index = 0; index < kExportKinds; ++index) {
    const std::string_view name = fileOf(static_cast<ExportKind>(index));
    for (const KeptFiles::Counts& file : summary.files)
      if (file.name == name || std::find(file.otherNames.begin(), file.otherNames.end(), name) != file.otherNames.end())
        fileOfKind[index] = &file;
  }
  for (std::size_t index = 0; index < kExportKinds; ++index) {
    const ExportKind kind = static_cast<ExportKind>(index);
    const RecordNotes& records = summary.tally.of(kind);
    const KeptFiles::Counts* counts = fileOfKind[index];
    begun = begun || records.begun > 0;
    // The search covers the formats before this one, so a shared file is told at its first format.
    // begun is updated above this, or the records of the later names would be missed.
    if (counts != nullptr &&
        std::find(fileOfKind.begin(), fileOfKind.begin() + index, counts) != fileOfKind.begin() + index)
      continue;  // told with the name before
    const std::uint64_t bytes = counts != nullptr ? counts->bytesWritten : 0;
    written += bytes;
    // With 5 records begun and 4 closed this gives "1 without a closing line".
    auto recordsOf = [&](const RecordNotes& notes) {
      return counted(notes.begun, "record", "records") + " begun, " + std::to_string(notes.begun - notes.closed) +
             " without a closing line";
    };
    std::string label(fileOf(kind));
    std::string text;
    if (counts != nullptr && !counts->otherNames.empty()) {
      for (std::size_t other = index + 1; other < kExportKinds; ++other) {
        if (fileOfKind[other] != counts) continue;
        const ExportKind otherKind = static_cast<ExportKind>(other);
        label += " and " + std::string(fileOf(otherKind));
        text += "; " + std::string(fileOf(otherKind)) + " " + recordsOf(summary.tally.of(otherKind));
      }
    }
    // An unchanged length means that no second name was joined on, so the file stands for this
    // format alone.
    if (label.size() == fileOf(kind).size()) {
      // A format with records begun but no bytes written is still told, since that shows a recipe
      // was found and lost.
      if (bytes == 0 && records.begun == 0) continue;
      lines.fact(label + ": " + recordsOf(records) + "; " + counted(bytes, "byte", "bytes") + " written");
    } else {
      // The label keeps its last comma for the sentence on earlier content, "A and B, one file,
      // was not empty"; the substr drops it before the colon here.
      label += ", one file,";
      lines.fact(label.substr(0, label.size() - 1) + ": " + std::string(fileOf(kind)) + " " + recordsOf(records) +
                 text + "; " + counted(bytes, "byte", "bytes") + " written");
    }
    if (counts != nullptr && counts->sizeBefore > 0)
      lines.fact(label + " was not empty before this run (" + counted(counts->sizeBefore, "byte", "bytes") +
                 "): this run's records follow the earlier ones, so a second run over the same log"
                 " gives every record twice");
  }
  // A failure of an export file came with a recipe to write, even when
  // the file could not be opened for it.
  const bool exportFailed = summary.end == RunEnd::kFailure && isExportFile(summary.failureFile);
  // Zero bytes alone does not mean that no recipe was found: a record begun, or a failed export
  // file, shows there was something to write.
  if (written == 0)
    lines.fact(begun || exportFailed ? "nothing could be written to the export files" : "no recipe found");
}

// What a refusal of errno `error` means, in a few words.
std::string_view refusal(int error) {
  switch (error) {
    case EROFS: return "the file system is read-only";
    case ENOENT: return "it does not exist";
    default: return "permission denied";
  }
}

// Why the failure happened, where the file system can still tell: looked
// at once the run has ended, so it names what stands in the way now.
std::string failureCause(const RunSummary& summary) {
  const std::string& file = summary.failureFile;
  const std::string_view message = summary.message;
  if (message == kPermissionDenied) return "another program holds a lock on " + file;
  if (message == kInputPastEndOfFile && summary.namePrompted && !summary.logOpened)
    return "it ended at the prompt for the log's name";
  // A command tail with blanks in it, quoted, shows where the name begins
  // and ends.
  const bool aboutTheTail =
      !summary.logOpened && !summary.namePrompted && !summary.logIsStandardInput && file == summary.logName;
  if (aboutTheTail && file.find(' ') != std::string::npos) {
    if (message == kFileNotFound) return "no file is named '" + file + "'";
    if (message == kPathNotFound) return "no folder is named '" + file.substr(0, file.find_last_of('/')) + "'";
  }
  struct stat info;
  if (message == kDiskFull) {
    // A write past the limit on the size of files fails as a full disk
    // does; only a file that has reached that limit can have met it.
    struct rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && ::stat(file.c_str(), &info) == 0 &&
        static_cast<rlim_t>(info.st_size) >= limit.rlim_cur)
      return "the file reached the limit on the size of files (" + std::to_string(limit.rlim_cur) +
             " bytes; see ulimit -f)";
    return "no space left on the device";
  }
  if (message == kInputPastEndOfFile && summary.failureLine > 0 && summary.logOpened && file == summary.logName) {
    std::string cause = file + " got shorter while the run read it";
    if (!summary.logIsStandardInput && ::stat(file.c_str(), &info) == 0)
      cause += " (it holds " + counted(static_cast<std::uint64_t>(info.st_size), "byte", "bytes") + " now)";
    return cause;
  }
  const bool exportFile = isExportFile(file);
  if (message == kFileAlreadyOpen && exportFile && summary.logOpened) {
    const std::string log = summary.logIsStandardInput ? "the file on standard input"
                            : summary.logName == file  ? "the log"
                                                       : "the log " + summary.logName;
    return log + " is the export file " + file +
           "; export files are written in the current folder: run kavelor in another folder, or on a copy of"
           " the log";
  }
  if (message != kPathFileAccessError) return {};
  if (!exportFile) {
    if (file != summary.logName) return {};
    if (summary.logIsStandardInput) return "cannot read standard input";
    if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return file + " is a folder";
    if (::access(file.c_str(), R_OK) != 0) return "cannot read " + file + " (" + std::string(refusal(errno)) + ")";
    return {};
  }
  if (::lstat(file.c_str(), &info) != 0 && errno == ENOENT) {
    if (::access(".", W_OK) == 0) return {};
    const std::string folder = summary.folder.empty() ? std::string("the current folder") : summary.folder;
    return "cannot create " + file + " in " + folder + " (" +
           std::string(errno == EROFS ? "the file system is read-only" : "the folder is not writable") + ")";
  }
  if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return file + " is a folder";
  if (::access(file.c_str(), R_OK | W_OK) != 0)
    return "cannot write " + file + " (" + std::string(refusal(errno)) + ")";
  return {};
}

// The current directory as an absolute path, or "" when it has no name now.
std::string currentFolder() {
  // The buffer doubles while getcwd answers ERANGE, so a path longer than PATH_MAX still fits;
  // another error gives the empty name. The result is cut at the NUL that getcwd wrote.
  std::string folder(PATH_MAX, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size()) != nullptr) {
      folder.resize(folder.find('\0'));
      return folder;
    }
    if (errno != ERANGE) return {};
    folder.resize(folder.size() * 2);
  }
}

}  // namespace

std::string runReport(const RunSummary& summary) {
  Lines lines;
  // A signal before the log was opened still takes the full form, which leaves out the count of
  // lines.
  if (summary.end == RunEnd::kFailure && !summary.logOpened) {
    failureOnlyLines(summary, lines);
    return lines.text();
  }
  summaryLines(summary, lines);
  warningLines(summary, lines);
  return lines.text();
}

void takeFailure(RunSummary& summary, const RunFailure& failure, std::uint64_t linesHanded) {
  summary.message = failure.what();
  summary.failureFile = failure.file;
  if (summary.failureFile.empty()) summary.failureFile = summary.logName.empty() ? "no log named" : summary.logName;
  summary.failureLine = failure.line;
  // An export file's failure comes at the line being handled, also when
  // the export file is the log itself.
  const bool aboutAnExportFile = summary.failureFile != summary.logName || summary.message == kFileAlreadyOpen;
  if (summary.failureLine == 0 && aboutAnExportFile) summary.failureLine = linesHanded;
  summary.cause = failure.cause;
}

void writeRunReport(RunOutput& output, RunSummary& summary, const InputLog& input, const ExportFile& exportFile) {
  summary.linesHanded = summary.linesHandedAtFailure != 0 ? summary.linesHandedAtFailure : input.linesHanded();
  summary.longLine = input.longLine();
  summary.folder = currentFolder();
  struct stat dash;
  summary.dashFileHere = ::lstat("-", &dash) == 0;
  if (summary.end == RunEnd::kFailure && summary.cause.empty()) summary.cause = failureCause(summary);
  // A name read from a pipe was most likely a log's first line.
  summary.nameFromPipe = summary.namePrompted && !summary.logOpened && ::isatty(0) != 1;
  summary.files = exportFile.counts();
  output.standardError(runReport(summary));
}

}  // namespace kavelor
