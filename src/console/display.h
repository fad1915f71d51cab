// What the run shows, on whatever standard output is. On a terminal the
// Console model is drawn into the terminal's top-left 80 columns, repainted
// at most about 30 times a second and at every wait. Anything else gets a
// transcript: every text printed as a line becomes one line of UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/terminal.h"

namespace kavelor {

class Display {
 public:
  enum class Mode { kScreen, kTranscript };

  // `keepModel` keeps the Console model up to date in transcript mode too.
  Display(Terminal& terminal, Mode mode, int rows, bool keepModel = false);
  // Picks the mode and the rows from what standard output is.
  static Display forTerminal(Terminal& terminal);

  Mode mode() const { return mode_; }
  Console& console() { return console_; }
  const Console& console() const { return console_; }
  // Standard input and output are both the console.
  bool interactive() const { return interactive_; }

  // Console operations; clear and place cursor act on the model only.
  void clear();
  void placeCursor(int row, int column);
  void print(std::string_view text);
  void lineEnd();
  void printLine(std::string_view text) {
    if (mode_ == Mode::kTranscript && !keepModel_)
      transcribeLine(text);
    else {
      print(text);
      lineEnd();
    }
  }
  // A line at a fixed place of a screen: on the model only.
  void drawLine(int row, int column, std::string_view text);
  // A line of a fixed screen as the transcript shows it.
  void transcriptLine(std::string_view text);

  // Reads a line typed at the keyboard; false at the end of input.
  bool readLine(std::string& line);
  void pause();        // the title box's pause
  void waitForKey();   // one key press, not shown
  void finish();       // everything shown and written out
  // The same before a read of the log that may wait; the screen's frame
  // clock is left alone, so that the lines echoed next still show at once.
  void showBeforeWait();

 private:
  void transcribe(std::string_view text);
  void transcribeLine(std::string_view text);
  void flushTranscript();
  void maybeRepaint();
  void repaint();
  void appendGlyph(unsigned char cell);

  Terminal& terminal_;
  Mode mode_;
  bool keepModel_;
  bool interactive_ = false;
  Console console_;
  std::vector<char> out_;  // transcript or screen bytes waiting to go out
  std::size_t outUsed_ = 0;
  bool gone_ = false;  // standard output went away: only the screen stops
  // Screen mode: what the terminal shows now, to repaint only changed rows.
  std::string shown_;
  bool shownValid_ = false;
  std::uint64_t bellsShown_ = 0;
  std::uint64_t lastPaint_ = 0;
  std::uint32_t linesSinceClock_ = 0;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  bool utf8_ = true;
  std::string paint_;
};

}  // namespace kavelor
