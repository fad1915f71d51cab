// The pieces the run report is written with: its lines, each beginning
// "kavelor: ", and the words that several of its lines use. Inside run/.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "extractors/scan_tally.h"
#include "run/run_report.h"

namespace kavelor {

inline constexpr std::string_view kPrefix = "kavelor: ";
inline constexpr std::string_view kWarning = "kavelor: warning: ";

// `text` with every byte below 20h and 7Fh shown as an escape (\n, \r, \t,
// \x1b), so that a name holding them can neither move the terminal nor
// break a line of the report; other bytes are kept as they are.
std::string visible(std::string_view text);

class Lines {
 public:
  void fact(std::string_view text) { add(kPrefix, text); }
  void warning(std::string_view text) { add(kWarning, text); }
  const std::string& text() const { return text_; }

 private:
  void add(std::string_view prefix, std::string_view text) {
    text_ += prefix;
    text_ += visible(text);
    text_ += '\n';
  }
  std::string text_;
};

// "1 line", "2 lines".
std::string counted(std::uint64_t count, std::string_view one, std::string_view many);
// The lines of some notes: "line 4", "lines 4 and 9", or "lines 4, 9, 12
// and 5 more (8 in all)".
std::string where(const LineNotes& notes);
std::string_view fileOf(ExportKind kind);
std::string_view formatOf(ExportKind kind);
std::string signalName(int number);
// A cure that reads the log through `command` (a program and its
// arguments, "sed 's/a/b/'") into "kavelor -", so that nothing is written
// beside the log.
std::string throughCure(const RunSummary& summary, std::string_view command);

// The warnings about the ordinary ways a recipe is missed.
void warningLines(const RunSummary& summary, Lines& lines);

}  // namespace kavelor
