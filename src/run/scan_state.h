// The shared scan state and what the scan and the extractors work with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/display.h"
#include "run/export_file.h"
#include "run/input_log.h"

namespace kavelor {

// The lines that can still be read back. The scan, the free-form extractor
// and the Vittles converter only ever read the current line again, so one
// slot holds it whatever lineIndex is; the Compu-Chef converter keeps the
// lines of its own recipe beside it (CompuChefConverter). Nothing else from
// earlier stretches of the log is ever read back, so nothing else is kept,
// and memory does not grow with the log.
struct LineBuffer {
  // Lines kept end to end in one store, whose capacity is reused.
  struct HeldLines {
    std::string bytes;
    std::vector<std::uint64_t> ends;  // where each line ends in `bytes`

    std::size_t count() const { return ends.size(); }
    void add(std::string_view line) {
      bytes.append(line);
      ends.push_back(bytes.size());
    }
    // Line 1 is the first one added.
    std::string_view line(std::size_t number) const {
      std::uint64_t begin = number > 1 ? ends[number - 2] : 0;
      return std::string_view(bytes).substr(begin, ends[number - 1] - begin);
    }
    void clear() {
      bytes.clear();
      ends.clear();
    }
  };

  // The slot at lineIndex: a line as read (valid until the next read), a
  // fixed text, or `rewritten`.
  std::string_view current;
  std::string rewritten;  // a line that a converter has rewritten
  HeldLines held;         // the Compu-Chef converter's lines T+1 onward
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

  // Raises lineIndex by one and reads the next line into its slot.
  void readNextLine() {
    ++state.lineIndex;
    state.lineBuffer.current = input.readLine();
  }
};

}  // namespace kavelor
