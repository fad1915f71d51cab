// The Meal-Master extractor: recognises Meal-Master headers and closing
// lines among the lines the scan hands it, and copies each record into
// "log-mm.exp" between a fixed header line and a line of 77 hyphens.
#pragma once

#include <cstddef>
#include <string_view>

#include "base/formats.h"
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

// Only lines of these two lengths have a title field or advance the
// stage: a header is 76 characters long, a closing line 77 (the lengths
// at which the table of formats opens a Meal-Master record).
inline constexpr std::size_t kShorterTitledLine = exportFormat(ExportKind::kMealMaster).shortestOpening;
inline constexpr std::size_t kLongerTitledLine = exportFormat(ExportKind::kMealMaster).longestOpening;
static_assert(kShorterTitledLine == 76 && kLongerTitledLine == 77);

// The titles of the two header forms, at characters 15 to 61 of a
// 76-character line and 15 to 58 of a 77-character one.
inline constexpr std::string_view kDatabaseTitle = "Recipe Extracted from Meal-Master (tm) Database";
inline constexpr std::string_view kV614Title = "Recipe Extracted from Meal-Master (tm) v6.14";

// Whether `line` is a header of either form, were no record open.
bool isMealMasterHeader(std::string_view line);

// Decides whether the current line, of kShorterTitledLine or
// kLongerTitledLine characters, opens a record, closes one, or neither.
// Every line of another length is none, and the scan does not ask
// (line_tests.h).
MealMasterAnswer examineTitledLine(ScanContext& context, MealMasterState& extractor);

// Appends the current line to the open record.
void copyLine(ScanContext& context);

}  // namespace kavelor
