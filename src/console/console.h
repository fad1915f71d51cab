// The Console: an 80-column text screen model with a cursor. Rows 1 to
// rows()-1 are the text area, where text wraps and scrolls; the bottom row
// is reserved for function-key labels, which stay off, so it stays blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavelor {

class Console {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kPendingColumn = kColumns + 1;
  // The screens print lines up to row 7, whose line end must not scroll,
  // and the bottom row lies below the text area.
  static constexpr int kMinRows = 9;

  explicit Console(int rows = 25);

  int rows() const { return rows_; }
  int textRows() const { return rows_ - 1; }
  int cursorRow() const { return row_; }
  int cursorColumn() const { return column_; }  // kPendingColumn after column 80

  void setWidth() {}      // always 80 columns
  void keyLabelsOff() {}  // the labels are never on
  void clear();
  void placeCursor(int row, int column);
  // Writes the text from the cursor by the printing rules.
  void print(std::string_view text);
  void lineEnd() { nextRow(); }
  void printLine(std::string_view text) {
    print(text);
    nextRow();
  }

  // The 80 bytes of a row, 1 to rows(); a blank cell holds a blank.
  std::string_view row(int row) const;
  // The row without its trailing blanks, for tests.
  std::string rowText(int row) const;
  // How many times the bell has sounded.
  std::uint64_t bells() const { return bells_; }

 private:
  char* cells(int row) { return &cells_[static_cast<std::size_t>(physicalRow(row)) * kColumns]; }
  // Without a division: top_ and row - 1 are both below textRows().
  int physicalRow(int row) const {
    int stored = top_ + row - 1;
    return stored >= textRows() ? stored - textRows() : stored;
  }
  void nextRow();
  void putPrintable(const char* text, std::size_t count);
  void control(unsigned char code);

  int rows_;
  int top_ = 0;  // the stored row that shows as row 1: scrolling turns a ring
  int row_ = 1;
  int column_ = 1;
  std::uint64_t bells_ = 0;
  std::vector<char> cells_;  // the text area, textRows() rows of 80
  std::string bottom_;       // the bottom row, always blank
};

}  // namespace kavelor
