#include "run/report_lines.h"

#include <signal.h>

#include <algorithm>

#include "base/formats.h"

namespace kavelor {

namespace {

bool isControl(char byte) { return static_cast<unsigned char>(byte) < 0x20 || byte == 0x7F; }

// A file's name as the shell and the cure's program take it: quoted unless
// it is made of plain characters, and after "./" when it begins with a
// hyphen, which would make it an option. A name that holds control bytes
// is made by printf from octal escapes, "$(printf 'a\033b')", which any sh
// takes and which keeps the command on one line and the terminal as it is.
std::string shellWord(const std::string& name) {
  const std::string path = !name.empty() && name[0] == '-' ? "./" + name : name;
  bool plain = !path.empty();
  bool control = false;
  for (char byte : path) {
    if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == '.' ||
          byte == '_' || byte == '-' || byte == '/' || byte == '+' || byte == ','))
      plain = false;
    control = control || isControl(byte);
  }
  if (plain) return path;
  if (!control) {
    std::string quoted = "'";
    for (char byte : path) quoted += byte == '\'' ? std::string("'\\''") : std::string(1, byte);
    return quoted + "'";
  }
  std::string made = "\"$(printf '";
  for (char byte : path) {
    if (isControl(byte)) {
      const auto code = static_cast<unsigned char>(byte);
      made += '\\';
      made += static_cast<char>('0' + (code >> 6));
      made += static_cast<char>('0' + ((code >> 3) & 7));
      made += static_cast<char>('0' + (code & 7));
    } else if (byte == '\'') {
      made += "'\\''";
    } else if (byte == '\\') {
      made += "\\\\";
    } else if (byte == '%') {
      made += "%%";
    } else {
      made += byte;
    }
  }
  return made + "')\"";
}

}  // namespace

std::string visible(std::string_view text) {
  if (std::none_of(text.begin(), text.end(), isControl)) return std::string(text);
  std::string shown;
  for (char byte : text) {
    if (!isControl(byte)) {
      shown += byte;
      continue;
    }
    switch (byte) {
      case '\n': shown += "\\n"; break;
      case '\r': shown += "\\r"; break;
      case '\t': shown += "\\t"; break;
      default: {
        constexpr std::string_view kDigits = "0123456789abcdef";
        const auto code = static_cast<unsigned char>(byte);
        shown += "\\x";
        shown += kDigits[code >> 4];
        shown += kDigits[code & 15];
      }
    }
  }
  return shown;
}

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

std::string_view fileOf(ExportKind kind) { return exportFormat(kind).file; }

std::string_view formatOf(ExportKind kind) { return exportFormat(kind).name; }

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
  // A command substitution drops the line feeds at the end of what it
  // makes, so a name that ends in one cannot be written in the command.
  const bool nameEndsInLineFeed = !summary.logName.empty() && summary.logName.back() == '\n';
  if (!summary.logIsPipe && !summary.logIsStandardInput && nameEndsInLineFeed)
    return "give " + program + " the log on standard input, since its name ends in a line feed, which a command" +
           " made to be pasted loses: " + std::string(command) + " < FILE | " + kavelor;
  if (!summary.logIsPipe && !summary.logIsStandardInput) {
    // perl opens the files it is given as its two-argument open does: a
    // name that ends in "|" runs as a command, and one that begins with
    // "<" or ">" opens another way. A name that the shell needs quoted
    // reaches perl through a redirection.
    const std::string word = shellWord(summary.logName);
    const bool redirected = program == "perl" && (word.starts_with('\'') || word.starts_with('"'));
    return std::string(command) + (redirected ? " < " : " ") + word + " | " + kavelor;
  }
  if (!summary.logIsPipe)
    return "give " + program + " the file that standard input was: " + std::string(command) + " < FILE | " + kavelor;
  return "put " + program + " in front of kavelor in the pipe that feeds it: ... | " + std::string(command) + " | " +
         kavelor;
}

}  // namespace kavelor
