#include "console/display.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "base/byte_scan.h"
#include "console/cp437.h"
#include "console/transcript_glyphs.h"

namespace kavelor {

namespace {

constexpr std::size_t kOutSize = 256 * 1024;
constexpr std::uint64_t kFrameMilliseconds = 33;
constexpr int kPauseMilliseconds = 300;

}  // namespace

Display::Display(Terminal& terminal, Mode mode, int rows, bool keepModel)
    : terminal_(terminal),
      mode_(mode),
      keepModel_(keepModel || mode == Mode::kScreen),
      console_(rows),
      out_(kOutSize) {
  interactive_ = terminal.screenIsTerminal() && terminal.keyboardIsTerminal();
  utf8_ = terminal.utf8();
  if (mode_ == Mode::kScreen) {
    if (!terminal_.size(terminalRows_, terminalColumns_)) {
      terminalRows_ = rows;
      terminalColumns_ = Console::kColumns;
    }
  }
}

Display Display::forTerminal(Terminal& terminal) {
  if (!terminal.screenIsTerminal()) return Display(terminal, Mode::kTranscript, 25);
  int rows = 25, columns = 80;
  if (!terminal.size(rows, columns)) rows = 25;
  // The Console keeps at least Console::kMinRows rows; a shorter terminal
  // shows their top.
  return Display(terminal, Mode::kScreen, rows);
}

void Display::clear() {
  if (keepModel_) console_.clear();
}

void Display::placeCursor(int row, int column) {
  if (keepModel_) console_.placeCursor(row, column);
}

void Display::drawLine(int row, int column, std::string_view text) {
  if (!keepModel_) return;
  console_.placeCursor(row, column);
  console_.printLine(text);
}

void Display::print(std::string_view text) {
  if (keepModel_) console_.print(text);
  if (mode_ == Mode::kTranscript) transcribe(text);
}

void Display::lineEnd() {
  if (keepModel_) console_.lineEnd();
  if (mode_ == Mode::kTranscript) {
    if (outUsed_ == out_.size()) flushTranscript();
    out_[outUsed_++] = '\n';
  } else {
    maybeRepaint();
  }
}

void Display::transcriptLine(std::string_view text) {
  if (mode_ != Mode::kTranscript) return;
  transcribe(text);
  if (outUsed_ == out_.size()) flushTranscript();
  out_[outUsed_++] = '\n';  // the transcript alone: the model has its own placing
}

void Display::transcribe(std::string_view text) {
  if (gone_) return;
  // Each byte takes at most three bytes of UTF-8, and a glyph is stored as
  // four; long texts go in pieces.
  while (!text.empty()) {
    std::size_t piece = std::min<std::size_t>(text.size(), 16 * 1024);
    if (out_.size() - outUsed_ < transcriptRoom(piece)) flushTranscript();
    outUsed_ += renderTranscript(text.data(), piece, out_.data() + outUsed_);
    text.remove_prefix(piece);
  }
}

// A line and its line feed; a line of plain bytes costs one copy.
void Display::transcribeLine(std::string_view text) {
  if (!gone_ && text.size() < 4096 && out_.size() - outUsed_ > text.size()) {
    char* out = out_.data() + outUsed_;
    std::size_t plain = copyPlain(text.data(), text.size(), out);
    if (plain == text.size()) {
      out[plain] = '\n';
      outUsed_ += plain + 1;
      return;
    }
  }
  transcribe(text);
  lineEnd();
}

void Display::flushTranscript() {
  if (outUsed_ > 0 && !gone_ && !terminal_.write(out_.data(), outUsed_)) gone_ = true;
  outUsed_ = 0;
}

bool Display::readLine(std::string& line) {
  finish();
  bool typed = terminal_.readLine(line);
  if (typed) {
    // The typed line joins the prompt on the screen. The keyboard has
    // already shown it on a terminal, wrapped at the terminal's edge rather
    // than at column 80, and perhaps scrolled: the next paint draws every
    // row anew.
    shownValid_ = false;
    print(line);
    lineEnd();
  }
  return typed;
}

void Display::pause() {
  if (mode_ != Mode::kScreen) return;
  repaint();
  terminal_.sleepMilliseconds(kPauseMilliseconds);
}

void Display::waitForKey() {
  finish();
  // A change of the terminal's size during the wait draws the screen anew;
  // the keys typed meanwhile are kept.
  bool flush = true;
  while (!terminal_.waitForKeyOrResize(flush)) {
    flush = false;
    if (mode_ == Mode::kScreen) repaint();
  }
}

void Display::showBeforeWait() {
  if (mode_ == Mode::kTranscript) {
    flushTranscript();
    return;
  }
  const std::uint64_t lastPaint = lastPaint_;
  repaint();
  lastPaint_ = lastPaint;
}

void Display::finish() {
  if (mode_ == Mode::kTranscript)
    flushTranscript();
  else
    repaint();
}

void Display::maybeRepaint() {
  // The clock is read at the first line and then every 32: reading it for
  // every line cost more than the Console itself. Lines that come slowly
  // are shown before each wait for more (showBeforeWait).
  if (linesSinceClock_++ % 32 != 0) return;
  std::uint64_t now = terminal_.nowMilliseconds();
  if (now - lastPaint_ >= kFrameMilliseconds) repaint();
}

void Display::appendGlyph(unsigned char cell) {
  if (utf8_) {
    paint_ += kCp437Utf8[cell];
  } else if (cell < 0x20 || (cell >= 0x7f && cell < 0xa0)) {
    // Raw control bytes would drive the terminal instead of showing.
    paint_ += '?';
  } else {
    paint_ += static_cast<char>(cell);
  }
}

void Display::repaint() {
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
  const int rows = std::min(console_.rows(), terminalRows_);
  const int columns = std::min(Console::kColumns, terminalColumns_);
  paint_ += "\x1b[?25l";
  if (!shownValid_) {
    paint_ += "\x1b[H\x1b[2J";
    shown_.assign(static_cast<std::size_t>(console_.rows()) * Console::kColumns, ' ');
    shownValid_ = true;
  }
  char move[32];
  for (int row = 1; row <= rows; ++row) {
    std::string_view cells = console_.row(row);
    char* shown = &shown_[static_cast<std::size_t>(row - 1) * Console::kColumns];
    if (std::memcmp(shown, cells.data(), Console::kColumns) == 0) continue;
    std::snprintf(move, sizeof move, "\x1b[%d;1H", row);
    paint_ += move;
    for (int column = 0; column < columns; ++column)
      appendGlyph(static_cast<unsigned char>(cells[static_cast<std::size_t>(column)]));
    // Past column 80 the terminal keeps nothing that the model does not
    // have, such as the keyboard's echo of a long typed name.
    if (terminalColumns_ > Console::kColumns) paint_ += "\x1b[K";
    std::memcpy(shown, cells.data(), Console::kColumns);
  }
  if (console_.bells() != bellsShown_) {
    paint_ += '\a';
    bellsShown_ = console_.bells();
  }
  int cursorRow = std::min(console_.cursorRow(), rows);
  int cursorColumn = std::min(console_.cursorColumn(), columns);
  std::snprintf(move, sizeof move, "\x1b[%d;%dH\x1b[?25h", cursorRow, cursorColumn);
  paint_ += move;
  if (!terminal_.write(paint_.data(), paint_.size())) gone_ = true;
}

}  // namespace kavelor
