#include "extractors/free_form_extractor.h"

#include <string_view>

#include "base/record_markers.h"
#include "console/screens.h"
#include "extractors/line_runs.h"

namespace kavelor {

void FreeFormExtractor(ScanContext& context) {
  ScanState& state = context.state;
  std::string_view& line = state.currentLine();
  const std::uint64_t openingLine = context.lineNumber();
  context.tally.readingRecipe(ExportKind::kFreeForm, openingLine);

  // The line after the opening line is read into the opening line's slot
  // and dropped, whatever it holds.
  line = context.input.readLine();

  context.exportFile.close();
  context.exportFile.openForAppending(kFreeFormFile);
  context.exportFile.writeLine(kBeginMarker);
  context.tally.recordBegun(ExportKind::kFreeForm, openingLine);

  // The first copied line is never a closing line, whatever it holds.
  state.recipePhase = RecipePhase::kOutside;
  bool copiedOne = false;
  for (;;) {
    // The lines that close nothing, at once.
    if (copiedOne) EchoOrdinaryLines(context, RunIn::kFreeFormRecord);
    context.readNextLine();
    EchoLine(context.display, line);
    if (copiedOne && isFreeFormClosing(line)) {
      context.exportFile.writeLine(kEndMarker);
      context.exportFile.close();
      context.tally.recordClosed(ExportKind::kFreeForm);
      context.tally.readingDone();
      return;
    }
    context.exportFile.writeLine(line);
    copiedOne = true;
  }
}

}  // namespace kavelor
