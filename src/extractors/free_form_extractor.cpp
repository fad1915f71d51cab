#include "extractors/free_form_extractor.h"

#include <string_view>

#include "console/screens.h"

namespace kavelor {

namespace {

constexpr std::string_view kShortDelimiter = "*-*";

}  // namespace

void FreeFormExtractor(ScanContext& context) {
  ScanState& state = context.state;
  std::string_view& line = state.currentLine();

  // The line after the opening line is read into the opening line's slot
  // and dropped, whatever it holds.
  line = context.input.readLine();

  context.exportFile.close();
  context.exportFile.openForAppending(kFreeFormFile);
  context.exportFile.writeLine(kBeginMarker);

  // recipePhase 0 until the first copied line: that line is never a
  // closing line, whatever it holds.
  state.recipePhase = 0;
  for (;;) {
    context.readNextLine();
    EchoLine(context.display, line);
    if (state.recipePhase == 1 && (line == kShortDelimiter || line == kEndMarker)) {
      context.exportFile.writeLine(kEndMarker);
      context.exportFile.close();
      return;
    }
    context.exportFile.writeLine(line);
    state.recipePhase = 1;
  }
}

}  // namespace kavelor
