#include "run/run_report.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "extractors/compu_chef_converter.h"
#include "extractors/record_markers.h"
#include "io/run_failure.h"
#include "kavelor_version.h"

namespace kavelor {

namespace {

constexpr std::string_view kPrefix = "kavelor: ";
constexpr std::string_view kWarning = "kavelor: warning: ";

constexpr std::string_view kHelp =
    "Usage: kavelor LOGFILE\n"
    "       kavelor -            (reads the log from standard input)\n"
    "       kavelor              (asks for the log's name)\n"
    "\n"
    "Reads the captured text log LOGFILE once, top to bottom, and appends every\n"
    "recipe that it recognises to the export file of its format in the current\n"
    "directory: log-mm.exp (Meal-Master), free-log.exp (the export form),\n"
    "Compu-QB.exp (Compu-Chef) and vit-log.exp (Vittles). Export files are only\n"
    "ever appended to. The lines read are shown on an 80-column screen, or\n"
    "written as a transcript when standard output is not a terminal; a short\n"
    "report of what the run found goes to standard error.\n"
    "\n"
    "The whole command tail is the log's name, blanks included; a file named\n"
    "-, --help or --version in the current directory is read as a log.\n"
    "\n"
    "  -          read the log from standard input (a pipe or a redirected file)\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal end, 1 after a failure, 2 when the transcript\n"
    "could not all be written (the export files are whole), 128+N after signal N.\n"
    "\n"
    "See man kavelor for the details.\n";

void writeAll(int descriptor, std::string_view text) {
  while (!text.empty()) {
    ssize_t count = ::write(descriptor, text.data(), text.size());
    if (count <= 0) return;  // closed, gone, full and interrupted alike
    text.remove_prefix(static_cast<std::size_t>(count));
  }
}

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// The lines of some notes: "line 4", "lines 4 and 9", or "lines 4, 9, 12
// and 5 more (8 in all)".
std::string where(const LineNotes& notes) {
  const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(notes.count, LineNotes::kKept));
  if (notes.count == 1) return "line " + std::to_string(notes.lines[0]);
  std::string text = "lines ";
  for (std::size_t at = 0; at < kept; ++at) {
    if (at > 0) text += at + 1 == kept && notes.count == kept ? " and " : ", ";
    text += std::to_string(notes.lines[at]);
  }
  if (notes.count > kept)
    text += " and " + std::to_string(notes.count - kept) + " more (" + std::to_string(notes.count) + " in all)";
  return text;
}

std::string_view fileOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::kMealMaster: return kMealMasterFile;
    case ExportKind::kFreeForm: return kFreeFormFile;
    case ExportKind::kCompuChef: return kCompuChefFile;
    case ExportKind::kVittles: return kVittlesFile;
  }
  return {};
}

std::string_view formatOf(ExportKind kind) {
  switch (kind) {
    case ExportKind::kMealMaster: return "Meal-Master";
    case ExportKind::kFreeForm: return "export-form";
    case ExportKind::kCompuChef: return "Compu-Chef";
    case ExportKind::kVittles: return "Vittles";
  }
  return {};
}

std::string signalName(int number) {
  switch (number) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(number);
  }
}

// A file's name as the shell and sed take it: quoted unless it is made of
// plain characters, and after "./" when it begins with a hyphen, which
// would make it an option.
std::string shellWord(const std::string& name) {
  const std::string path = !name.empty() && name[0] == '-' ? "./" + name : name;
  bool plain = !path.empty();
  for (char byte : path)
    if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
          byte == '.' || byte == '_' || byte == '-' || byte == '/' || byte == '+' || byte == ','))
      plain = false;
  if (plain) return path;
  std::string quoted = "'";
  for (char byte : path) quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

// A cure that reads the log through sed into "kavelor -", so that nothing
// is written beside the log: from the log itself when it is a file named on
// the command line, or, for a log that came on standard input, with sed put
// in front of kavelor in the pipe that feeds it.
std::string throughSed(const RunSummary& summary, std::string_view script) {
  if (!summary.logIsPipe && !summary.logIsStandardInput)
    return "sed " + std::string(script) + " " + shellWord(summary.logName) + " | kavelor -";
  return "put sed in front of kavelor in the pipe that feeds it: ... | sed " + std::string(script) +
         " | kavelor -";
}

