// The shared scan state, and everything a scan step or an extractor works
// on: the reader, the export-file stream and the display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/display.h"
#include "extractors/scan_tally.h"
#include "io/export_stream.h"
#include "io/input_log.h"
#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

// Where the scan stands with respect to a recipe.
enum class RecipePhase {
  kOutside = 0,            // an empty line resets lineIndex; nothing is copied
  kMealMasterRecord = 1,   // every line that reaches the copy step goes into the record
  kCompuChefHandOver = 2,  // a Compu-Chef conversion is being handed over
};

// The lines that can still be read back. The scan, the free-form extractor
// and the Vittles converter only ever read the current line again, so one
// slot holds it whatever lineIndex is; the Compu-Chef converter keeps the
// lines of its own recipe beside it (CompuChefState). Nothing else from
// earlier stretches of the log is ever read back, so nothing else is kept,
// and memory does not grow with the log.
struct LineBuffer {
  // The slot at lineIndex: a line as read (valid until the next read), a
  // fixed text, or `rewritten`.
  std::string_view current;
  std::string rewritten;  // a line that a converter has rewritten
};

struct ScanState {
  LineBuffer lineBuffer;
  std::uint64_t lineIndex = 0;  // no upper bound
  RecipePhase recipePhase = RecipePhase::kOutside;
  std::uint64_t compuChefStart = 0;

  std::string_view& currentLine() { return lineBuffer.current; }
};

struct ScanContext {
  ScanState& state;
  InputLog& input;
  ExportStream& exportFile;
  Display& display;
  ScanTally& tally;

  // The number of the current line in the log, counted from 1.
  std::uint64_t lineNumber() const { return input.linesHanded(); }

  // Notes the current line for the report as one that may be a missed
  // recipe; only for a line that ScanTally::worthNoting takes.
  void noteLine() {
    tally.noteLine(state.currentLine(), lineNumber(), state.recipePhase == RecipePhase::kMealMasterRecord);
  }

  // Raises lineIndex by one and reads the next line into its slot. A
  // termination signal ends the run here, between two lines.
  void readNextLine() {
    if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
    ++state.lineIndex;
    state.lineBuffer.current = input.readLine();
  }
};

}  // namespace kavelor
