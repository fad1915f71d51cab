// What the run shows, on whatever standard output is. On a terminal a
// ScreenPainter draws the Console model; anything else gets a transcript,
// where every text printed as a line becomes one line of UTF-8.
//
// What is shown can be held behind writes that come before it (the export
// files' held bytes): each write takes a mark of where the output stood
// when it was made, the output shows only as far as the mark of the oldest
// write not yet done, and when a write fails, the output is cut back to its
// mark, as if the run had stopped there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/screen_painter.h"
#include "console/terminal.h"
#include "console/transcript_writer.h"

namespace kavelor {

// The writes that held output waits for.
class OutputGate {
 public:
  virtual ~OutputGate() = default;
  // The mark of the oldest write not yet done (of the one that failed,
  // after a failure), or nothing when every write is done.
  virtual std::optional<std::uint64_t> oldestPending() = 0;
  // Does every write; throws what one fails with.
  virtual void writeOut() = 0;
};

class Display {
 public:
  enum class Mode { kScreen, kTranscript };

  // Held output beyond this many bytes waits for every write before it
  // grows further.
  static constexpr std::size_t kHeldLimit = 2 * 1024 * 1024;
  // Marks of done writes are looked for at most every this many marks.
  static constexpr std::size_t kMarksLimit = 4096;

  // `keepModel` keeps the Console model up to date in transcript mode too.
  Display(Terminal& terminal, Mode mode, int rows, bool keepModel = false);
  // Picks the mode and the rows from what standard output is.
  static Display forTerminal(Terminal& terminal);

  // The model. While output is held, it shows what is shown.
  Console& console() { return console_; }
  const Console& console() const { return console_; }
  // Standard input and output are both the console.
  bool interactive() const { return interactive_; }

  // Console operations; clear and place cursor act on the model only.
  void clear();
  void placeCursor(int row, int column);
  void print(std::string_view text);
  void lineEnd() {
    if (holdsModel()) {
      held_ += kLineEndOp;
    } else if (keepModel_) {
      console_.lineEnd();
    }
    if (transcript_) transcript_->lineEnd();
    if (painter_ && painter_->due()) paintReleased();
  }
  void printLine(std::string_view text) {
    if (!keepModel_) {
      transcript_->printLine(text);
      return;
    }
    print(text);
    lineEnd();
  }
  // Whether lines go straight into the transcript (no model is kept), so
  // that printLines may take them.
  bool printsLinesToTranscript() const { return !keepModel_ && transcript_.has_value(); }
  // Whole common lines as they lie in the log, each as printLine shows it;
  // only where printsLinesToTranscript().
  void printLines(const char* bytes, std::size_t size) { transcript_->printLines(bytes, size); }
  // A line at a fixed place of a screen: on the model only.
  void drawLine(int row, int column, std::string_view text);
  // A line of a fixed screen as the transcript shows it.
  void transcriptLine(std::string_view text);

  // Reads a line typed at the keyboard; false at the end of input.
  bool readLine(std::string& line);
  void pause();       // the title box's pause
  void waitForKey();  // one key press, not shown
  void finish();      // everything shown and written out
  // Before a read of the log: what may be shown is shown on the screen,
  // and when the read may wait, in the transcript too; the screen's frame
  // clock is left alone, so that the lines echoed next still show at once.
  void showBeforeRead(bool mayWait);

  // From now on the output waits behind the gate's writes; with nullptr,
  // everything held is shown. The gate must outlive the holding.
  void holdBehind(OutputGate* gate);
  // Where the output stands now, for a write made now.
  std::uint64_t mark();
  // Drops the output after the mark, which has not been shown.
  void cutBack(std::uint64_t mark);

 private:
  // Held model operations, each a byte, then for texts a length of four
  // bytes and the text, for places a row and a column of four bytes each.
  static constexpr char kPrintOp = 'p';
  static constexpr char kLineEndOp = 'e';
  static constexpr char kClearOp = 'c';
  static constexpr char kPlaceOp = 'm';
  static constexpr char kDrawOp = 'd';
  struct Mark {
    std::uint64_t transcriptAt;
    std::uint64_t heldAt;  // in the held model operations
  };

  bool holdsModel() const { return gate_ != nullptr && keepModel_; }
  std::size_t liveMarks() const { return marks_.size() - marksStart_; }
  void holdNumber(std::uint32_t number);
  void holdText(std::string_view text);
  // Shows as far as the mark, or everything.
  void release(std::optional<std::uint64_t> upTo);
  void applyHeld(std::uint64_t upTo);
  void releaseWhatMay() { release(gate_->oldestPending()); }
  void releaseAll();
  void paintReleased();
  void onTranscriptFull(bool mustEmpty);

  Terminal& terminal_;
  Console console_;
  bool keepModel_;
  bool interactive_;
  std::optional<ScreenPainter> painter_;        // on a terminal
  std::optional<TranscriptWriter> transcript_;  // anywhere else
  OutputGate* gate_ = nullptr;
  std::string held_;             // model operations not yet shown
  std::size_t heldApplied_ = 0;  // of them, applied to the model
  std::uint64_t heldBase_ = 0;   // the place of held_[0]
  // The marks from number firstMark_ on, from marks_[marksStart_] on.
  std::vector<Mark> marks_;
  std::size_t marksStart_ = 0;
  std::uint64_t firstMark_ = 0;
  std::size_t marksLookAt_ = 4096;  // when mark() looks for marks to drop
};

}  // namespace kavelor
