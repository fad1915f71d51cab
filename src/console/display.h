// What the run shows, on whatever standard output is. On a terminal a
// ScreenPainter draws the Console model; anything else gets a transcript,
// where every text printed as a line becomes one line of UTF-8.
//
// What is shown can be held behind writes that come before it (the export
// files' held bytes): the model's operations and the transcript are then
// outputs held in the gate's queue of marks (base/mark_queue.h), shown
// only as far as the mark of the oldest write not yet done, and cut back
// to the mark of a write that fails, as if the run had stopped there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/mark_queue.h"
#include "console/console.h"
#include "console/screen_painter.h"
#include "console/terminal.h"
#include "console/transcript_writer.h"

namespace kavelor {

// The writes that held output waits for.
class OutputGate {
 public:
  virtual ~OutputGate() = default;
  // The marks of the writes, in which the held output keeps its places;
  // releaseDone() shows what the writes done let show.
  virtual MarkQueue& marks() = 0;
  // Does every write; throws what one fails with.
  virtual void writeOut() = 0;
};

class Display final : private HeldOutput {
 public:
  enum class Mode { kScreen, kTranscript };

  // Held output beyond this many bytes waits for every write before it
  // grows further.
  static constexpr std::size_t kHeldLimit = 2 * 1024 * 1024;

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

  // From now on the output waits behind the gate's writes, held in its
  // marks; with nullptr, everything held is shown. The gate must outlive
  // the holding, and its marks must have stopped holding before the
  // display goes.
  void holdBehind(OutputGate* gate);

 private:
  // Held model operations, each a byte, then for texts a length of four
  // bytes and the text, for places a row and a column of four bytes each.
  static constexpr char kPrintOp = 'p';
  static constexpr char kLineEndOp = 'e';
  static constexpr char kClearOp = 'c';
  static constexpr char kPlaceOp = 'm';
  static constexpr char kDrawOp = 'd';
  bool holdsModel() const { return gate_ != nullptr && keepModel_; }
  void holdNumber(std::uint32_t number);
  void holdText(std::string_view text);
  // The held model operations as an output of the gate's marks: a
  // position is a place in them.
  std::uint64_t position() const override { return heldBase_ + held_.size(); }
  void releaseTo(std::uint64_t position) override;  // applies them to the model
  void cutBack(std::uint64_t position) override;
  void releaseWhatMay() { gate_->marks().releaseDone(); }
  void releaseAll() { gate_->marks().releaseAll(); }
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
};

}  // namespace kavelor
