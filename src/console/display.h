// What the run shows, on whatever standard output is. On a terminal a
// ScreenPainter draws the Console model; anything else gets a transcript,
// where every text printed as a line becomes one line of UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/screen_painter.h"
#include "console/terminal.h"
#include "console/transcript_writer.h"

namespace kavelor {

class Display {
 public:
  enum class Mode { kScreen, kTranscript };

  // `keepModel` keeps the Console model up to date in transcript mode too.
  Display(Terminal& terminal, Mode mode, int rows, bool keepModel = false);
  // Picks the mode and the rows from what standard output is.
  static Display forTerminal(Terminal& terminal);

  Console& console() { return console_; }
  const Console& console() const { return console_; }
  // Standard input and output are both the console.
  bool interactive() const { return interactive_; }

  // Console operations; clear and place cursor act on the model only.
  void clear() {
    if (keepModel_) console_.clear();
  }
  void placeCursor(int row, int column) {
    if (keepModel_) console_.placeCursor(row, column);
  }
  void print(std::string_view text) {
    if (keepModel_) console_.print(text);
    if (transcript_) transcript_->print(text);
  }
  void lineEnd() {
    if (keepModel_) console_.lineEnd();
    if (transcript_) transcript_->lineEnd();
    if (painter_) painter_->paintWhenDue(console_);
  }
  void printLine(std::string_view text) {
    if (!keepModel_) {
      transcript_->printLine(text);
      return;
    }
    print(text);
    lineEnd();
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
  Terminal& terminal_;
  Console console_;
  bool keepModel_;
  bool interactive_;
  std::optional<ScreenPainter> painter_;         // on a terminal
  std::optional<TranscriptWriter> transcript_;  // anywhere else
};

}  // namespace kavelor
