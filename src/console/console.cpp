/*
 * Keeps a text screen as a grid of cells with a cursor counted from 1. print() cuts its text at
 * control codes: putPrintable() copies the runs between them into cells, and control() carries out
 * the codes. The rows form a ring starting at top_, so scrolling blanks one row and moves none.
 */
#include "console/console.h"

#include <algorithm>
#include <cstring>

#include "base/byte_scan.h"

namespace kavelor {

namespace {

// The stops are 9, 17, 25 and so on to 73.
bool isTabStop(int column) { return column % 8 == 1 && column >= 9 && column <= 73; }

}  // namespace

Console::Console(int rows)
    : rows_(std::max(rows, kMinRows)),
      cells_(static_cast<std::size_t>(textRows()) * kColumns, ' '),
      bottom_(kColumns, ' ') {}

void Console::clear() {
  std::fill(cells_.begin(), cells_.end(), ' ');
  top_ = 0;
  row_ = 1;
  column_ = 1;
}

void Console::placeCursor(int row, int column) {
  row_ = std::clamp(row, 1, textRows());
  column_ = std::clamp(column, 1, kColumns);
}

std::string_view Console::row(int row) const {
  if (row < 1 || row > textRows()) return bottom_;
  return {&cells_[static_cast<std::size_t>(physicalRow(row)) * kColumns], kColumns};
}

std::string Console::rowText(int row) const {
  std::string_view text = this->row(row);
  std::size_t last = text.find_last_not_of(' ');
  return std::string(last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1));
}

void Console::nextRow() {
  column_ = 1;
  if (row_ < textRows()) {
    ++row_;
    return;
  }
  // Scroll rows 1 to textRows() up by one: the old top row becomes the new,
  // blank bottom row of the text area.
  std::memset(cells(1), ' ', kColumns);
  // Moved only after the blanking, since cells(1) depends on top_.
  top_ = top_ + 1 == textRows() ? 0 : top_ + 1;
}

void Console::putPrintable(const char* text, std::size_t count) {
  while (count > 0) {
    // A full row wraps only when another byte arrives, so text that just fills the last row
    // doesn't scroll it.
    if (column_ == kPendingColumn) nextRow();
    std::size_t room = static_cast<std::size_t>(kPendingColumn - column_);
    std::size_t take = std::min(room, count);
    std::memcpy(cells(row_) + (column_ - 1), text, take);
    column_ += static_cast<int>(take);
    text += take;
    count -= take;
  }
}

void Console::print(std::string_view text) {
  const char* at = text.data();
  const char* end = at + text.size();
  while (at < end) {
    const char* run = at;
    at = findControl(at, end);
    if (at > run) putPrintable(run, static_cast<std::size_t>(at - run));
    if (at < end) control(static_cast<unsigned char>(*at++));
  }
}

void Console::control(unsigned char code) {
  switch (code) {
    case 7: ++bells_; break;
    case 9:  // blanks up to the next tab stop or the pending column, at least one
      // From column 9 this writes eight blanks and ends at 17; from the pending column the first
      // blank wraps, and the tab ends at column 9.
      do {
        putPrintable(" ", 1);
      } while (!isTabStop(column_) && column_ != kPendingColumn);
      break;
    case 10:
    // CR and LF each end the row, so a CR LF pair moves down two.
    case 13: nextRow(); break;
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12: clear(); break;
    case 28:
      // The pending column counts as the row's end too; on the last row the cursor stays put,
      // without scrolling.
      if (column_ >= kColumns) {
        if (row_ < textRows()) {
          ++row_;
          column_ = 1;
        }
      } else {
        ++column_;
      }
      break;
    case 29:
      if (column_ > 1) {
        --column_;
      } else if (row_ > 1) {
        --row_;
        column_ = kColumns;
      }
      break;
    case 30:
      if (row_ > 1) --row_;
      break;
    case 31:
      if (row_ < textRows()) ++row_;
      break;
    default: break;
  }
}

}  // namespace kavelor
