// The report's warnings: the ordinary ways a recipe is missed, each with
// the lines it was met at and, where one exists, a cure.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_markers.h"
#include "extractors/compu_chef_converter.h"
#include "extractors/meal_master_extractor.h"
#include "run/report_lines.h"

namespace kavelor {

namespace {

// The cures that mend the log line by line are statements of one perl
// program, so that several run as one: "perl -015 -pe" ends a record at
// each CR, which reads the lines of a log with CR or CR LF ends as kavelor
// does; a record is one line and the CR that ends it, after the LF of the
// line end before it when that was CR LF, which each statement keeps as
// "(\n?)". A line feed that ends no line stays inside its record.
constexpr std::string_view kLineCure = "perl -015 -pe '";

std::string lineCure(const std::vector<std::string>& statements) {
  std::string command(kLineCure);
  for (std::size_t at = 0; at < statements.size(); ++at) command += (at > 0 ? "; " : "") + statements[at];
  return command + "'";
}

// The line feeds inside a line become CR LF line ends, and a CR right after
// one of them (text to kavelor, as in lines that end in LF CR) moves in
// front of it. A record's first LF is the line end before it only where
// the CR before it ended a line ($ended): not in the log's first record,
// nor after a CR that was text.
constexpr std::string_view kLineFeedCure =
    "$ends = /(?<!\\n)\\r\\z/ || $ended && $_ eq \"\\n\\r\"; "
    "$ended ? s/(?<=.)\\n\\r?/\\r\\n/gs : s/\\n\\r?/\\r\\n/g; $ended = $ends";

// A text for a perl pattern: every character but letters, digits, blanks
// and hyphens is escaped.
std::string perlPattern(std::string_view text) {
  std::string pattern;
  for (char byte : text) {
    if (!((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') || byte == ' ' ||
          byte == '-'))
      pattern += '\\';
    pattern += byte;
  }
  return pattern;
}

// Recipes that end in a rule of hyphens in place of a closing line: their
// record never closes, so the recipes after it join it. The warning gives
// the rules by their number of hyphens, most met first, and a cure that
// rewrites them into closing lines.
void rulesInRecordsLines(const RunSummary& summary, Lines& lines, std::vector<std::string>& cures) {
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
    lines.warning(file + ": " + std::to_string(count) + " recipes end in a rule that is not a closing line (" + kinds +
                  ", at " + at +
                  "); each record stays open, and the recipes after it, with the text between them, join it");
  const std::string statement = "s/^(\\n?)" + pattern + " *(?=\\r?$)/$1" + std::string(77, '-') + "/";
  cures.push_back(statement);
  lines.warning(file + ": a closing line has 77 characters with hyphens from 15 to 58; to make " +
                (count == 1 ? "that rule one" : "those rules closing lines") + ": " +
                throughCure(summary, lineCure({statement})));
}

// Headers one blank to the right: the cure takes the blank away.
void shiftedHeaderLines(const RunSummary& summary, Lines& lines, std::vector<std::string>& cures) {
  const ScanCounts& tally = summary.tally;
  // The 14 characters before the title and those after it are any.
  std::string forms;
  if ((tally.shiftedForms & kShiftedDatabaseHeader) != 0) forms = ".{14}" + perlPattern(kDatabaseTitle) + ".{15}";
  if ((tally.shiftedForms & kShiftedV614Header) != 0)
    forms += (forms.empty() ? "" : "|") + (".{14}" + perlPattern(kV614Title) + ".{19}");
  if (forms.find('|') != std::string::npos) forms = "(?:" + forms + ")";
  const std::string statement = "s/^(\\n?) (?=" + forms + "\\r?$)/$1/";
  cures.push_back(statement);
  const bool one = tally.shiftedHeaders.count == 1;
  lines.warning(where(tally.shiftedHeaders) + (one ? " holds a Meal-Master header" : " hold Meal-Master headers") +
                " one blank to the right, which " + (one ? "opens" : "open") +
                " nothing: a header begins at the line's first character; to move " + (one ? "it" : "them") +
                " back: " + throughCure(summary, lineCure({statement})));
}

}  // namespace

void warningLines(const RunSummary& summary, Lines& lines) {
  const ScanCounts& tally = summary.tally;

  // Cures that mend lines, each a statement of one perl program; the one
  // for line feeds inside lines comes last in it.
  std::vector<std::string> cures;
  bool lineFeedCure = false;

  // A log whose lines end in LF alone, or in LF CR, is one line, or a line
  // too long.
  const bool oneLine = (summary.linesHanded == 1 && tally.onlyLineHasLineFeed) ||
                       (summary.linesHanded == 0 && summary.longLine.lineFeeds > 0);
  const bool carriageReturnsInIt =
      summary.linesHanded == 1 ? tally.onlyLineHasCarriageReturn : summary.longLine.carriageReturns > 0;
  LineNotes manyLineFeeds = tally.lineFeedLines;
  if (summary.longLine.lineFeeds > kManyLineFeeds && !oneLine) manyLineFeeds.note(summary.linesHanded + 1);
  if (oneLine && carriageReturnsInIt)
    lines.warning(summary.logName +
                  " was read as one line: its lines end in LF CR, and a CR right after an LF is text to"
                  " kavelor");
  else if (oneLine)
    lines.warning(summary.logName +
                  " was read as one line: its lines end in LF alone, and only a CR"
                  " ends a line");
  else if (manyLineFeeds.count > 0)
    lines.warning(where(manyLineFeeds) + " of " + summary.logName +
                  (manyLineFeeds.count == 1 ? " holds" : " each hold") +
                  " more than 100 line feeds: lines that end in LF alone are read as one");
  // A log that holds no CR at all goes through sed, which reads it a line
  // at a time where the perl program would take it whole.
  if (oneLine && !carriageReturnsInIt) {
    lines.warning("to give every line a CR LF end: " + throughCure(summary, "sed 's/\\r*$/\\r/'"));
  } else if (oneLine || manyLineFeeds.count > 0) {
    lineFeedCure = true;
    lines.warning("to give every line a CR LF end: " + throughCure(summary, lineCure({std::string(kLineFeedCure)})));
  }

  if (tally.strayTriggers.count > 0)
    lines.warning(where(tally.strayTriggers) + " " + (tally.strayTriggers.count == 1 ? "ends" : "end") +
                  " in \"*****\" but started no Compu-Chef recipe: no trailer line follows within " +
                  std::to_string(kCompuChefReach) + " lines");
  if (tally.boundedLooks.count > 0)
    lines.warning("the look for a trailer below " + where(tally.boundedLooks) + " stopped at its bound of " +
                  std::to_string(kCompuChefReach * InputLog::kLookLineBytes) + " bytes, what " +
                  std::to_string(kCompuChefReach) + " lines of " + std::to_string(kMaxLineLength) +
                  " characters take with CR LF ends, short of " + std::to_string(kCompuChefReach) +
                  " lines: NUL bytes, which are dropped, make up the rest");

  if (tally.mealMasterNearMisses.count > 0)
    lines.warning(where(tally.mealMasterNearMisses) + " " + (tally.mealMasterNearMisses.count == 1 ? "looks" : "look") +
                  " like a Meal-Master header but opened nothing: the first has " +
                  counted(tally.firstNearMissLength, "character", "characters") +
                  "; a header has exactly 76, or 77 for version 6.14, with its title from character 15");
  if (tally.shiftedHeaders.count > 0) shiftedHeaderLines(summary, lines, cures);
  if (tally.rulesInRecords.lines.count > 0) rulesInRecordsLines(summary, lines, cures);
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
                  " \"---------- Recipe via Meal-Master\"), at " +
                  where(tally.laterMealMaster) + ", skipped: kavelor does not extract that form");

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
      case LeftOpen::kNo: break;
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

  // Several cures, as one program. A run appends to the export files, so
  // a run over a cured log beside the records of the first would give
  // every record twice.
  if (lineFeedCure) cures.emplace_back(kLineFeedCure);
  if (cures.size() > 1)
    lines.warning("to apply these " + std::to_string(cures.size()) +
                  " cures at once, in an empty folder (a second run appends every record again): " +
                  throughCure(summary, lineCure(cures)));
}

}  // namespace kavelor
