/*
 * Composes each fixed screen for two outputs: drawLine puts text at a row and column of the
 * Console model, while transcriptLine sends whole lines with the column turned into leading
 * blanks. Display ignores the calls for an output it does not keep, so these functions make both
 * without asking.
 */
#include "console/screens.h"

#include <string>

namespace kavelor {

namespace {

constexpr std::string_view kBoxTop =
    "\xc9\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbb";
constexpr std::string_view kBoxSide = "\xba                   \xba";
constexpr std::string_view kBoxBottom =
    "\xc8\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xcd\xbc";
constexpr std::string_view kTitleLines[3] = {
    "  K A V E L O R  ",
    " *************** ",
    " By Orvek Tallow ",
};
constexpr int kBannerColumn = 17;
constexpr int kBoxColumn = 18;
constexpr int kTitleColumn = 20;

// Columns count from 1, so column 17 gives 16 blanks; a column below 1 would wrap to a huge
// length.
std::string indented(int column, std::string_view text) {
  std::string line(static_cast<std::size_t>(column - 1), ' ');
  line += text;
  return line;
}

}  // namespace

void BannerScreen(Display& display) {
  display.console().setWidth();
  display.clear();
  display.drawLine(2, kBannerColumn, kBanner);
  display.drawLine(3, kBannerColumn, kRule);
  display.placeCursor(4, 1);
  display.transcriptLine(indented(kBannerColumn, kBanner));
  display.transcriptLine(indented(kBannerColumn, kRule));
}

void EndOfFileNotice(Display& display) {
  display.clear();
  display.drawLine(1, 1, kEndNotice);
  display.transcriptLine(kEndNotice);
}

void TitleBox(Display& display) {
  display.drawLine(3, kBoxColumn, kBoxTop);
  for (int row = 4; row <= 6; ++row) display.drawLine(row, kBoxColumn, kBoxSide);
  display.drawLine(7, kBoxColumn, kBoxBottom);
  // Drawn after the sides, whose blanks would erase them: each title fills columns 20 to 36,
  // inside the borders at 18 and 38.
  for (int line = 0; line < 3; ++line) display.drawLine(4 + line, kTitleColumn, kTitleLines[line]);

  // The transcript shows the finished box, one line per row.
  display.transcriptLine("");
  display.transcriptLine(indented(kBoxColumn, kBoxTop));
  for (std::string_view title : kTitleLines) {
    // A transcript line cannot be overdrawn, so border and title are joined first.
    std::string row = indented(kBoxColumn, "\xba ");
    row += title;
    row += " \xba";
    display.transcriptLine(row);
  }
  display.transcriptLine(indented(kBoxColumn, kBoxBottom));
  display.pause();
}

}  // namespace kavelor
