#include "extractors/compu_chef_converter.h"

#include <string>
#include <string_view>

#include "console/screens.h"
#include "extractors/record_markers.h"
#include "io/run_failure.h"
#include "io/text.h"

namespace kavelor {

namespace {

constexpr std::string_view kTitleBoxEnd = " *****";
constexpr std::string_view kTitleLabel = "Title: ";
constexpr std::string_view kKeywordsLabel = "Keywords:";
constexpr std::string_view kCourtesyTrailer = "    *** Recipe courtesy of Compu-Chef (tm). ***";
constexpr std::string_view kViaTrailer = "    *** Recipe Via Compu-Chef (tm) ***";
constexpr std::string_view kViaTrailerWithPeriod = "    *** Recipe Via Compu-Chef (tm). ***";

}  // namespace

void CompuChefConverter(ScanContext& context, CompuChefState& lines) {
  ScanState& state = context.state;
  ExportFile& exportFile = context.exportFile;
  std::string_view& line = state.currentLine();
  HeldLines& held = context.input.heldLines();
  held.clear();

  // Reading to the trailer. The line just read is T+below, T being the
  // trigger line.
  state.recipePhase = RecipePhase::kOutside;
  state.lineIndex = state.compuChefStart;
  bool titleBoxSeen = false;
  std::uint64_t below = 0;
  for (;;) {
    // The bound is met by a line that would be one too many; a log that
    // ends right at it still ends with the read past its end.
    if (below == kMaxCompuChefLines && !context.input.atEnd()) throw RunFailure(kRecipeTooLong);
    context.readNextLine();
    ++below;
    EchoLine(context.display, line);
    if (endsWith(line, kTitleBoxEnd)) titleBoxSeen = true;
    if (line == kViaTrailerWithPeriod) line = kViaTrailer;
    if (below == 1) lines.titleLine.assign(line);
    if (below == 4) lines.keywordsLine.assign(line);
    if (below == 6) lines.fieldLine.assign(line);
    if (below >= 9) held.add(line);

    if (titleBoxSeen && below == 4) {
      // The title is characters 11 to n-5 of T+1.
      std::string_view title = lines.titleLine;
      if (title.size() < 15) throw RunFailure(kIllegalFunctionCall);
      exportFile.close();
      exportFile.openForAppending(kCompuChefFile);
      exportFile.writeLine(kBeginMarker);
      exportFile.writePiece(kTitleLabel);
      exportFile.writeLine(title.substr(10, title.size() - 15));
      titleBoxSeen = false;
    }
    if (line == kCourtesyTrailer || line == kViaTrailer) break;
  }

  // Writing the rest. A trailer above T+9 leaves lines unread: each piece is
  // written only when this recipe read its line, and the trailer alone is
  // then the body.
  exportFile.close();
  exportFile.openForAppending(kCompuChefFile);
  if (below >= 4) {
    std::string_view keywords = lines.keywordsLine;
    if (keywords.size() < 16) throw RunFailure(kIllegalFunctionCall);
    exportFile.writePiece(kKeywordsLabel);
    exportFile.writeLine(keywords.substr(16));
  }
  if (below >= 6) exportFile.writeLine(lastCharacters(lines.fieldLine, 13));
  if (below >= 9)
    held.replay([&](std::string_view bodyLine) { exportFile.writeLine(bodyLine); });
  else
    exportFile.writeLine(line);
  state.lineIndex = 0;
  exportFile.writeLine(kEndMarker);
  exportFile.close();
}

}  // namespace kavelor
