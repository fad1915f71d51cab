#include "extractors/scan_tally.h"

#include <algorithm>
#include <cstdint>

#include "base/record_markers.h"
#include "extractors/meal_master_extractor.h"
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

void ScanTally::holdIn(MarkQueue& marks) {
  marks.add(*this);
  marks_ = &marks;
  undoLookAt_ = marks.lookEvery();
}

void ScanTally::keepUndo(Undo undo) {
  if (!undoing()) return;
  // Records of changes made before the oldest write still held are never
  // undone; when they grow for long without a release, the marks let go
  // of what they may, a look at most every lookEvery() records.
  if (undoRecords() >= undoLookAt_) {
    marks_->releaseDone();
    undoLookAt_ = undoRecords() + marks_->lookEvery();
  }
  undos_.push_back(undo);
}

void ScanTally::note(LineNotes& notes, std::uint64_t line) {
  notes.note(line);
  if (!undoing()) return;
  // Notes of one kind between two writes are undone together, so that a
  // log of many noted lines and few writes keeps few undo records.
  for (std::size_t at = undos_.size(), looked = 0; at > undoStart_ && looked < kNoteKinds; --at, ++looked) {
    if (undoBase_ + at <= markedAt_) break;  // made before the latest mark
    Undo& undo = undos_[at - 1];
    if (undo.what == Undo::kNote && undo.notes == &notes) {
      ++undo.value;
      return;
    }
  }
  keepUndo({Undo::kNote, ExportKind::kMealMaster, false, &notes, 1});
}

void ScanTally::noteRule(std::uint64_t line, std::uint32_t hyphens) {
  keepUndo({Undo::kRule, ExportKind::kMealMaster, false, nullptr, hyphens});
  counts.rulesInRecords.note(line, hyphens);
}

void ScanTally::releaseTo(std::uint64_t position) {
  if (position <= undoBase_ + undoStart_) return;
  undoStart_ = static_cast<std::size_t>(std::min<std::uint64_t>(position - undoBase_, undos_.size()));
  if (undoStart_ * 2 >= undos_.size()) {
    undos_.erase(undos_.begin(), undos_.begin() + static_cast<std::ptrdiff_t>(undoStart_));
    undoBase_ += undoStart_;
    undoStart_ = 0;
  }
}

void ScanTally::cutBack(std::uint64_t position) {
  while (undos_.size() > undoStart_ && undoBase_ + undos_.size() > position) {
    const Undo& undo = undos_.back();
    RecordNotes& notes = of(undo.kind);
    switch (undo.what) {
      case Undo::kBegun:
      case Undo::kClosed:
        --(undo.what == Undo::kBegun ? notes.begun : notes.closed);
        notes.openSince = undo.value;
        notes.cutShort = undo.cutShort;
        break;
      case Undo::kCut:
        notes.cutShort = undo.cutShort;
        --notes.cuts.count;
        break;
      case Undo::kReading:
        counts.reading = undo.kind;
        counts.readingSince = undo.value;
        break;
      case Undo::kNote: undo.notes->count -= undo.value; break;
      case Undo::kRule: counts.rulesInRecords.unnote(static_cast<std::uint32_t>(undo.value)); break;
      case Undo::kForms: counts.shiftedForms = static_cast<std::uint8_t>(undo.value); break;
    }
    undos_.pop_back();
  }
}

void ScanTally::recordBegun(ExportKind kind, std::uint64_t line) {
  if (kind == ExportKind::kMealMaster) counts.lastRuleLine = 0;
  noteRecord(Undo::kBegun, kind);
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
  if (kind == ExportKind::kMealMaster) counts.lastRuleLine = 0;
  noteRecord(Undo::kClosed, kind);
  ++notes.closed;
  notes.openSince = 0;
  notes.cutShort = false;
}

void ScanTally::recordCutShort(ExportKind kind, std::uint64_t markerLine) {
  RecordNotes& notes = of(kind);
  if (notes.openSince == 0 || notes.cutShort) return;
  keepUndo({Undo::kCut, kind, notes.cutShort, nullptr, 0});
  notes.cutShort = true;
  notes.cuts.note(markerLine);
  if (kind == ExportKind::kMealMaster) counts.lastRuleLine = 0;
}

