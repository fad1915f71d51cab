// The shared scan state and what the scan and the extractors work with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "run/export_file.h"
#include "run/failure_report.h"
#include "run/file_system.h"
#include "run/held_lines.h"
#include "run/input_log.h"

namespace kavelor {

// The lines that can still be read back. The scan, the free-form extractor
// and the Vittles converter only ever read the current line again, so one
// slot holds it whatever lineIndex is; the Compu-Chef converter keeps the
// lines of its own recipe beside it (CompuChefConverter). Nothing else from
// earlier stretches of the log is ever read back, so nothing else is kept,
// and memory does not grow with the log.
struct LineBuffer {
  // The slot at lineIndex: a line as read (valid until the next read), a
  // fixed text, or `rewritten`.
  std::string_view current;
  std::string rewritten;  // a line that a converter has rewritten
  // The Compu-Chef converter's lines: T+1, T+4 and T+6, and the body from
  // T+9 to the trailer.
  std::string titleLine;
  std::string keywordsLine;
  std::string fieldLine;
  HeldLines held;
};

struct ScanState {
  LineBuffer lineBuffer;
  std::uint64_t lineIndex = 0;  // no upper bound
  int recipePhase = 0;          // 0 outside a recipe, 1 in a Meal-Master record, 2 handing over to Compu-Chef
  std::uint64_t compuChefStart = 0;
  // Owned by the Meal-Master extractor alone: 0, 1, 3 or 11, kept for the run.
  int mealMasterStage = 0;

  std::string_view& currentLine() { return lineBuffer.current; }
};

// Everything a scan step or an extractor works on.
struct ScanContext {
  ScanState& state;
  InputLog& input;
  ExportFile& exportFile;
  Display& display;

  // Raises lineIndex by one and reads the next line into its slot. A
  // termination signal ends the run here, between two lines.
  void readNextLine() {
    if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
    ++state.lineIndex;
    state.lineBuffer.current = input.readLine();
  }
};

}  // namespace kavelor
