// The Compu-Chef converter: turns the recipe below a trigger line (one that
// ends in "*****") into a record of the export form in "Compu-QB.exp".
#pragma once

#include <cstddef>
#include <string>

#include "extractors/scan_context.h"

namespace kavelor {

// How far below a trigger line (T) its trailer may stand: a recipe takes at
// most the 2,048 lines T+1 to T+2048.
inline constexpr std::size_t kCompuChefReach = 2048;

// The lines the converter keeps from its recipe: T+1, T+4 and T+6 (T being
// the trigger line); the body from T+9 to the trailer is held by the reader.
struct CompuChefState {
  std::string titleLine;
  std::string keywordsLine;
  std::string fieldLine;
};

// Whether a trailer line stands among the kCompuChefReach lines below the
// current line: only then does a line that ends in "*****" start a recipe.
// The lines below are read ahead and wait, unseen, for the next reads; a
// trailer found is the last of them. Nothing is shown, and the end of the
// input, a line too long or a failing read stop the look (the reads meet
// them later where they stand).
bool trailerWithinReach(ScanContext& context);

// Called after trailerWithinReach answered true, with compuChefStart and
// lineIndex at the trigger line and recipePhase 2; returns with lineIndex 0,
// recipePhase 0 and no export file open, the input log standing after the
// trailer line.
void CompuChefConverter(ScanContext& context, CompuChefState& converter);

}  // namespace kavelor
