// The formats that kavelor extracts, in one table: for each, its export
// file, its names in the report, the help text and the cookbook, the look
// at a line that tells whether it may open a recipe of the format (its
// first bytes, its lengths or its last byte), its opening test, the form
// of its records, and what the report notes about lines that almost
// opened one. The scan, the look at each line (extractors/line_tests.h),
// the report, --help, the cookbook, the fuzz target and the Python tests
// (through a module generated at build time) all read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record_markers.h"

namespace kavelor {

enum class ExportKind { kMealMaster = 0, kFreeForm = 1, kCompuChef = 2, kVittles = 3 };
inline constexpr std::size_t kExportKinds = 4;

// How the records of an export file are laid out: Meal-Master records
// between a header and a closing rule, or the export form between
// kBeginMarker and kEndMarker.
enum class RecordForm { kMealMaster, kExportForm };

// The opening tests that need no state: each is run only where the look
// at the line (lineTests) allows it.
[[gnu::always_inline]] inline bool isVittlesHeader(std::string_view line) { return line.starts_with(kVittlesHeader); }
[[gnu::always_inline]] inline bool isExportMarker(std::string_view line) {
  return line == kShortDelimiter || line.starts_with(kBeginMarker);
}
[[gnu::always_inline]] inline bool isCompuChefTrigger(std::string_view line) {
  return line.ends_with(kCompuChefTrigger);
}

// A line that begins with `byte` is looked at further for the report's
// notes from `length` characters on.
struct NotedFrom {
  char byte = 0;
  std::uint8_t length = 0;
};

struct Format {
  ExportKind kind = ExportKind::kMealMaster;
  std::string_view file{};       // the export file, in the current folder
  std::string_view name{};       // in the report: "the Compu-Chef recipe begun at line 9"
  std::string_view helpName{};   // in --help, after the file's name
  std::string_view indexName{};  // in the cookbook's index.html
  RecordForm form = RecordForm::kExportForm;
  // The look that decides whether the opening test may pass: the line's
  // first byte is one of `firstBytes`, its length lies from
  // `shortestOpening` to `longestOpening`, or its last byte is `lastByte`.
  // Exactly one of the three is given.
  std::string_view firstBytes{};
  std::size_t shortestOpening = 0;
  std::size_t longestOpening = 0;
  char lastByte = 0;
  // The opening test, where it needs no state of its extractor; the
  // Meal-Master extractor decides on its headers itself
  // (examineTitledLine), as it decides on its closing lines.
  bool (*opens)(std::string_view line) = nullptr;
  // The lines that begin and end each record in the export file.
  std::string_view opening{};
  std::string_view closing{};
  // Lines that open one of its recipes in a log, for the tests of the
  // looks and the opening tests.
  std::array<std::string_view, 2> opensOnLines{};
  // The lines that the report looks at for near misses of this format
  // (entries of length 0 stand for none).
  std::array<NotedFrom, 4> noted{};
};

// Numbered as ExportKind, which is also the order of the report's lines
// and of the cookbook's recipes.
inline constexpr std::array<Format, kExportKinds> kFormats = {{
    {.kind = ExportKind::kMealMaster,
     .file = kMealMasterFile,
     .name = "Meal-Master",
     .helpName = "Meal-Master",
     .indexName = "Meal-Master",
     .form = RecordForm::kMealMaster,
     // A header is 76 characters long, a closing line 77.
     .shortestOpening = 76,
     .longestOpening = 77,
     .opening = kMealMasterHeader,
     .closing = kMealMasterClosingRule,
     .opensOnLines = {kMealMasterHeader},
     // A rule of hyphens that may end a recipe; a rule of hyphens or equals
     // signs before a title, or a later header ("---------- Recipe via
     // Meal-Master", "MMMMM----- Recipe via Meal-Master"); a header with a
     // blank in front.
     .noted = {{{'-', 5}, {'M', 33}, {'=', 30}, {' ', 76}}}},
    {.kind = ExportKind::kFreeForm,
     .file = kFreeFormFile,
     .name = "export-form",
     .helpName = "the export form",
     .indexName = "Export form",
     .form = RecordForm::kExportForm,
     .firstBytes = "*-",
     .opens = isExportMarker,
     .opening = kBeginMarker,
     .closing = kEndMarker,
     .opensOnLines = {kShortDelimiter, kBeginMarker},
     // "*-*" with blanks after it, "-Begin Recipe Export-" with blanks
     // around it.
     .noted = {{{'*', 4}, {'-', 33}}}},
    {.kind = ExportKind::kCompuChef,
     .file = kCompuChefFile,
     .name = "Compu-Chef",
     .helpName = "Compu-Chef",
     .indexName = "Compu-Chef",
     .form = RecordForm::kExportForm,
     .lastByte = kCompuChefTrigger.back(),
     .opens = isCompuChefTrigger,
     .opening = kBeginMarker,
     .closing = kEndMarker,
     .opensOnLines = {"*****     Lentil Soup *****"}},
    {.kind = ExportKind::kVittles,
     .file = kVittlesFile,
     .name = "Vittles",
     .helpName = "Vittles",
     .indexName = "Vittles",
     .form = RecordForm::kExportForm,
     .firstBytes = kVittlesHeader.substr(0, 1),
     .opens = isVittlesHeader,
     .opening = kBeginMarker,
     .closing = kEndMarker,
     .opensOnLines = {kVittlesHeader},
     // A rule of equals signs before a title.
     .noted = {{{'=', 30}}}},
}};

inline constexpr const Format& exportFormat(ExportKind kind) { return kFormats[static_cast<std::size_t>(kind)]; }

// Whether `name` is the name of an export file.
inline constexpr bool isExportFile(std::string_view name) {
  for (const Format& format : kFormats)
    if (format.file == name) return true;
  return false;
}

}  // namespace kavelor