void ScanTally::runEnded(LeftOpen how) {
  // A log that ends with a Meal-Master record open: a rule in it most
  // likely ended its last recipe.
  const RecordNotes& mealMaster = of(ExportKind::kMealMaster);
  if (how == LeftOpen::kEndOfLog && mealMaster.openSince != 0 && !mealMaster.cutShort && counts.lastRuleLine != 0)
    noteRule(counts.lastRuleLine, counts.lastRuleHyphens);
  counts.lastRuleLine = 0;
  for (RecordNotes& notes : counts.records) {
    if (notes.openSince == 0 || notes.cutShort || notes.leftOpen != LeftOpen::kNo) continue;
    notes.leftOpen = how;
    notes.leftOpenSince = notes.openSince;
  }
}

void ScanTally::noteLine(std::string_view line, std::uint64_t number, bool inMealMasterRecord) {
  if (inMealMasterRecord && line[0] == '-') {
    const std::size_t hyphens = std::min(line.find_first_not_of('-'), line.size());
    if (hyphens >= kShortestRule && line.find_first_not_of(' ', hyphens) == std::string_view::npos) {
      counts.lastRuleLine = number;
      counts.lastRuleHyphens = static_cast<std::uint32_t>(std::min<std::size_t>(hyphens, UINT32_MAX));
      return;
    }
  }
  if (line[0] == '-' && line.size() < kNotedAfterHyphen) return;

  if (line.size() > kManyLineFeeds &&
      static_cast<std::size_t>(std::count(line.begin(), line.end(), '\n')) > kManyLineFeeds)
    note(counts.lineFeedLines, number);

  if (startsWith(line, kLaterForm) || startsWith(line, kLaterFormWithDashes)) {
    note(counts.laterMealMaster, number);
    return;
  }

  const std::size_t first = line.find_first_not_of(' ');
  if (first == std::string_view::npos) return;
  const std::string_view trimmed = line.substr(first, line.find_last_not_of(' ') - first + 1);
  // An exact marker, or "-Begin Recipe Export-" with text after it, opened
  // a record before the scan came here.
  if (trimmed.size() != line.size() && (trimmed == kShortDelimiter || trimmed == kBeginMarker)) {
    note(counts.markerNearMisses, number);
    return;
  }

  // A header's title stands after a rule of hyphens or equals signs.
  if (trimmed[0] != '-' && trimmed[0] != '=') return;
  if (endsWith(line, kCompuChefTrigger)) return;  // it starts a Compu-Chef conversion instead
  for (std::size_t at = first; at + kExtractedFrom.size() + kVittlesName.size() <= line.size(); ++at) {
    if (lowered(line[at]) != 'r' || !startsWithFolded(line.substr(at), kExtractedFrom)) continue;
    const std::string_view name = line.substr(at + kExtractedFrom.size());
    if (startsWithFolded(name, kMealMasterName)) {
      // A header one blank to the right opens nothing, in a record or not.
      const bool shifted = line[0] == ' ' && isMealMasterHeader(line.substr(1));
      if (shifted) {
        note(counts.shiftedHeaders, number);
        keepUndo({Undo::kForms, ExportKind::kMealMaster, false, nullptr, counts.shiftedForms});
        counts.shiftedForms |= line.size() == kLongerTitledLine ? kShiftedDatabaseHeader : kShiftedV614Header;
      }
      if (inMealMasterRecord) {
        // The recipe before the header most likely ended at the last rule.
        if (counts.lastRuleLine != 0)
          noteRule(counts.lastRuleLine, counts.lastRuleHyphens);
        else
          note(counts.headersInRecords, number);
        counts.lastRuleLine = 0;
      } else if (!shifted) {
        if (counts.mealMasterNearMisses.count == 0) counts.firstNearMissLength = line.size();
        note(counts.mealMasterNearMisses, number);
      }
      return;
    }
    if (startsWithFolded(name, kVittlesName)) {
      note(counts.vittlesNearMisses, number);
      return;
    }
  }
}

}  // namespace kavelor
