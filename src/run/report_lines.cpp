#include "run/report_lines.h"

#include <signal.h>

#include <algorithm>

#include "base/record_markers.h"

namespace kavelor {

namespace {

// A file's name as the shell and the cure's program take it: quoted unless
// it is made of plain characters, and after "./" when it begins with a
// hyphen, which would make it an option.
std::string shellWord(const std::string& name) {
  const std::string path = !name.empty() && name[0] == '-' ? "./" + name : name;
  bool plain = !path.empty();
  for (char byte : path)
    if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.' ||
          byte == '_' || byte == '-' || byte == '/' || byte == '+' || byte == ','))
      plain = false;
  if (plain) return path;
  std::string quoted = "'";
  for (char byte : path) quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
  return quoted + "'";
}

}  // namespace

std::string counted(std::uint64_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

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

// A cure that reads the log through a program into "kavelor -", so that
// nothing is written beside the log: from the log itself when it is a file
// named on the command line; for a log that came on standard input, from
// the file redirected to it, or with the program put in front of kavelor
// in the pipe that feeds it. Where a file named "-" would be read in place
// of standard input, the cure pipes into "kavelor /dev/stdin".
std::string throughCure(const RunSummary& summary, std::string_view command) {
  // With a file named "-" in the folder, "kavelor -" would read that file.
  const std::string kavelor = summary.dashFileHere ? "kavelor /dev/stdin" : "kavelor -";
  const std::string program(command.substr(0, command.find(' ')));
  if (!summary.logIsPipe && !summary.logIsStandardInput) {
    // perl opens the files it is given as its two-argument open does: a
    // name that ends in "|" runs as a command, and one that begins with
    // "<" or ">" opens another way. A name that the shell needs quoted
    // reaches perl through a redirection.
    const std::string word = shellWord(summary.logName);
    const bool redirected = program == "perl" && word.starts_with('\'');
    return std::string(command) + (redirected ? " < " : " ") + word + " | " + kavelor;
  }
  if (!summary.logIsPipe)
    return "give " + program + " the file that standard input was: " + std::string(command) + " < FILE | " + kavelor;
  return "put " + program + " in front of kavelor in the pipe that feeds it: ... | " + std::string(command) + " | " +
         kavelor;
}

}  // namespace kavelor
