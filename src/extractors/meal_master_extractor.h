// The Meal-Master extractor: recognises Meal-Master headers and closing
// lines among the lines the scan hands it, and copies each record into
// "log-mm.exp" between a fixed header line and a line of 77 hyphens.
#pragma once

#include "run/scan_state.h"

namespace kavelor {

enum class MealMasterAnswer { kNone, kOpened, kClosed };

// Decides whether the current line opens a record, closes one, or neither.
MealMasterAnswer examineLine(ScanContext& context);
// Appends the current line to the open record.
void copyLine(ScanContext& context);

}  // namespace kavelor
