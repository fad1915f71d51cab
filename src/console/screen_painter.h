// Draws the Console model into the terminal's top-left 80 columns. Only the
// rows that changed since the last paint are drawn again, and a paint that
// is merely due comes at most about 30 times a second.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "console/terminal.h"

namespace kavelor {

class ScreenPainter {
 public:
  ScreenPainter(Terminal& terminal, int rows);

  // Draws the model now.
  void paint(const Console& console);
  // Whether a frame is due. The clock is read at the first call and then
  // every 32: reading it for every line cost more than the Console.
  bool due() {
    if (callsSinceClock_++ % 32 != 0) return false;
    return terminal_.nowMilliseconds() - lastPaint_ >= kFrameMilliseconds;
  }
  // Draws the model now but leaves the frame clock alone, so that what
  // comes next still shows at once.
  void paintKeepingClock(const Console& console);
  // The terminal shows something else than the last paint (the keyboard's
  // echo of a typed line): the next paint draws every row anew.
  void forgetShown() { shownValid_ = false; }

 private:
  static constexpr std::uint64_t kFrameMilliseconds = 33;

  void appendGlyph(unsigned char cell);

  Terminal& terminal_;
  std::string shown_;  // what the terminal shows now, to draw only changed rows
  bool shownValid_ = false;
  std::uint64_t bellsShown_ = 0;
  std::uint64_t lastPaint_ = 0;
  std::uint32_t callsSinceClock_ = 0;
  int terminalRows_ = 25;
  int terminalColumns_ = 80;
  bool utf8_ = true;
  bool gone_ = false;  // standard output went away: the screen stops
  std::string paint_;
};

}  // namespace kavelor
