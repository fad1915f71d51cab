// The scan: reads the input log once, top to bottom, echoes each line and
// hands recipes to their extractors by the fixed sequence of tests.
#pragma once

#include "extractors/scan_context.h"

namespace kavelor {

// Runs with the input log open, lineIndex 0 and recipePhase 0; returns when
// the input log is at its end. Failures throw RunFailure.
void ScanLoop(ScanContext& context);

}  // namespace kavelor
