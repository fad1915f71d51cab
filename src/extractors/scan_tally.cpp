#include "extractors/scan_tally.h"

#include <algorithm>
#include <cstdint>

#include "extractors/record_markers.h"
#include "io/text.h"

namespace kavelor {

namespace {

constexpr std::string_view kLaterForm = "MMMMM----- Recipe via Meal-Master";
constexpr std::string_view kLaterFormWithDashes = "---------- Recipe via Meal-Master";
// "Recipe Extracted from Meal-Master" and "RECIPE EXTRACTED FROM VITTLES"
// both begin so, in any case; written here in lower case.
constexpr std::string_view kExtractedFrom = "recipe extracted from ";
constexpr std::string_view kMealMasterName = "meal-master";
constexpr std::string_view kVittlesName = "vittles";

char lowered(char byte) { return byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte + ('a' - 'A')) : byte; }

// Whether `text` begins with `lower` (written in lower case), in any case.
bool startsWithFolded(std::string_view text, std::string_view lower) {
  if (text.size() < lower.size()) return false;
  for (std::size_t at = 0; at < lower.size(); ++at)
    if (lowered(text[at]) != lower[at]) return false;
  return true;
}

}  // namespace

void ScanTally::recordBegun(ExportKind kind, std::uint64_t line) {
  if (kind == ExportKind::kMealMaster) lastRuleLine = 0;
  RecordNotes& notes = of(kind);
  ++notes.begun;
  notes.openSince = line;
  notes.cutShort = false;
}

void ScanTally::recordClosed(ExportKind kind) {
  RecordNotes& notes = of(kind);
  // A Meal-Master closing line that follows no record still writes its
  // rule; it closes nothing.
  if (notes.openSince == 0) return;
  if (kind == ExportKind::kMealMaster) lastRuleLine = 0;
  ++notes.closed;
  notes.openSince = 0;
  notes.cutShort = false;
}

void ScanTally::recordCutShort(ExportKind kind, std::uint64_t markerLine) {
  RecordNotes& notes = of(kind);
  if (notes.openSince == 0 || notes.cutShort) return;
  notes.cutShort = true;
  notes.cuts.note(markerLine);
  if (kind == ExportKind::kMealMaster) lastRuleLine = 0;
}

void ScanTally::runEnded(LeftOpen how) {
  // A log that ends with a Meal-Master record open: a rule in it most
  // likely ended its last recipe.
  const RecordNotes& mealMaster = of(ExportKind::kMealMaster);
  if (how == LeftOpen::kEndOfLog && mealMaster.openSince != 0 && !mealMaster.cutShort && lastRuleLine != 0)
    rulesInRecords.note(lastRuleLine, lastRuleHyphens);
  lastRuleLine = 0;
  for (RecordNotes& notes : records) {
    if (notes.openSince == 0 || notes.cutShort || notes.leftOpen != LeftOpen::kNo) continue;
    notes.leftOpen = how;
    notes.leftOpenSince = notes.openSince;
  }
}

void ScanTally::noteLine(std::string_view line, std::uint64_t number, bool inMealMasterRecord) {
  if (inMealMasterRecord && line[0] == '-') {
    const std::size_t hyphens = std::min(line.find_first_not_of('-'), line.size());
    if (hyphens >= kShortestRule && line.find_first_not_of(' ', hyphens) == std::string_view::npos) {
      lastRuleLine = number;
      lastRuleHyphens = static_cast<std::uint32_t>(std::min<std::size_t>(hyphens, UINT32_MAX));
      return;
    }
  }
  if (line[0] == '-' && line.size() < kNotedAfterHyphen) return;

  if (line.size() > kManyLineFeeds &&
      static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')) > kManyLineFeeds)
    lineFeedLines.note(number);

  if (startsWith(line, kLaterForm) || startsWith(line, kLaterFormWithDashes)) {
    laterMealMaster.note(number);
    return;
  }

  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  const std::string_view trimmed = line.substr(first, line.find_last_not_of(' ') - first + 1);
  // An exact marker, or "-Begin Recipe Export-" with text after it, opened
  // a record before the scan came here.
  if (trimmed.size() != line.size() && (trimmed == kShortDelimiter || trimmed == kBeginMarker)) {
    markerNearMisses.note(number);
    return;
  }

  // A header's title stands after a rule of hyphens or equals signs.
  if (trimmed[0] != '-' && trimmed[0] != '=') return;
  if (endsWith(line, kCompuChefTrigger)) return;  // it starts a Compu-Chef conversion instead
  for (std::size_t at = first; at + kExtractedFrom.size() + kVittlesName.size() <= line.size(); ++at) {
    if (lowered(line[at]) != 'r' || !startsWithFolded(line.substr(at), kExtractedFrom)) continue;
    const std::string_view name = line.substr(at + kExtractedFrom.size());
    if (startsWithFolded(name, kMealMasterName)) {
      if (inMealMasterRecord) {
        // The recipe before the header most likely ended at the last rule.
        if (lastRuleLine != 0)
          rulesInRecords.note(lastRuleLine, lastRuleHyphens);
        else
          headersInRecords.note(number);
        lastRuleLine = 0;
      } else {
        if (mealMasterNearMisses.count == 0) firstNearMissLength = line.size();
        mealMasterNearMisses.note(number);
      }
      return;
    }
    if (startsWithFolded(name, kVittlesName)) {
      vittlesNearMisses.note(number);
      return;
    }
  }
}

}  // namespace kavelor
