#include "extractors/compu_chef_converter.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "base/record_markers.h"
#include "console/screens.h"
#include "extractors/line_runs.h"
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

// The ending that the three share.
constexpr std::string_view kTrailerEnding = " ***";
static_assert(kViaTrailer.ends_with(kTrailerEnding) && kViaTrailerWithPeriod.ends_with(kTrailerEnding) &&
              kCourtesyTrailer.ends_with(kTrailerEnding));
constexpr LineSought kTrailer{std::min({kViaTrailer.size(), kViaTrailerWithPeriod.size(), kCourtesyTrailer.size()}),
                              std::max({kViaTrailer.size(), kViaTrailerWithPeriod.size(), kCourtesyTrailer.size()}),
                              isCompuChefTrailer, kTrailerEnding};

}  // namespace

// The form with the period after "(tm)" counts, and is written without it.
bool isCompuChefTrailer(std::string_view line) {
  return line == kViaTrailer || line == kViaTrailerWithPeriod || line == kCourtesyTrailer;
}

bool trailerWithinReach(ScanContext& context, CompuChefState& converter) {
  // A look goes on from where the last one stopped (a trailer found is
  // taken at once by the conversion), so each line of the log is looked at
  // once at most, however many triggers stand close together.
  converter.trailerBelow = context.input.lookAhead(kCompuChefReach, kTrailer);
  return converter.trailerBelow != 0;
}

void CompuChefConverter(ScanContext& context, CompuChefState& lines) {
  ScanState& state = context.state;
  ExportStream& exportFile = context.exportFile;
  InputLog& input = context.input;
  std::string_view& line = state.currentLine();
  // Each line down to the trailer is echoed as it is read, and kept for
  // the body.
  const std::size_t trailerBelow = lines.trailerBelow;
  input.keepFromHere();
  // Line numbers of the log: T, the trigger line, is the current line.
  const std::uint64_t triggerLine = context.lineNumber();
  const std::string& logName = input.name();
  context.tally.readingRecipe(ExportKind::kCompuChef, triggerLine);
  bool recordBegun = false;

  // Reading to the trailer. The line just read is T+below, T being the
  // trigger line.
  state.recipePhase = RecipePhase::kOutside;
  state.lineIndex = state.compuChefStart;
  bool titleBoxSeen = false;
  std::size_t below = 0;
  for (;;) {
    context.readNextLine();
    ++below;
    EchoLine(context.display, line);
    if (endsWith(line, kTitleBoxEnd)) titleBoxSeen = true;
    if (line == kViaTrailerWithPeriod) line = kViaTrailer;
    if (below == 1) lines.titleLine.assign(line);
    if (below == 4) lines.keywordsLine.assign(line);
    if (below == 6) lines.fieldLine.assign(line);

    if (titleBoxSeen && below == 4) {
      // The title is characters 11 to n-5 of T+1.
      std::string_view title = lines.titleLine;
      if (title.size() < 15) throw RunFailure(kIllegalFunctionCall, logName, triggerLine + 1);
      exportFile.close();
      exportFile.openForAppending(kCompuChefFile);
      exportFile.writeLine(kBeginMarker);
      context.tally.recordBegun(ExportKind::kCompuChef, triggerLine);
      recordBegun = true;
      exportFile.writePiece(kTitleLabel);
      exportFile.writeLine(title.substr(10, title.size() - 15));
      titleBoxSeen = false;
    }
    // The trailer is the last line read ahead; a log changed under the run
    // ends the recipe there all the same.
    if (line == kCourtesyTrailer || line == kViaTrailer || below == trailerBelow) break;
    // Past T+6 the lines down to the one before the trailer are only
    // echoed (the body is replayed from the reader), so they go as runs.
    if (below >= 6 && below + 1 < trailerBelow) below += EchoBodyLines(context, trailerBelow - below - 1);
  }

  // Writing the rest. A trailer above T+9 leaves lines unread: each piece is
  // written only when this recipe read its line, and the trailer alone is
  // then the body.
  exportFile.close();
  exportFile.openForAppending(kCompuChefFile);
  const std::string_view keywords = lines.keywordsLine;
  if (below >= 4 && keywords.size() < 16) throw RunFailure(kIllegalFunctionCall, logName, triggerLine + 4);
  // A record without a head begins with the first line written here, as a
  // rule its keywords line.
  if (!recordBegun) context.tally.recordBegun(ExportKind::kCompuChef, triggerLine);
  if (below >= 4) {
    exportFile.writePiece(kKeywordsLabel);
    exportFile.writeLine(keywords.substr(16));
  }
  if (below >= 6) exportFile.writeLine(lastCharacters(lines.fieldLine, 13));
  // T+9 down to the line before the trailer, then the trailer as it now
  // stands (the form without the period).
  // Lines that end in CR LF go in runs, as they lie in the log.
  if (below > 9)
    input.replayKept(
        8, below - 9, [&](std::string_view bodyLine) { exportFile.writeLine(bodyLine); },
        [&](std::size_t left) { return CopyKeptLines(context, left); });
  exportFile.writeLine(line);
  state.lineIndex = 0;
  exportFile.writeLine(kEndMarker);
  exportFile.close();
  input.forgetKept();
  context.tally.recordClosed(ExportKind::kCompuChef);
  context.tally.readingDone();
}

}  // namespace kavelor
