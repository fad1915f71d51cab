#include "extractors/vittles_converter.h"

#include <string>
#include <string_view>

#include "base/record_markers.h"
#include "console/screens.h"
#include "io/run_failure.h"
#include "io/text.h"

namespace kavelor {

namespace {

constexpr std::string_view kClosingPrefix = "--- ";
constexpr std::string_view kClosingLine = "&&&";
constexpr std::size_t kLeadLength = 15;

// The label that replaces the 15-character lead of recipe lines 5 to 7.
std::string_view labelFor(std::uint64_t lineIndex) {
  switch (lineIndex) {
    case 5: return "Title";
    case 6: return "Keywords";
    case 7: return "Source";
    default: return {};
  }
}

}  // namespace

void VittlesConverter(ScanContext& context) {
  ScanState& state = context.state;
  ExportStream& exportFile = context.exportFile;
  std::string_view& line = state.currentLine();
  std::string& rewritten = state.lineBuffer.rewritten;

  // A Meal-Master record may still be open: it is cut short here, as the
  // other formats cut it, rather than failing with "File already open".
  exportFile.close();
  state.recipePhase = RecipePhase::kOutside;

  const std::uint64_t headerLine = context.lineNumber();
  context.tally.readingRecipe(ExportKind::kVittles, headerLine);
  exportFile.openForAppending(kVittlesFile);
  exportFile.writeLine(line);
  exportFile.close();
  context.tally.recordBegun(ExportKind::kVittles, headerLine);

  for (;;) {
    context.readNextLine();
    if (startsWith(line, kClosingPrefix) || line == kClosingLine) line = kEndMarker;
    if (std::string_view label = labelFor(state.lineIndex); !label.empty()) {
      if (line.size() < kLeadLength) throw RunFailure(kIllegalFunctionCall, context.input.name(), context.lineNumber());
      rewritten.assign(label);
      rewritten.append(line.substr(kLeadLength));
      line = rewritten;
    }
    // Recipe lines 2 to 4 are dropped unseen.
    if (state.lineIndex < 5) continue;
    EchoLine(context.display, line);
    exportFile.close();
    exportFile.openForAppending(kVittlesFile);
    exportFile.writeLine(line);
    if (line == kEndMarker) {
      exportFile.close();
      context.tally.recordClosed(ExportKind::kVittles);
      context.tally.readingDone();
      return;
    }
  }
}

}  // namespace kavelor
