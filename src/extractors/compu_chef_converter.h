// The Compu-Chef converter: turns the recipe below a trigger line (one that
// ends in "*****") into a record of the export form in "Compu-QB.exp".
#pragma once

#include <cstdint>

#include "run/scan_state.h"

namespace kavelor {

// The most lines the converter reads and keeps for one recipe; one more
// ends the run with kRecipeTooLong.
inline constexpr std::uint64_t kMaxCompuChefLines = 100000;

// Called with compuChefStart and lineIndex at the trigger line and
// recipePhase 2; returns with lineIndex 0, recipePhase 0 and no export file
// open, the input log standing after the trailer line.
void CompuChefConverter(ScanContext& context);

}  // namespace kavelor
