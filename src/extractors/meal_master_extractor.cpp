/*
 * Turns a header line into the start of an export record and a later rule line into its end.
 * openRecord writes the fixed header and leaves the export file open, copyLine appends to that
 * open file, and the closing branch reopens it for the last rule. The stage carries progress from
 * one call to the next, while recipePhase decides whether a header may open a record.
 */
#include "extractors/meal_master_extractor.h"

#include <optional>
#include <string_view>

#include "base/record_markers.h"

namespace kavelor {

namespace {

constexpr std::string_view kDatabaseHeader = kMealMasterHeader;
constexpr std::string_view kRuleField = "--------------------------------------------";
constexpr std::string_view kClosingRule = kMealMasterClosingRule;

// The field is compared whole, so a 47-character title can match only in a 76-character line, and
// a 44-character title or rule only in a 77-character one.
static_assert(kDatabaseHeader.size() == kShorterTitledLine && kDatabaseTitle.size() == 47 && kV614Title.size() == 44 &&
              kRuleField.size() == 44 && kClosingRule.size() == kLongerTitledLine);

// Characters 15 to 61 of a 76-character line, 15 to 58 of a 77-character
// one; other lengths have no title field.
std::optional<std::string_view> titleField(std::string_view line) {
  if (line.size() == kShorterTitledLine) return line.substr(14, 47);
  if (line.size() == kLongerTitledLine) return line.substr(14, 44);
  return std::nullopt;
}

MealMasterAnswer openRecord(ScanContext& context, MealMasterState& extractor, MealMasterStage stage) {
  extractor.stage = stage;
  context.state.recipePhase = RecipePhase::kMealMasterRecord;
  context.exportFile.openForAppending(kMealMasterFile);
  // Either header form gives the database header.
  context.exportFile.writeLine(kDatabaseHeader);
  context.tally.recordBegun(ExportKind::kMealMaster, context.lineNumber());
  return MealMasterAnswer::kOpened;
}

}  // namespace

bool isMealMasterHeader(std::string_view line) {
  const std::optional<std::string_view> field = titleField(line);
  return field && (*field == kDatabaseTitle || *field == kV614Title);
}

MealMasterAnswer examineTitledLine(ScanContext& context, MealMasterState& extractor) {
  ScanState& state = context.state;
  const std::string_view line = state.currentLine();
  const std::optional<std::string_view> field = titleField(line);

  if (field && state.recipePhase == RecipePhase::kOutside) {
    if (*field == kDatabaseTitle) return openRecord(context, extractor, MealMasterStage::kAfterDatabaseHeader);
    if (*field == kV614Title) return openRecord(context, extractor, MealMasterStage::kAfterV614Header);
  }

  // The line that opens a record has returned above, so a 77-character header does not make its
  // own record closable. The next 77-character line does, and if its field is the rule, it closes
  // in this same call.
  if ((extractor.stage == MealMasterStage::kAfterV614Header ||
       extractor.stage == MealMasterStage::kAfterDatabaseHeader) &&
      line.size() == kLongerTitledLine)
    extractor.stage = MealMasterStage::kClosable;

  // The closing test looks at the stage, not at recipePhase: after another
  // format cut a record short, a closing line still appends the rule.
  if (field && *field == kRuleField && extractor.stage == MealMasterStage::kClosable) {
    // Once idle, further rule lines write nothing until a header opens another record.
    extractor.stage = MealMasterStage::kIdle;
    context.exportFile.close();
    context.exportFile.openForAppending(kMealMasterFile);
    context.exportFile.writeLine(kClosingRule);
    context.exportFile.close();
    context.tally.recordClosed(ExportKind::kMealMaster);
    // readNextLine raises the index before reading, so the following line gets index 1.
    state.lineIndex = 0;
    state.recipePhase = RecipePhase::kOutside;
    return MealMasterAnswer::kClosed;
  }
  return MealMasterAnswer::kNone;
}

void copyLine(ScanContext& context) { context.exportFile.writeLine(context.state.currentLine()); }

}  // namespace kavelor
