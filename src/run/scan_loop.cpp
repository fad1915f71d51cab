#include "run/scan_loop.h"

#include "console/screens.h"
#include "extractors/compu_chef_converter.h"
#include "extractors/free_form_extractor.h"
#include "extractors/meal_master_extractor.h"
#include "extractors/vittles_converter.h"
#include "run/failure_report.h"
#include "run/file_system.h"
#include "run/text.h"

namespace kavelor {

namespace {

constexpr std::string_view kVittlesHeader = "=====< RECIPE EXTRACTED FROM VITTLES";
constexpr std::string_view kShortDelimiter = "*-*";
constexpr std::string_view kCompuChefTrigger = "*****";

}  // namespace

void ScanLoop(ScanContext& context) {
  ScanState& state = context.state;
  std::string_view& line = state.currentLine();
  bool testEnd = true;
  for (;;) {
    // Step 1 (and step 11 of the line before).
    if (testEnd && context.input.atEnd()) return;
    testEnd = true;

    // Step 2.
    context.readNextLine();

    // Step 3: the Vittles header, whatever recipePhase is.
    if (!line.empty() && line[0] == '=' && startsWith(line, kVittlesHeader)) {
      state.lineIndex = 1;
      line = kBeginMarker;
      VittlesConverter(context);
    }

    // Step 4: the export-form markers; the free-form extractor ends at the
    // restart point.
    if (!line.empty() && (line[0] == '*' || line[0] == '-') &&
        (line == kShortDelimiter || startsWith(line, kBeginMarker))) {
      FreeFormExtractor(context);
      state.lineIndex = 0;
      state.recipePhase = 0;
      continue;
    }

    // Step 5.
    EchoLine(context.display, line);

    // Step 6: an empty line outside a recipe; a line of blanks is not empty.
    if (line.empty() && state.recipePhase == 0) {
      state.lineIndex = 0;
      continue;
    }

    // Step 7: after a header the next line is read without an end test.
    switch (examineLine(context)) {
      case MealMasterAnswer::kOpened:
        testEnd = false;
        continue;
      case MealMasterAnswer::kClosed:
        continue;
      case MealMasterAnswer::kNone:
        break;
    }

    // Step 8: so the last line of the log is never copied and never starts
    // a Compu-Chef conversion.
    if (context.input.atEnd()) return;

    // Step 9.
    if (state.recipePhase == 1) copyLine(context);

    // Step 10.
    if (endsWith(line, kCompuChefTrigger)) {
      state.compuChefStart = state.lineIndex;
      state.recipePhase = 2;
      CompuChefConverter(context);
    }
    // Step 11 is step 1 of the next pass.
  }
}

}  // namespace kavelor
