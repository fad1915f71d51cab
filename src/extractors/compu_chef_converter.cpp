#include "extractors/compu_chef_converter.h"

#include <string>
#include <string_view>

#include "console/screens.h"
#include "run/failure_report.h"
#include "run/text.h"

namespace kavelor {

namespace {

constexpr std::string_view kTitleBoxEnd = " *****";
constexpr std::string_view kTitleLabel = "Title: ";
constexpr std::string_view kKeywordsLabel = "Keywords:";
constexpr std::string_view kCourtesyTrailer = "    *** Recipe courtesy of Compu-Chef (tm). ***";
constexpr std::string_view kViaTrailer = "    *** Recipe Via Compu-Chef (tm) ***";
constexpr std::string_view kViaTrailerWithPeriod = "    *** Recipe Via Compu-Chef (tm). ***";

}  // namespace

void CompuChefConverter(ScanContext& context) {
  ScanState& state = context.state;
  ExportFile& exportFile = context.exportFile;
  std::string_view& line = state.currentLine();
  // Line k of `held` is T+k, where T is the trigger line.
  LineBuffer::HeldLines& held = state.lineBuffer.held;
  held.clear();

  // Reading to the trailer.
  state.recipePhase = 0;
  state.lineIndex = state.compuChefStart;
  bool titleBoxSeen = false;
  for (;;) {
    if (held.count() == kMaxCompuChefLines) throw RunFailure(kRecipeTooLong);
    context.readNextLine();
    EchoLine(context.display, line);
    if (endsWith(line, kTitleBoxEnd)) titleBoxSeen = true;
    if (line == kViaTrailerWithPeriod) line = kViaTrailer;
    held.add(line);

    if (titleBoxSeen && held.count() == 4) {
      // The title is characters 11 to n-5 of T+1.
      std::string_view titleLine = held.line(1);
      if (titleLine.size() < 15) throw RunFailure(kIllegalFunctionCall);
      exportFile.close();
      exportFile.openForAppending(kCompuChefFile);
      exportFile.writeLine(kBeginMarker);
      exportFile.writePiece(kTitleLabel);
      exportFile.writeLine(titleLine.substr(10, titleLine.size() - 15));
      titleBoxSeen = false;
    }
    if (line == kCourtesyTrailer || line == kViaTrailer) break;
  }
  const std::size_t trailer = held.count();

  // Writing the rest. A trailer above T+9 leaves lines unread: each piece is
  // written only when this recipe read its line, and the trailer alone is
  // then the body.
  exportFile.close();
  exportFile.openForAppending(kCompuChefFile);
  if (trailer >= 4) {
    std::string_view keywords = held.line(4);
    if (keywords.size() < 16) throw RunFailure(kIllegalFunctionCall);
    exportFile.writePiece(kKeywordsLabel);
    exportFile.writeLine(keywords.substr(16));
  }
  if (trailer >= 6) exportFile.writeLine(lastCharacters(held.line(6), 13));
  for (std::size_t number = trailer >= 9 ? 9 : trailer; number <= trailer; ++number)
    exportFile.writeLine(held.line(number));
  state.lineIndex = 0;
  exportFile.writeLine(kEndMarker);
  exportFile.close();
}

}  // namespace kavelor
