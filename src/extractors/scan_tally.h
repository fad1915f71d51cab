// What the scan and the extractors note while they work, for the report on
// standard error: the records begun and closed in each export file, and the
// lines where a recipe may have been missed. Plain counters and the first
// few line numbers of each kind, so nothing here grows with the log; and,
// while export writes are held, how to undo what was noted since the
// oldest of them (as an output held in the marks of the writes), so that a
// failure of one cuts the counts back to where that write was made.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/formats.h"
#include "base/mark_queue.h"

namespace kavelor {

// How often something was met, and the lines where it was met first.
struct LineNotes {
  static constexpr std::size_t kKept = 3;
  std::uint64_t count = 0;
  std::array<std::uint64_t, kKept> lines{};

  void note(std::uint64_t line) {
    if (count < kKept) lines[count] = line;
    ++count;
  }
};

// How the run left a record that was still being written.
enum class LeftOpen { kNo, kEndOfLog, kFailure, kSignal };

struct RecordNotes {
  std::uint64_t begun = 0;      // opening lines written (for Compu-Chef, a record's first line)
  std::uint64_t closed = 0;     // closing lines written after an opening one
  std::uint64_t openSince = 0;  // the log's line that opened the record being written; 0: none
  // A Meal-Master record cut short by another format: a later closing line
  // may still give it its closing rule, until a header opens the next one.
  bool cutShort = false;
  LineNotes cuts;  // the lines of the other formats' markers that cut records short
  LeftOpen leftOpen = LeftOpen::kNo;
  std::uint64_t leftOpenSince = 0;  // the opening line of the record left open
};

// Rules made only of hyphens (at least kShortestRule, blanks after them
// allowed) that most likely ended a Meal-Master recipe, read where a
// closing line was due: the last such rule before a header that stood in
// the open record, or before the end of a log that left the record open.
// Counted by their number of hyphens, for the first few numbers met.
inline constexpr std::size_t kShortestRule = 5;

struct RuleNotes {
  static constexpr std::size_t kKinds = 4;
  LineNotes lines;
  std::array<std::uint32_t, kKinds> hyphens{};
  std::array<std::uint64_t, kKinds> counts{};
  std::size_t kinds = 0;
  std::uint64_t otherKinds = 0;  // rules of another number of hyphens than those kept

  void note(std::uint64_t line, std::uint32_t hyphenCount) {
    lines.note(line);
    for (std::size_t at = 0; at < kinds; ++at) {
      if (hyphens[at] == hyphenCount) {
        ++counts[at];
        return;
      }
    }
    if (kinds == kKinds) {
      ++otherKinds;
      return;
    }
    hyphens[kinds] = hyphenCount;
    counts[kinds] = 1;
    ++kinds;
  }
  // Takes back the last note of a rule of `hyphenCount` hyphens.
  void unnote(std::uint32_t hyphenCount) {
    --lines.count;
    for (std::size_t at = 0; at < kinds; ++at) {
      if (hyphens[at] != hyphenCount) continue;
      if (--counts[at] == 0 && at + 1 == kinds) --kinds;
      return;
    }
    --otherKinds;
  }
};

// Other than a rule, a line that begins with a hyphen is looked at from
// this length on.
inline constexpr std::size_t kNotedAfterHyphen = 33;

// Lines longer than this are looked at for their line feeds.
inline constexpr std::size_t kManyLineFeeds = 100;

// The shortest line that ScanTally looks at further, by its first
// character: the shortest that the table of formats notes for that
// character, among the near misses of every format (Format::noted). Any
// line longer than kManyLineFeeds, for its line feeds.
inline constexpr std::array<std::uint8_t, 256> kNotedFrom = [] {
  std::array<std::uint8_t, 256> table{};
  table.fill(kManyLineFeeds + 1);
  for (const Format& format : kFormats)
    for (const NotedFrom noted : format.noted)
      if (noted.length != 0 && noted.length < table[static_cast<unsigned char>(noted.byte)])
        table[static_cast<unsigned char>(noted.byte)] = noted.length;
  return table;
}();
static_assert(kNotedFrom['-'] == kShortestRule && kNotedFrom['-'] < kNotedAfterHyphen);

inline constexpr std::uint8_t kShiftedDatabaseHeader = 1;
inline constexpr std::uint8_t kShiftedV614Header = 2;

// What the report reads of the scan: plain counts, copied as they are.
struct ScanCounts {
  std::array<RecordNotes, kExportKinds> records;
  // The recipe that an extractor is reading to its end, for a log that ends
  // inside it; readingSince 0 while the scan reads.
  ExportKind reading = ExportKind::kMealMaster;
  std::uint64_t readingSince = 0;

  bool onlyLineHasLineFeed = false;
  // ... and a CR, which is text there only right after an LF.
  bool onlyLineHasCarriageReturn = false;
  LineNotes lineFeedLines;  // lines of more than kManyLineFeeds line feeds
  // Lines ending in "*****" that started no Compu-Chef conversion because
  // no trailer followed near enough.
  LineNotes strayTriggers;
  // Of those, the ones whose look for a trailer stopped at its bound on
  // bytes, short of the lines within reach.
  LineNotes boundedLooks;
  LineNotes mealMasterNearMisses;
  std::size_t firstNearMissLength = 0;  // of the first Meal-Master near miss
  LineNotes headersInRecords;           // ... with no rule before it in the record
  RuleNotes rulesInRecords;             // rules that most likely ended a recipe in an open record
  // The last rule in the open Meal-Master record since it opened or since
  // the last header in it; 0: none.
  std::uint64_t lastRuleLine = 0;
  std::uint32_t lastRuleHyphens = 0;
  LineNotes vittlesNearMisses;
  LineNotes markerNearMisses;  // "*-*" or "-Begin Recipe Export-" with blanks around
  LineNotes laterMealMaster;   // headers of the later Meal-Master forms
  // Lines that would be a Meal-Master header without their leading blank,
  // and the forms met: kShiftedDatabaseHeader, kShiftedV614Header.
  LineNotes shiftedHeaders;
  std::uint8_t shiftedForms = 0;

