// The Compu-Chef converter: turns the recipe below a trigger line (one that
// ends in "*****") into a record of the export form in "Compu-QB.exp".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "extractors/scan_context.h"

namespace kavelor {

// How far below a trigger line (T) its trailer may stand: a recipe takes at
// most the 2,048 lines T+1 to T+2048.
inline constexpr std::size_t kCompuChefReach = 2048;

// What the converter keeps from its recipe: how far below the trigger line
// (T) the trailer stands, and the lines T+1, T+4 and T+6; the body from T+9
// to the trailer is held by the reader.
struct CompuChefState {
  std::size_t trailerBelow = 0;
  std::string titleLine;
  std::string keywordsLine;
  std::string fieldLine;
};

// Whether the line is one of the trailers that end a recipe, as the log
// holds it.
bool isCompuChefTrailer(std::string_view line);

// Whether a trailer line stands among the kCompuChefReach lines below the
// current line: only then does a line that ends in "*****" start a recipe.
// Nothing is shown and nothing is taken from the scan: the lines below are
// read again as if the look had not been. The end of the input, a line too
// long or a failing read stop the look (the reads meet them later, where
// they stand).
bool trailerWithinReach(ScanContext& context, CompuChefState& converter);

// Called after trailerWithinReach answered true, with compuChefStart and
// lineIndex at the trigger line and recipePhase 2; returns with lineIndex 0,
// recipePhase 0 and no export file open, the input log standing after the
// trailer line. Kept out of the scan, whose per-line steps stay inlined.
void CompuChefConverter(ScanContext& context, CompuChefState& converter);

}  // namespace kavelor
