// The Compu-Chef converter: turns the recipe below a trigger line (one that
// ends in "*****") into a record of the export form in "Compu-QB.exp".
#pragma once

#include <cstdint>
#include <string>

#include "extractors/scan_context.h"

namespace kavelor {

// The most lines the converter reads and keeps for one recipe; one more
// ends the run with kRecipeTooLong.
inline constexpr std::uint64_t kMaxCompuChefLines = 100000;

// The lines the converter keeps from its recipe: T+1, T+4 and T+6 (T being
// the trigger line); the body from T+9 to the trailer is held by the reader.
struct CompuChefState {
  std::string titleLine;
  std::string keywordsLine;
  std::string fieldLine;
};

// Called with compuChefStart and lineIndex at the trigger line and
// recipePhase 2; returns with lineIndex 0, recipePhase 0 and no export file
// open, the input log standing after the trailer line.
void CompuChefConverter(ScanContext& context, CompuChefState& converter);

}  // namespace kavelor