  RecordNotes& of(ExportKind kind) { return records[static_cast<std::size_t>(kind)]; }
  const RecordNotes& of(ExportKind kind) const { return records[static_cast<std::size_t>(kind)]; }
};
// Numbers only: a copy takes every field, also one added later.
static_assert(std::is_trivially_copyable_v<ScanCounts>);

// The counts, and how the scan and the extractors change them.
class ScanTally final : private HeldOutput {
 public:
  ScanTally() = default;
  // Only the counts are copied (ScanCounts), never the undoing.
  ScanTally(const ScanTally&) = delete;
  ScanTally& operator=(const ScanTally&) = delete;

  ScanCounts counts;
  RecordNotes& of(ExportKind kind) { return counts.of(kind); }

  void recordBegun(ExportKind kind, std::uint64_t line);
  void recordClosed(ExportKind kind);
  // An open Meal-Master record loses its next lines to another format.
  void recordCutShort(ExportKind kind, std::uint64_t markerLine);
  void readingRecipe(ExportKind kind, std::uint64_t line) {
    keepUndo({Undo::kReading, counts.reading, false, nullptr, counts.readingSince});
    counts.reading = kind;
    counts.readingSince = line;
  }
  void readingDone() {
    keepUndo({Undo::kReading, counts.reading, false, nullptr, counts.readingSince});
    counts.readingSince = 0;
  }
  // The run ends: every record still being written is left open.
  void runEnded(LeftOpen how);

  // Whether the scan should look further at a line that opened nothing,
  // for the warnings about missed recipes: a line that could be one of
  // them by its first character and its length (kNotedFrom). The scan
  // has the same answer from its look at each line (line_tests.h).
  static bool worthNoting(std::string_view line) {
    return !line.empty() && line.size() >= kNotedFrom[static_cast<unsigned char>(line[0])];
  }
  // A line ending in "*****" that starts no Compu-Chef conversion, because
  // no trailer line stands near enough below it: the scan calls this where
  // it decides so, and tells whether the look stopped at its bound on bytes.
  void noteStrayTrigger(std::uint64_t line, bool lookBounded = false) {
    note(counts.strayTriggers, line);
    if (lookBounded) note(counts.boundedLooks, line);
  }
  // The further look, for a line that is worth noting.
  void noteLine(std::string_view line, std::uint64_t number, bool inMealMasterRecord);
  // The only line of a log: when it holds a line feed, the log's lines end
  // in LF alone.
  void noteOnlyLine(std::string_view line) {
    counts.onlyLineHasLineFeed = std::memchr(line.data(), '\n', line.size()) != nullptr;
    counts.onlyLineHasCarriageReturn = std::memchr(line.data(), '\r', line.size()) != nullptr;
  }

  // Undoing: from now on the tally is one of the outputs that `marks`
  // holds, so that what is noted after the mark of a write that fails is
  // undone. Its own are the undo records of the changes made while marks
  // are held; a position counts them.
  void holdIn(MarkQueue& marks);
  // The undo records kept: they grow with the writes held, not with the
  // lines noted between them.
  std::size_t undoRecords() const { return undos_.size() - undoStart_; }

 private:
  // What one change overwrote.
  struct Undo {
    enum What : std::uint8_t { kBegun, kClosed, kCut, kReading, kNote, kRule, kForms } what;
    ExportKind kind;
    bool cutShort;
    LineNotes* notes;  // kNote: the notes counted once more
    // kBegun, kClosed: openSince; kReading: readingSince; kRule: hyphens;
    // kNote: how many notes to take back; kForms: the shifted header forms
    std::uint64_t value;
  };
  // The held output's side. position() also keeps where the tally stood
  // at the latest mark: notes made since then are undone together.
  std::uint64_t position() const override {
    markedAt_ = undoBase_ + undos_.size();
    return markedAt_;
  }
  void releaseTo(std::uint64_t position) override;
  void cutBack(std::uint64_t position) override;

  // Out of line, so that the scan's steps that note something stay small.
  [[gnu::noinline]] void keepUndo(Undo undo);
  [[gnu::noinline]] void note(LineNotes& notes, std::uint64_t line);
  [[gnu::noinline]] void noteRule(std::uint64_t line, std::uint32_t hyphens);
  void noteRecord(Undo::What what, ExportKind kind) {
    const RecordNotes& notes = of(kind);
    keepUndo({what, kind, notes.cutShort, nullptr, notes.openSince});
  }
  // Whether a change made now may have to be undone: while a mark is held.
  bool undoing() const { return marks_ != nullptr && marks_->heldMarks() > 0; }

  // How far back note() looks for the undo record of the same notes: one
  // for each kind of LineNotes, at the most.
  static constexpr std::size_t kNoteKinds = 16;
  MarkQueue* marks_ = nullptr;
  // The undo records from position undoBase_ + undoStart_ on.
  std::vector<Undo> undos_;
  std::size_t undoStart_ = 0;
  std::uint64_t undoBase_ = 0;
  mutable std::uint64_t markedAt_ = 0;
  std::size_t undoLookAt_ = 0;  // when keepUndo lets the marks release what they may
};

}  // namespace kavelor
