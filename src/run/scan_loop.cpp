#include "run/scan_loop.h"

#include "base/formats.h"
#include "console/screens.h"
#include "extractors/compu_chef_converter.h"
#include "extractors/free_form_extractor.h"
#include "extractors/line_runs.h"
#include "extractors/line_tests.h"
#include "extractors/meal_master_extractor.h"
#include "extractors/vittles_converter.h"
#include "io/text.h"

namespace kavelor {

// Each line goes through these steps, in this order:
//   end test        the log at its end: return
//   ordinary lines  outside a recipe or inside a Meal-Master record, on a
//                   transcript: the lines at hand that no test below takes,
//                   at once, noted as the notes step notes them
//                   (EchoOrdinaryLines; in a record, those that the copy
//                   writes as they lie), then the end test again
//   read            the next line, into slot lineIndex + 1, and the look at
//                   its length, first and last byte that tells which of the
//                   tests below can pass on it (lineTests); the others are
//                   skipped
//   Vittles header  hand over to the Vittles converter, then go on with its
//                   last line
//   export markers  hand over to the free-form extractor, then restart
//   echo
//   empty line      outside a recipe: lineIndex back to 0, next line
//   Meal-Master     examineTitledLine: a header reads the next line at once,
//                   a closing line goes to the end test
//   notes           for the report: the near misses of a line that opened
//                   nothing
//   end test        so the last line is never copied nor a trigger
//   copy            into an open Meal-Master record
//   Compu-Chef      a trigger with a trailer within reach hands over to the
//                   Compu-Chef converter
//   end test        of the next line's pass; after a line that started no
//                   look for a Compu-Chef trailer nothing was read since the
//                   end test before the copy, which has answered it
void ScanLoop(ScanContext& context) {
  ScanState& state = context.state;
  std::string_view& line = state.currentLine();
  ScanTally& tally = context.tally;
  MealMasterState mealMaster;
  CompuChefState compuChef;
  bool testEnd = true;
  // A record of the Meal-Master format loses its next lines to another
  // format's marker on the current line.
  auto noteCut = [&] {
    if (state.recipePhase == RecipePhase::kMealMasterRecord)
      tally.recordCutShort(ExportKind::kMealMaster, context.lineNumber());
  };
  const bool byRuns = context.display.printsLinesToTranscript();
  for (;;) {
    // End test (and the last end test of the line before).
    if (testEnd && context.input.atEnd()) return;
    testEnd = true;

    // Runs of ordinary lines outside a recipe or inside a Meal-Master
    // record, then the end test of the last of them.
    if (byRuns && state.recipePhase != RecipePhase::kCompuChefHandOver) {
      const RunIn in = state.recipePhase == RecipePhase::kOutside ? RunIn::kOutside : RunIn::kMealMasterRecord;
      if (EchoOrdinaryLines(context, in) != 0 && context.input.atEnd()) return;
    }

    context.readNextLine();
    unsigned tests = lineTests(line);

    // Vittles header, whatever recipePhase is.
    if (opensOn(exportFormat(ExportKind::kVittles), line, tests)) {
      noteCut();
      state.lineIndex = 1;
      line = kBeginMarker;
      VittlesConverter(context);
      tests = lineTests(line);  // of the converter's last line, which goes on
    }

    // Export-form markers; the free-form extractor ends at the restart point.
    if (opensOn(exportFormat(ExportKind::kFreeForm), line, tests)) {
      noteCut();
      FreeFormExtractor(context);
      state.lineIndex = 0;
      state.recipePhase = RecipePhase::kOutside;
      continue;
    }

    EchoLine(context.display, line);

    // An empty line outside a recipe; a line of blanks is not empty.
    if ((tests & kEmptyLine) != 0 && state.recipePhase == RecipePhase::kOutside) {
      state.lineIndex = 0;
      continue;
    }

    // Meal-Master: after a header the next line is read without an end test.
    if ((tests & mayOpen(ExportKind::kMealMaster)) != 0) {
      switch (examineTitledLine(context, mealMaster)) {
        case MealMasterAnswer::kOpened: testEnd = false; continue;
        case MealMasterAnswer::kClosed: continue;
        case MealMasterAnswer::kNone: break;
      }
    }
    if ((tests & kWorthNoting) != 0) context.noteLine();

    // So the last line of the log is never copied and never starts a
    // Compu-Chef conversion.
    if (context.input.atEnd()) return;

    if (state.recipePhase == RecipePhase::kMealMasterRecord) copyLine(context);

    // A line ending in "*****" starts a recipe only with a trailer below
    // it within reach; otherwise it is an ordinary line, and the lines
    // below come to this loop as if no look had been.
    if (opensOn(exportFormat(ExportKind::kCompuChef), line, tests)) {
      if (trailerWithinReach(context, compuChef)) {
        noteCut();
        state.compuChefStart = state.lineIndex;
        state.recipePhase = RecipePhase::kCompuChefHandOver;
        CompuChefConverter(context, compuChef);
      } else {
        tally.noteStrayTrigger(context.lineNumber(), context.input.lookBounded());
      }
    } else {
      testEnd = false;
    }
  }
}

}  // namespace kavelor
