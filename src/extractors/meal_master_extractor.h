// The Meal-Master extractor: recognises Meal-Master headers and closing
// lines among the lines the scan hands it, and copies each record into
// "log-mm.exp" between a fixed header line and a line of 77 hyphens.
#pragma once

#include "extractors/scan_context.h"

namespace kavelor {

enum class MealMasterAnswer { kNone, kOpened, kClosed };

// How far the extractor has come in the record it opened last; kept for
// the whole run, even after another format has cut that record short.
enum class MealMasterStage {
  kIdle = 0,
  kAfterV614Header = 1,
  kAfterDatabaseHeader = 3,
  kClosable = 11,  // a 77-character line was met: a rule line now closes
};

struct MealMasterState {
  MealMasterStage stage = MealMasterStage::kIdle;
};

// Decides whether a line of 76 or 77 characters opens a record, closes
// one, or neither.
MealMasterAnswer examineTitledLine(ScanContext& context, MealMasterState& extractor);

// Decides whether the current line opens a record, closes one, or neither.
// Only lines of 76 and 77 characters have a title field or advance the
// stage, so every other line is none at once.
inline MealMasterAnswer examineLine(ScanContext& context, MealMasterState& extractor) {
  const std::size_t length = context.state.currentLine().size();
  if (length != 76 && length != 77) return MealMasterAnswer::kNone;
  return examineTitledLine(context, extractor);
}
// Appends the current line to the open record.
void copyLine(ScanContext& context);

}  // namespace kavelor