class Lines {
 public:
  void fact(std::string_view text) { add(kPrefix, text); }
  void warning(std::string_view text) { add(kWarning, text); }
  const std::string& text() const { return text_; }

 private:
  void add(std::string_view prefix, std::string_view text) {
    text_ += prefix;
    text_ += text;
    text_ += '\n';
  }
  std::string text_;
};

// What stands in brackets after a failure's message.
std::string failureDetail(const RunSummary& summary) {
  const ScanTally& tally = summary.tally;
  std::string detail;
  if (summary.failureLine > 0) detail = "line " + std::to_string(summary.failureLine);
  const bool aboutTheLog = summary.logOpened && summary.failureFile == summary.logName;
  if (aboutTheLog && summary.message == kIllegalFunctionCall && summary.longLine.characters > 0) {
    detail += ": ";
    if (!summary.longLine.whole) detail += "more than ";
    detail += counted(summary.longLine.characters, "character", "characters");
    detail += "; lines end in CR";
  }
  if (aboutTheLog && summary.message == kInputPastEndOfFile) {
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
  const bool namesNoFile = message == kFileNotFound || message == kPathNotFound || message == kBadFileName ||
                           message == kBadFileNameOrNumber;
  if (!namesNoFile) return;
  if (summary.nameFromPipe)
    lines.fact("the name was read from standard input; to read a log from a pipe, give `-` as its name");
  if (!summary.namePrompted && !summary.logIsStandardInput && !summary.logName.empty() &&
      summary.logName[0] == '-')
    lines.fact("Try 'kavelor --help'");
}

void summaryLines(const RunSummary& summary, Lines& lines) {
  if (summary.logOpened)
    lines.fact(summary.logName + ": " + counted(summary.linesHanded, "line", "lines") + " handled");
  switch (summary.end) {
    case RunEnd::kNormal:
      lines.fact(summary.logName + ": read to its end");
      break;
    case RunEnd::kFailure:
      lines.fact(failureLine(summary));
      break;
    case RunEnd::kSignal:
      if (summary.logReadToItsEnd) lines.fact(summary.logName + ": read to its end");
      lines.fact("ended by " + signalName(summary.signalNumber));
      break;
  }
  lines.fact("export folder: " + (summary.folder.empty() ? std::string("(the current folder, which has no name now)")
                                                         : summary.folder));

  std::uint64_t written = 0;
  bool begun = false;
  // The file that each format's name stood for; names of one file (through
  // a link) share one line, which gives the records of each name.
  std::array<const KeptFiles::Counts*, kExportKinds> fileOfKind{};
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
    if (counts != nullptr && std::find(fileOfKind.begin(), fileOfKind.begin() + index, counts) !=
                                 fileOfKind.begin() + index)
      continue;  // told with the name before
    const std::uint64_t bytes = counts != nullptr ? counts->bytesWritten : 0;
    written += bytes;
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
    if (label.size() == fileOf(kind).size()) {
      if (bytes == 0 && records.begun == 0) continue;
      lines.fact(label + ": " + recordsOf(records) + "; " + counted(bytes, "byte", "bytes") + " written");
    } else {
      label += ", one file,";
      lines.fact(label.substr(0, label.size() - 1) + ": " + std::string(fileOf(kind)) + " " + recordsOf(records) +
                 text + "; " + counted(bytes, "byte", "bytes") + " written");
    }
    if (counts != nullptr && counts->sizeBefore > 0)
      lines.fact(label + " was not empty before this run (" +
                 counted(counts->sizeBefore, "byte", "bytes") +
                 "): this run's records follow the earlier ones, so a second run over the same log"
                 " gives every record twice");
  }
  if (written == 0) lines.fact(begun ? "nothing could be written to the export files" : "no recipe found");
}

