#include "extractors/scan_tally.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "../io/test_support.h"

namespace kavelor {
namespace {

using testing::kDatabaseHeader;

const std::string kV614Header = "------------- Recipe Extracted from Meal-Master (tm) v6.14 ------------------";
using testing::visible;

enum class Note { kNone, kMealMaster, kInRecord, kVittles, kMarker, kLaterForm, kLineFeeds, kShifted };

// Which note the scan's look gives a line that opened nothing.
Note noteOf(const std::string& line, bool inRecord = false) {
  ScanTally tally;
  if (ScanTally::worthNoting(line)) tally.noteLine(line, 7, inRecord);
  const std::pair<const LineNotes*, Note> kinds[] = {
      {&tally.counts.mealMasterNearMisses, Note::kMealMaster}, {&tally.counts.headersInRecords, Note::kInRecord},
      {&tally.counts.vittlesNearMisses, Note::kVittles},       {&tally.counts.markerNearMisses, Note::kMarker},
      {&tally.counts.laterMealMaster, Note::kLaterForm},       {&tally.counts.lineFeedLines, Note::kLineFeeds},
      {&tally.counts.shiftedHeaders, Note::kShifted},
  };
  Note found = Note::kNone;
  for (const auto& [notes, kind] : kinds) {
    if (notes->count == 0) continue;
    EXPECT_EQ(Note::kNone, found) << "two notes for " << visible(line);
    EXPECT_EQ(7u, notes->lines[0]);
    found = kind;
  }
  return found;
}

TEST(ScanTallyTest, NearMissesAndWhatIsNoNearMiss) {
  const struct {
    std::string line;
    Note note;
  } cases[] = {
      {kDatabaseHeader + " ", Note::kMealMaster},  // a blank after it
      {" " + kDatabaseHeader, Note::kShifted},     // a header without the blank before it
      {" " + kV614Header, Note::kShifted},
      {"  " + kDatabaseHeader, Note::kMealMaster},  // two blanks before it
      {" " + kDatabaseHeader + " ", Note::kMealMaster},
      {kDatabaseHeader.substr(1), Note::kMealMaster},
      {"------------- RECIPE EXTRACTED FROM MEAL-MASTER (tm) Database --------------", Note::kMealMaster},
      {"- Recipe Extracted from Meal-Master", Note::kMealMaster},
      {"Recipe Extracted from Meal-Master (tm) Database", Note::kNone},  // no rule before it
      {"Here is a recipe extracted from Meal-Master for you", Note::kNone},
      {"------------- Recipe Extracted from Meal-Mister (tm) Database --------------", Note::kNone},
      {"=====< Recipe Extracted from Vittles >=====", Note::kVittles},
      {"====< RECIPE EXTRACTED FROM VITTLES", Note::kVittles},
      {"=====< RECIPE EXTRACTED FROM VITTEL", Note::kNone},
      {"*-* ", Note::kMarker},
      {"*-*      ", Note::kMarker},
      {"*-*-*", Note::kNone},
      {"*-", Note::kNone},
      {"****************************************", Note::kNone},
      {"MMMMM----- Recipe via Meal-Master (tm) v8.05", Note::kLaterForm},
      {"---------- Recipe via Meal-Master (tm) v7.04", Note::kLaterForm},
      {"MMMMM----- Recipe via Meal-Master", Note::kLaterForm},
      {" MMMMM----- Recipe via Meal-Master (tm) v8.05", Note::kNone},
      {"Recipe via Meal-Master (tm) v7.07", Note::kNone},
      {"--- Blue Wave/DOS v2.12", Note::kNone},  // a message's tear line
      {std::string(101, '\n') + "x", Note::kLineFeeds},
      {"x" + std::string(100, '\n'), Note::kNone},
      {"", Note::kNone},
  };
  for (const auto& c : cases) EXPECT_EQ(c.note, noteOf(c.line)) << visible(c.line);
  // Inside an open record a header is copied into it.
  EXPECT_EQ(Note::kInRecord, noteOf(kDatabaseHeader + " ", true));
  EXPECT_EQ(Note::kInRecord, noteOf(kV614Header, true));
  // A header one blank to the right is one in a record too, with the form
  // that its cure moves back.
  ScanTally tally;
  tally.noteLine(" " + kDatabaseHeader, 7, true);
  tally.noteLine(" " + kDatabaseHeader, 9, false);
  EXPECT_EQ(2u, tally.counts.shiftedHeaders.count);
  EXPECT_EQ(1u, tally.counts.headersInRecords.count);
  EXPECT_EQ(0u, tally.counts.mealMasterNearMisses.count);
  EXPECT_EQ(kShiftedDatabaseHeader, tally.counts.shiftedForms);
  tally.noteLine(" " + kV614Header, 11, false);
  EXPECT_EQ(kShiftedDatabaseHeader | kShiftedV614Header, tally.counts.shiftedForms);
}

TEST(ScanTallyTest, KeepsTheFirstLinesAndCountsTheRest) {
  LineNotes notes;
  for (std::uint64_t line = 10; line < 15; ++line) notes.note(line);
  EXPECT_EQ(5u, notes.count);
  EXPECT_EQ(10u, notes.lines[0]);
  EXPECT_EQ(12u, notes.lines[LineNotes::kKept - 1]);
}

TEST(ScanTallyTest, RecordsBegunClosedCutAndLeftOpen) {
  ScanTally tally;
  RecordNotes& mealMaster = tally.of(ExportKind::kMealMaster);
  // A record closed; a closing rule after it closes nothing more.
  tally.recordBegun(ExportKind::kMealMaster, 2);
  tally.recordClosed(ExportKind::kMealMaster);
  tally.recordClosed(ExportKind::kMealMaster);
  EXPECT_EQ(1u, mealMaster.begun);
  EXPECT_EQ(1u, mealMaster.closed);
  // Cut short, then a later closing line still gives it its rule.
  tally.recordBegun(ExportKind::kMealMaster, 20);
  tally.recordCutShort(ExportKind::kMealMaster, 25);
  tally.recordClosed(ExportKind::kMealMaster);
  EXPECT_EQ(2u, mealMaster.closed);
  // Cut short, then the next header: the cut record stays without one.
  tally.recordBegun(ExportKind::kMealMaster, 30);
  tally.recordCutShort(ExportKind::kMealMaster, 31);
  tally.recordBegun(ExportKind::kMealMaster, 40);
  EXPECT_EQ(2u, mealMaster.cuts.count);
  EXPECT_EQ(31u, mealMaster.cuts.lines[1]);
  // The run ends while the last one is open; a cut one is no record left
  // open by the end, and nothing is left open twice.
  tally.recordBegun(ExportKind::kVittles, 50);
  tally.recordCutShort(ExportKind::kVittles, 51);
  tally.runEnded(LeftOpen::kEndOfLog);
  tally.runEnded(LeftOpen::kFailure);
  EXPECT_EQ(4u, mealMaster.begun);
  EXPECT_EQ(2u, mealMaster.closed);
  EXPECT_EQ(LeftOpen::kEndOfLog, mealMaster.leftOpen);
  EXPECT_EQ(40u, mealMaster.leftOpenSince);
  EXPECT_EQ(LeftOpen::kNo, tally.of(ExportKind::kVittles).leftOpen);
  EXPECT_EQ(LeftOpen::kNo, tally.of(ExportKind::kFreeForm).leftOpen);
}

TEST(ScanTallyTest, RulesThatMostLikelyEndedARecipe) {
  // A record open from line 1; the last rule of hyphens before a header in
  // it counts, by its hyphens, in place of the header.
  ScanTally tally;
  tally.recordBegun(ExportKind::kMealMaster, 1);
  auto line = [&tally](const std::string& text, std::uint64_t number) {
    if (ScanTally::worthNoting(text)) tally.noteLine(text, number, true);
  };
  line("----", 2);           // too short for a rule
  line("-----", 3);          // a rule, but not the last one
  line("- - -", 4);          // not only hyphens
  line("----------   ", 5);  // 10 hyphens and blanks: the last rule
  line(kDatabaseHeader, 6);  // its recipe ended at line 5
  line(kDatabaseHeader, 7);  // no rule since the header before it
  line("-----", 8);
  tally.recordClosed(ExportKind::kMealMaster);  // a closing line: line 8 ended nothing
  tally.recordBegun(ExportKind::kMealMaster, 10);
  line(std::string(45, '-'), 11);
  tally.runEnded(LeftOpen::kEndOfLog);  // the log's last recipe ended at line 11

  const RuleNotes& rules = tally.counts.rulesInRecords;
  EXPECT_EQ(2u, rules.lines.count);
  EXPECT_EQ(5u, rules.lines.lines[0]);
  EXPECT_EQ(11u, rules.lines.lines[1]);
  ASSERT_EQ(2u, rules.kinds);
  EXPECT_EQ(10u, rules.hyphens[0]);
  EXPECT_EQ(45u, rules.hyphens[1]);
  EXPECT_EQ(1u, tally.counts.headersInRecords.count);
  EXPECT_EQ(7u, tally.counts.headersInRecords.lines[0]);

  // Outside a record a rule is nothing.
  ScanTally outside;
  outside.noteLine("-----", 3, false);
  outside.noteLine(kDatabaseHeader, 4, true);
  EXPECT_EQ(0u, outside.counts.rulesInRecords.lines.count);
  EXPECT_EQ(1u, outside.counts.headersInRecords.count);
}

// What the report reads of a tally, as text: two tallies that give the
// same report give the same text.
std::string countsOf(const ScanCounts& tally) {
  std::string text;
  auto notes = [&](const LineNotes& of) {
    text += std::to_string(of.count) + "[";
    for (std::uint64_t at = 0; at < of.count && at < LineNotes::kKept; ++at) text += std::to_string(of.lines[at]) + ",";
    text += "] ";
  };
  for (const RecordNotes& records : tally.records) {
    text += std::to_string(records.begun) + "/" + std::to_string(records.closed) + "/" +
            std::to_string(records.openSince) + (records.cutShort ? "c " : " ");
    notes(records.cuts);
  }
  text += std::to_string(static_cast<int>(tally.reading)) + "@" + std::to_string(tally.readingSince) + " ";
  for (const LineNotes* of : {&tally.lineFeedLines, &tally.strayTriggers, &tally.mealMasterNearMisses,
                              &tally.headersInRecords, &tally.vittlesNearMisses, &tally.markerNearMisses,
                              &tally.laterMealMaster, &tally.shiftedHeaders, &tally.boundedLooks})
    notes(*of);
  text += "forms " + std::to_string(tally.shiftedForms) + " ";
  const RuleNotes& rules = tally.rulesInRecords;
  notes(rules.lines);
  for (std::size_t at = 0; at < rules.kinds; ++at)
    text += std::to_string(rules.hyphens[at]) + "x" + std::to_string(rules.counts[at]) + " ";
  text += std::to_string(rules.otherKinds);
  return text;
}

// Cut back to the mark of any write, a tally gives what it held when that
// write was made, also once what came before the oldest write still held
// has been forgotten.
TEST(ScanTallyTest, CutBackToTheMarkOfAWrite) {
  std::mt19937 random(19);
  const std::string noted[] = {kDatabaseHeader.substr(1),
                               " *-* ",
                               "MMMMM----- Recipe via Meal-Master",
                               "=====< Recipe Extracted From Vittles",
                               "-----",
                               std::string(45, '-'),
                               kDatabaseHeader,
                               " " + kDatabaseHeader,
                               " " + kV614Header};
  // Events, and the writes between them; each write's mark is its number.
  struct Step {
    int what;
    ExportKind kind;
    std::uint64_t line;
  };
  std::vector<Step> steps;
  for (std::uint64_t line = 1; line <= 20000; ++line)
    steps.push_back({static_cast<int>(random() % 9), static_cast<ExportKind>(random() % 4), line});
  auto apply = [&](ScanTally& tally, const Step& step) {
    switch (step.what) {
      case 0: tally.recordBegun(step.kind, step.line); break;
      case 1: tally.recordClosed(step.kind); break;
      case 2: tally.recordCutShort(step.kind, step.line); break;
      case 3: tally.readingRecipe(step.kind, step.line); break;
      case 4: tally.readingDone(); break;
      case 5: tally.noteStrayTrigger(step.line, step.line % 5 == 0); break;
      case 6: tally.noteLine(noted[step.line % std::size(noted)], step.line, step.line % 3 == 0); break;
      default: break;  // a write
    }
  };
  // What the tally held at each write.
  std::vector<std::string> atWrite;
  {
    ScanTally tally;
    for (const Step& step : steps)
      if (step.what >= 7)
        atWrite.push_back(countsOf(tally.counts));
      else
        apply(tally, step);
  }
  for (std::uint64_t failed = 0; failed < atWrite.size(); failed += 1 + failed / 7) {
    for (bool forgetting : {false, true}) {
      // The writes done: all before the failed one, or none (mark 0 is
      // held throughout).
      std::uint64_t marksTaken = 0;
      MarkQueue marks(64, [&]() -> std::optional<std::uint64_t> {
        if (!forgetting) return 0;
        if (failed >= marksTaken) return std::nullopt;
        return failed;
      });
      ScanTally tally;
      tally.holdIn(marks);
      for (const Step& step : steps) {
        if (step.what < 7) {
          apply(tally, step);
        } else {
          marks.mark();
          ++marksTaken;
          if (step.what == 8) marks.releaseDone();
        }
      }
      marks.cutBack(failed);
      ASSERT_EQ(atWrite[failed], countsOf(tally.counts)) << "write " << failed << (forgetting ? ", forgetting" : "");
    }
  }
}

// A log of many noted lines between two writes, with the first write
// still held: the undo records do not grow with the lines, and a cut-back
// still takes every one of them back.
TEST(ScanTallyTest, NotesBetweenTwoWritesKeepFewUndoRecords) {
  MarkQueue marks(4096, [] { return std::optional<std::uint64_t>(0); });
  ScanTally tally;
  tally.holdIn(marks);
  marks.mark();
  tally.recordBegun(ExportKind::kMealMaster, 1);
  for (std::uint64_t line = 2; line < 600002; ++line) {
    tally.noteLine(line % 2 ? " *-* " : "MMMMM----- Recipe via Meal-Master", line, false);
    if (line % 3 == 0) tally.noteStrayTrigger(line);
  }
  EXPECT_LE(tally.undoRecords(), 4u);
  EXPECT_EQ(300000u, tally.counts.markerNearMisses.count);
  marks.cutBack(0);
  EXPECT_EQ(0u, tally.counts.markerNearMisses.count);
  EXPECT_EQ(0u, tally.counts.laterMealMaster.count);
  EXPECT_EQ(0u, tally.counts.strayTriggers.count);
  EXPECT_EQ(0u, tally.of(ExportKind::kMealMaster).begun);
}

}  // namespace
}  // namespace kavelor
