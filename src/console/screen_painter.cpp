/*
 * Turns the Console model into one string of escape sequences and glyphs, handed to the terminal
 * in a single write. shown_ copies the model rows as last drawn, and a row equal to its copy is
 * skipped. A resize or forgetShown() voids the copy, which makes the next paint clear the screen
 * first. Once a write has failed, paint() only stamps the clock.
 */
#include "console/screen_painter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp437.h"

namespace kavelor {

ScreenPainter::ScreenPainter(Terminal& terminal, int rows) : terminal_(terminal), utf8_(terminal.utf8()) {
  if (!terminal_.size(terminalRows_, terminalColumns_)) {
    terminalRows_ = rows;
    terminalColumns_ = Console::kColumns;
  }
}

void ScreenPainter::paintKeepingClock(const Console& console) {
  // paint() stamps lastPaint_; putting the old value back lets due() count from the earlier frame.
  const std::uint64_t lastPaint = lastPaint_;
  paint(console);
  lastPaint_ = lastPaint;
}

void ScreenPainter::appendGlyph(unsigned char cell) {
  if (utf8_) {
    paint_ += kCp437Utf8[cell];
  } else if (cell < 0x20 || (cell >= 0x7f && cell < 0xa0)) {
    // Raw control bytes would drive the terminal instead of showing.
    paint_ += '?';
  } else {
    paint_ += static_cast<char>(cell);
  }
}

void ScreenPainter::paint(const Console& console) {
  lastPaint_ = terminal_.nowMilliseconds();
  if (gone_) return;
  paint_.clear();
  if (terminal_.resized()) {
    int rows, columns;
    if (terminal_.size(rows, columns)) {
      terminalRows_ = rows;
      terminalColumns_ = columns;
    }
    shownValid_ = false;
  }
  const int rows = std::min(console.rows(), terminalRows_);
  const int columns = std::min(Console::kColumns, terminalColumns_);
  paint_ += "\x1b[?25l";
  if (!shownValid_) {
    paint_ += "\x1b[H\x1b[2J";
    // Blanks match the screen just cleared, so blank rows need no drawing below.
    shown_.assign(static_cast<std::size_t>(console.rows()) * Console::kColumns, ' ');
    shownValid_ = true;
  }
  char move[32];
  for (int row = 1; row <= rows; ++row) {
    std::string_view cells = console.row(row);
    char* shown = &shown_[static_cast<std::size_t>(row - 1) * Console::kColumns];
    if (std::memcmp(shown, cells.data(), Console::kColumns) == 0) continue;
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    paint_ += move;
    for (int column = 0; column < columns; ++column)
      appendGlyph(static_cast<unsigned char>(cells[static_cast<std::size_t>(column)]));
    // Past column 80 the terminal keeps nothing that the model does not
    // have, such as the keyboard's echo of a long typed name.
    if (terminalColumns_ > Console::kColumns) paint_ += "\x1b[K";
    // All 80 cells are copied even on a narrower terminal, since the comparison above covers the
    // whole model row.
    std::memcpy(shown, cells.data(), Console::kColumns);
  }
  // Several bells since the last paint sound as one.
  if (console.bells() != bellsShown_) {
    paint_ += '\a';
    bellsShown_ = console.bells();
  }
  int cursorRow = std::min(console.cursorRow(), rows);
  // With column 80 just filled the model's column is 81, and min(81, 80) keeps the cursor on the
  // last cell.
  int cursorColumn = std::min(console.cursorColumn(), columns);
  std::snprintf(move, sizeof move, "\x1b[%d;%dH\x1b[?25h", cursorRow, cursorColumn);
  paint_ += move;
  if (!terminal_.write(paint_.data(), paint_.size())) gone_ = true;
}

}  // namespace kavelor