// Recipes that end in a rule of hyphens in place of a closing line: their
// record never closes, so the recipes after it join it. The warning gives
// the rules by their number of hyphens, most met first, and a cure that
// rewrites them into closing lines.
void rulesInRecordsLines(const RunSummary& summary, Lines& lines) {
  const RuleNotes& rules = summary.tally.rulesInRecords;
  std::array<std::size_t, RuleNotes::kKinds> order{};
  for (std::size_t at = 0; at < rules.kinds; ++at) order[at] = at;
  std::sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(rules.kinds),
            [&rules](std::size_t a, std::size_t b) {
              return rules.counts[a] != rules.counts[b] ? rules.counts[a] > rules.counts[b]
                                                        : rules.hyphens[a] < rules.hyphens[b];
            });
  const std::uint64_t count = rules.lines.count;
  std::string kinds;
  std::string pattern;
  for (std::size_t at = 0; at < rules.kinds; ++at) {
    const std::size_t kind = order[at];
    if (at > 0) {
      kinds += ", ";
      pattern += "|";
    }
    kinds += count == 1 ? std::to_string(rules.hyphens[kind]) + " hyphens"
                        : std::to_string(rules.counts[kind]) + " of " + std::to_string(rules.hyphens[kind]) +
                              (at == 0 ? " hyphens" : "");
    pattern += "-{" + std::to_string(rules.hyphens[kind]) + "}";
  }
  if (rules.otherKinds > 0) {
    kinds += ", " + std::to_string(rules.otherKinds) + " of other lengths";
    pattern = "-{" + std::to_string(kShortestRule) + ",}";
  } else if (rules.kinds > 1) {
    pattern = "(" + pattern + ")";
  }
  std::string at = where(rules.lines);
  // The count stands at the start already.
  if (const std::size_t cut = at.find(" in all)"); cut != std::string::npos) at.erase(at.rfind(" (", cut));
  const std::string file(kMealMasterFile);
  if (count == 1)
    lines.warning(file + ": a recipe ends in a rule that is not a closing line (" + kinds + ", at " + at +
                  "); its record stays open, and the recipes after it, with the text between them, join it");
  else
    lines.warning(file + ": " + std::to_string(count) + " recipes end in a rule that is not a closing line (" +
                  kinds + ", at " + at +
                  "); each record stays open, and the recipes after it, with the text between them, join it");
  lines.warning(file + ": a closing line has 77 characters with hyphens from 15 to 58; to make " +
                (count == 1 ? "that rule one" : "those rules closing lines") + ": " +
                throughSed(summary, "-E 's/^" + pattern + " *(\\r*)$/" + std::string(77, '-') + "\\" +
                                        (pattern[0] == '(' ? "2" : "1") + "/'"));
}

void warningLines(const RunSummary& summary, Lines& lines) {
  const ScanTally& tally = summary.tally;

  // A log whose lines end in LF alone is one line, or a line too long.
  const bool oneLine = (summary.linesHanded == 1 && tally.onlyLineHasLineFeed) ||
                       (summary.linesHanded == 0 && summary.longLine.lineFeeds > 0);
  LineNotes manyLineFeeds = tally.lineFeedLines;
  if (summary.longLine.lineFeeds > kManyLineFeeds && !oneLine) manyLineFeeds.note(summary.linesHanded + 1);
  if (oneLine)
    lines.warning(summary.logName + " was read as one line: its lines end in LF alone, and only a CR"
                  " ends a line");
  else if (manyLineFeeds.count > 0)
    lines.warning(where(manyLineFeeds) + " of " + summary.logName +
                  (manyLineFeeds.count == 1 ? " holds" : " each hold") +
                  " more than 100 line feeds: lines that end in LF alone are read as one");
  if (oneLine || manyLineFeeds.count > 0)
    lines.warning("to give every line a CR LF end: " + throughSed(summary, "'s/\\r*$/\\r/'"));

  if (tally.strayTriggers.count > 0)
    lines.warning(where(tally.strayTriggers) + " " + (tally.strayTriggers.count == 1 ? "ends" : "end") +
                  " in \"*****\" but started no Compu-Chef recipe: no trailer line follows within " +
                  std::to_string(kCompuChefReach) + " lines");

  if (tally.mealMasterNearMisses.count > 0)
    lines.warning(where(tally.mealMasterNearMisses) + " " +
                  (tally.mealMasterNearMisses.count == 1 ? "looks" : "look") +
                  " like a Meal-Master header but opened nothing: the first has " +
                  counted(tally.firstNearMissLength, "character", "characters") +
                  "; a header has exactly 76, or 77 for version 6.14, with its title from character 15");
  if (tally.rulesInRecords.lines.count > 0) rulesInRecordsLines(summary, lines);
  if (tally.headersInRecords.count > 0)
    lines.warning("a Meal-Master header inside an open record, at " + where(tally.headersInRecords) +
                  ", opened no record: it was copied into the record before it");
  if (tally.vittlesNearMisses.count > 0)
    lines.warning(where(tally.vittlesNearMisses) + " " + (tally.vittlesNearMisses.count == 1 ? "looks" : "look") +
                  " like a Vittles header but opened nothing: a header begins exactly"
                  " \"=====< RECIPE EXTRACTED FROM VITTLES\"");
  if (tally.markerNearMisses.count > 0)
    lines.warning(where(tally.markerNearMisses) + " " + (tally.markerNearMisses.count == 1 ? "holds" : "hold") +
                  " an export-form marker with blanks around it, which opens nothing: \"*-*\" must stand"
                  " alone on its line, and \"-Begin Recipe Export-\" must begin it");
  if (tally.laterMealMaster.count > 0)
    lines.warning(counted(tally.laterMealMaster.count, "recipe", "recipes") +
                  " of a later Meal-Master form (\"MMMMM----- Recipe via Meal-Master\" or"
                  " \"---------- Recipe via Meal-Master\"), at " + where(tally.laterMealMaster) +
                  ", skipped: kavelor does not extract that form");

  // Records left without their closing line, and why.
  for (std::size_t index = 0; index < kExportKinds; ++index) {
    const ExportKind kind = static_cast<ExportKind>(index);
    const RecordNotes& records = tally.of(kind);
    const std::string file(fileOf(kind));
    if (records.cuts.count > 0)
      lines.warning(file + ": " + (records.cuts.count == 1 ? "a record was" : "records were") +
                    " cut short by another format's marker at " + where(records.cuts) +
                    ": the lines after the marker are not in the record");
    const std::string begun = "the record begun at line " + std::to_string(records.leftOpenSince);
    switch (records.leftOpen) {
      case LeftOpen::kNo:
        break;
      case LeftOpen::kEndOfLog:
        lines.warning(file + ": " + begun + " has no closing line: the log ended while it was open, and the" +
                      " log's last line (line " + std::to_string(summary.linesHanded) + ") is not in it");
        break;
      case LeftOpen::kFailure:
        lines.warning(file + ": " + begun + " has no closing line: the failure ended the run");
        break;
      case LeftOpen::kSignal:
        lines.warning(file + ": " + begun + " has no closing line: the signal ended the run");
        break;
    }
  }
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
  if (message == kDiskFull) return "no space left on the device";
  if (message != kPathFileAccessError) return {};
  const bool exportFile = file == kMealMasterFile || file == kFreeFormFile || file == kCompuChefFile ||
                          file == kVittlesFile;
  struct stat info;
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

void PosixRunOutput::standardOutput(std::string_view text) { writeAll(1, text); }

void PosixRunOutput::standardError(std::string_view text) { writeAll(2, text); }

std::optional<std::string> optionAnswer(const std::string& tail, FileSystem& fileSystem) {
  if (tail != "--help" && tail != "--version") return std::nullopt;
  FileIdentity identity;
  if (fileSystem.identityOf(tail, identity)) return std::nullopt;
  if (tail == "--help") return std::string(kHelp);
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
  return std::string(kPrefix) + "standard output: " + cause + "; the transcript is cut short" +
         (exportFilesWhole ? ", the export files are whole" : "") + "\n";
}

std::string runReport(const RunSummary& summary) {
  Lines lines;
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
  if (summary.failureLine == 0 && summary.failureFile != summary.logName) summary.failureLine = linesHanded;
}

void writeRunReport(RunOutput& output, RunSummary& summary, const InputLog& input, const ExportFile& exportFile) {
  summary.linesHanded = summary.linesHandedAtFailure != 0 ? summary.linesHandedAtFailure : input.linesHanded();
  summary.longLine = input.longLine();
  summary.folder = currentFolder();
  if (summary.end == RunEnd::kFailure) summary.cause = failureCause(summary);
  // A name read from a pipe was most likely a log's first line.
  summary.nameFromPipe = summary.namePrompted && !summary.logOpened && ::isatty(0) != 1;
  summary.files = exportFile.counts();
  output.standardError(runReport(summary));
}

}  // namespace kavelor
