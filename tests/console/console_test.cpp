/*
 * Feeds text to a Console and compares two results: the map of rows that hold text, and the
 * cursor. Rows and columns count from 1, and column 81 is where the cursor waits after the
 * eightieth character of a row. The tables of cases use a fresh Console for each case, so that no
 * case depends on the one before it. The last tests draw the fixed screens through a Display and
 * read the Console it keeps, once in each mode.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/display.h"
#include "console/screens.h"
#include "fake_terminal.h"

namespace kavelor {
namespace {

using testing::FakeTerminal;

struct Cursor {
  int row;
  int column;
  // EXPECT_EQ needs this comparison; a cursor matches only when row and column both do.
  bool operator==(const Cursor&) const = default;
};

// GoogleTest finds this operator by the argument's type and uses it to print a cursor in a
// failure, as in (24,1). The cursor code test also streams its starting place through it.
std::ostream& operator<<(std::ostream& out, const Cursor& cursor) {
  return out << "(" << cursor.row << "," << cursor.column << ")";
}

Cursor cursorOf(const Console& console) { return {console.cursorRow(), console.cursorColumn()}; }

// The rows that hold anything, without their trailing blanks.
std::map<int, std::string> shown(const Console& console) {
  // A row without text gets no entry. A row missing from an expected map is therefore a check too:
  // something on that row makes the maps differ.
  std::map<int, std::string> rows;
  for (int row = 1; row <= console.rows(); ++row) {
    std::string text = console.rowText(row);
    if (!text.empty()) rows[row] = text;
  }
  return rows;
}

// The count must not be negative: the cast would turn it into a huge size, and std::string would
// throw.
std::string blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

TEST(ConsoleTest, LinesWrapAtColumn80) {
  const std::string a80(80, 'a');
  const std::string b80(80, 'b');
  // For 81 characters, the first 80 fill row 1, Z goes to row 2, the line end moves to row 3,
  // "next" stands there and its own end leaves the cursor at (4,1). The case with a NUL passes its
  // length of 9, since a string made from the bare literal would end at the first byte.
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::map<int, std::string> rows;
    Cursor cursor;
  } cases[] = {
      {"80 characters fill one row, no empty row after", {a80, "next"}, {{1, a80}, {2, "next"}}, {3, 1}},
      {"81 characters: the last alone on the next row", {a80 + "Z", "next"}, {{1, a80}, {2, "Z"}, {3, "next"}}, {4, 1}},
      {"160 characters take exactly two rows", {a80 + b80, "next"}, {{1, a80}, {2, b80}, {3, "next"}}, {4, 1}},
      {"an empty line leaves one empty row", {"one", "", "three"}, {{1, "one"}, {3, "three"}}, {4, 1}},
      {"an empty line first", {""}, {}, {2, 1}},
      {"LF and CR inside a line move to the next row", {"ab\ncd\ref"}, {{1, "ab"}, {2, "cd"}, {3, "ef"}}, {4, 1}},
      {"an LF in the pending column leaves no empty row", {a80 + "\nb"}, {{1, a80}, {2, "b"}}, {3, 1}},
      {"CR LF inside a line makes two row moves", {"ab\r\ncd"}, {{1, "ab"}, {3, "cd"}}, {4, 1}},
      {"codes 0 to 6, 8, 14 to 27 and 32 to 255 show as cells",
       {std::string("\0\x01\x06\x08\x0e\x1b\x7f\x80\xff", 9)},
       {{1, std::string("\0\x01\x06\x08\x0e\x1b\x7f\x80\xff", 9)}},
       {2, 1}},
  };
  for (const auto& c : cases) {
    Console console;
    for (const std::string& line : c.lines) console.printLine(line);
    EXPECT_EQ(c.rows, shown(console)) << c.what;
    // The map can't show empty rows, so the cursor is checked as well. For a single empty line the
    // map is empty, and only the cursor at (2,1) tells that the line end was carried out.
    EXPECT_EQ(c.cursor, cursorOf(console)) << c.what;
  }

  // After exactly 80 characters the cursor is still on row 1. The move to row 2 waits for what
  // comes next, which is why a full line and its line end take one row and not two.
  Console console;
  console.print(a80);
  EXPECT_EQ((Cursor{1, Console::kPendingColumn}), cursorOf(console)) << "the pending column";
}

TEST(ConsoleTest, ScrollingAtTheLastTextRow) {
  Console console;
  for (int line = 1; line <= 24; ++line) console.printLine("L" + std::to_string(line));
  std::map<int, std::string> rows;
  for (int row = 1; row <= 23; ++row) rows[row] = "L" + std::to_string(row + 1);
  EXPECT_EQ(rows, shown(console)) << "the line end on row 24 scrolls; row 24 is blank";
  EXPECT_EQ((Cursor{24, 1}), cursorOf(console));

  // A long line at row 24 scrolls once for each row it starts and once at its end.
  const std::string x80(80, 'x');
  // The x's fill row 24, the y scrolls once to get a row, and the line end scrolls again. Two
  // scrolls take L24 from row 23 to row 21 and leave the x's on row 22 and the y on row 23.
  console.printLine(x80 + "y");
  rows.clear();
  for (int row = 1; row <= 21; ++row) rows[row] = "L" + std::to_string(row + 3);
  rows[22] = x80;
  rows[23] = "y";
  EXPECT_EQ(rows, shown(console));
  EXPECT_EQ((Cursor{24, 1}), cursorOf(console));
  // row gives all 80 columns with their blanks, so an empty row is compared with 80 blanks, not
  // with an empty string.
  EXPECT_EQ(blanks(80), console.row(25)) << "the bottom row never moves";
  EXPECT_EQ(blanks(80), console.row(24));

  // A text of many rows at the bottom keeps scrolling.
  console.printLine(std::string(80 * 30, 'z'));
  rows.clear();
  // The 2400 characters make 30 rows, more than the 24 text rows, so nothing of the earlier lines
  // is left, and the last line end blanks row 24.
  for (int row = 1; row <= 23; ++row) rows[row] = std::string(80, 'z');
  EXPECT_EQ(rows, shown(console));
}

// A tab goes to the next of columns 9, 17 and so on up to 73, and from 73 or later to the pending
// column 81. From column 75 that is six blanks, not eight. The blanks are written, not skipped:
// after a move home, a tab wipes A to H and leaves IJ.
TEST(ConsoleTest, TabStops) {
  const std::string a(80, 'a');
  const struct {
    const char* what;
    std::string text;  // printed without a line end
    std::map<int, std::string> rows;
    // Blanks at the end of a row don't appear in the map, so where a tab comes last only the
    // cursor shows how far it went.
    Cursor cursor;
  } cases[] = {
      {"column 1 to 9", "\tX", {{1, blanks(8) + "X"}}, {1, 10}},
      {"column 9 to 17", "12345678\tX", {{1, "12345678" + blanks(8) + "X"}}, {1, 18}},
      {"column 8 to 9: one blank", "1234567\tX", {{1, "1234567 X"}}, {1, 10}},
      {"column 65 to 73", a.substr(0, 64) + "\tX", {{1, a.substr(0, 64) + blanks(8) + "X"}}, {1, 74}},
      {"column 73 to the pending column", a.substr(0, 72) + "\t", {{1, a.substr(0, 72)}}, {1, 81}},
      {"column 75 to the pending column", a.substr(0, 74) + "\t", {{1, a.substr(0, 74)}}, {1, 81}},
      {"after column 75 the next character starts the next row",
       a.substr(0, 74) + "\tY",
       {{1, a.substr(0, 74)}, {2, "Y"}},
       {2, 2}},
      {"column 80 to the pending column", a.substr(0, 79) + "\tY", {{1, a.substr(0, 79)}, {2, "Y"}}, {2, 2}},
      {"in the pending column: a new row, then column 9", a + "\tZ", {{1, a}, {2, blanks(8) + "Z"}}, {2, 10}},
      {"two tabs", "\t\tX", {{1, blanks(16) + "X"}}, {1, 18}},
      {"tab blanks overwrite text", "ABCDEFGHIJ\v\t", {{1, blanks(8) + "IJ"}}, {1, 9}},
  };
  for (const auto& c : cases) {
    Console console;
    console.print(c.text);
    EXPECT_EQ(c.rows, shown(console)) << c.what;
    EXPECT_EQ(c.cursor, cursorOf(console)) << c.what;
  }

  // The 74 characters and the tab fill row 24 without scrolling. The Y then scrolls, which puts
  // the a's on row 23 and the Y on row 24.
  Console console;
  console.placeCursor(24, 1);
  console.print(a.substr(0, 74) + "\tY");
  EXPECT_EQ("Y", console.rowText(24)) << "a tab filling row 24 scrolls at the next character";
  EXPECT_EQ(a.substr(0, 74), console.rowText(23));
}

TEST(ConsoleTest, FormFeedInsideALine) {
  Console console;
  // Thirty lines fill the text rows first, so that the one-row map below proves that the form feed
  // clears old rows as well as the "abc" before it. "def" on row 1 shows that it also takes the
  // cursor home.
  for (int line = 0; line < 30; ++line) console.printLine("before " + std::to_string(line));
  console.printLine("abc\fdef");
  EXPECT_EQ((std::map<int, std::string>{{1, "def"}}), shown(console));
  EXPECT_EQ((Cursor{2, 1}), cursorOf(console));
  console.printLine("next");
  EXPECT_EQ((std::map<int, std::string>{{1, "def"}, {2, "next"}}), shown(console));
}

// Puts the cursor at a row and a column; column 81 is the pending column,
// reached by writing 80 characters on that row.
void placeAt(Console& console, Cursor at) {
  if (at.column == Console::kPendingColumn) {
    console.placeCursor(at.row, 1);
    // This is safe on row 24 too: the eightieth character does not scroll, because the move to
    // another row waits for the next one.
    console.print(std::string(80, '.'));
  } else {
    console.placeCursor(at.row, at.column);
  }
}

// Codes 28 and 29 step right and left and pass from one row to the next: 28 goes from (5,80) to
// (6,1), and 29 from (5,1) to (4,80). Codes 30 and 31 keep the column, even the pending one. At
// the corners and edges of the text rows the cursor stays where it is.
TEST(ConsoleTest, CursorControlCodes) {
  constexpr int kPending = Console::kPendingColumn;
  const struct {
    char code;
    Cursor from;
    Cursor to;
  } cases[] = {
      {7, {5, 10}, {5, 10}},       {7, {1, kPending}, {1, kPending}},
      {11, {5, 10}, {1, 1}},       {11, {24, kPending}, {1, 1}},
      {11, {1, 1}, {1, 1}},        {28, {5, 1}, {5, 2}},
      {28, {5, 79}, {5, 80}},      {28, {5, 80}, {6, 1}},
      {28, {5, kPending}, {6, 1}}, {28, {24, 79}, {24, 80}},
      {28, {24, 80}, {24, 80}},    {28, {24, kPending}, {24, kPending}},
      {29, {5, 10}, {5, 9}},       {29, {5, 1}, {4, 80}},
      {29, {1, 1}, {1, 1}},        {29, {1, 2}, {1, 1}},
      {29, {24, 1}, {23, 80}},     {29, {5, kPending}, {5, 80}},
      {30, {5, 10}, {4, 10}},      {30, {1, 10}, {1, 10}},
      {30, {24, 80}, {23, 80}},    {30, {2, kPending}, {1, kPending}},
      {31, {5, 10}, {6, 10}},      {31, {24, 10}, {24, 10}},
      {31, {23, 1}, {24, 1}},      {31, {1, kPending}, {2, kPending}},
  };
  for (const auto& c : cases) {
    Console console;
    // Each row gets a text of its own, so a scroll of even one row would change the map.
    for (int row = 1; row <= 24; ++row) {
      console.placeCursor(row, 1);
      console.print("row" + std::to_string(row));
    }
    placeAt(console, c.from);
    // Taken after placeAt, because reaching the pending column writes 80 dots over the row's text.
    const std::map<int, std::string> before = shown(console);
    const std::uint64_t bells = console.bells();
    console.print(std::string(1, c.code));
    // Converting the code to int prints its number; as a char it would put the control character
    // itself into the message.
    EXPECT_EQ(c.to, cursorOf(console)) << "code " << int{c.code} << " from " << c.from;
    EXPECT_EQ(before, shown(console)) << "code " << int{c.code} << " from " << c.from
                                      << ": nothing is written and nothing scrolls";
    EXPECT_EQ(bells + (c.code == 7 ? 1 : 0), console.bells()) << "code " << int{c.code};
  }
}

TEST(ConsoleTest, ControlCodesInText) {
  const struct {
    const char* what;
    // Some literals are split because a hex escape takes in every hex digit after it: "\x1cc"
    // would be read as one escape, not as code 28 and a c. In that case the a replaces X, 28 steps
    // over Y and the c replaces Z, giving aYc.
    std::string text;
    std::map<int, std::string> rows;
  } cases[] = {
      {"the bell is not shown", "a\ab\a", {{1, "ab"}}},
      {"28 moves over text without blanking it",
       "XYZ\va\x1c"
       "c",
       {{1, "aYc"}}},
      {"29 steps back to overwrite", "abc\x1d\x1dX", {{1, "aXc"}}},
      {"30 and 31",
       "a\x1f"
       "b\x1e"
       "c",
       {{1, "a c"}, {2, " b"}}},
      {"11 goes home", "first\rsecond\vZ", {{1, "Zirst"}, {2, "second"}}},
      {"28 from column 80 continues on the next row",
       std::string(79, 'a') + "\x1c"
                              "b",
       {{1, std::string(79, 'a')}, {2, "b"}}},
  };
  for (const auto& c : cases) {
    Console console;
    console.print(c.text);
    EXPECT_EQ(c.rows, shown(console)) << c.what;
  }
  Console console;
  console.print("\a\a\a");
  EXPECT_EQ(3u, console.bells());
}

TEST(ConsoleTest, FortyRowTerminal) {
  Console console(40);
  EXPECT_EQ(39, console.textRows());
  for (int line = 1; line <= 39; ++line) console.printLine("L" + std::to_string(line));
  std::map<int, std::string> rows;
  for (int row = 1; row <= 38; ++row) rows[row] = "L" + std::to_string(row + 1);
  EXPECT_EQ(rows, shown(console)) << "scrolling starts at row 39";
  EXPECT_EQ((Cursor{39, 1}), cursorOf(console));
  EXPECT_EQ(blanks(80), console.row(40));

  console.print("\x1f");
  EXPECT_EQ((Cursor{39, 1}), cursorOf(console)) << "31 stops at row 39";
  console.placeCursor(39, 80);
  console.print("\x1c");
  EXPECT_EQ((Cursor{39, 80}), cursorOf(console)) << "28 stops at the end of row 39";
  // From row 38 the same code does go on to the next row, so what stops it above is the last text
  // row and not column 80.
  console.placeCursor(38, 80);
  console.print("\x1c");
  EXPECT_EQ((Cursor{39, 1}), cursorOf(console));
  console.print("\f");
  EXPECT_TRUE(shown(console).empty());
}

// Keeps what the Console shows at the title box's pause.
class PauseWatchingTerminal : public FakeTerminal {
 public:
  using FakeTerminal::FakeTerminal;
  void sleepMilliseconds(int milliseconds) override {
    FakeTerminal::sleepMilliseconds(milliseconds);
    if (display != nullptr) atPause.push_back(shown(display->console()));
  }
  // Set only after the Display is built, since the Display takes this terminal in its constructor.
  // Until then it is null and a pause keeps nothing.
  const Display* display = nullptr;
  std::vector<std::map<int, std::string>> atPause;
};

const std::string kBannerText = "Orvek's Conversion Program (1:105/42)";
const std::string kRuleText(38, '-');

// The screens as the Console model holds them, in either mode.
void checkFixedScreens(Display::Mode mode) {
  {
    const char* what = mode == Display::Mode::kScreen ? "screen" : "transcript";
    PauseWatchingTerminal terminal(mode == Display::Mode::kScreen);
    // The terminal is declared first so that it outlives the Display that uses it. The model is
    // asked for in both modes, because the checks below read the Console in transcript mode too.
    Display display(terminal, mode, 25, /*keepModel=*/true);
    terminal.display = &display;
    const Console& console = display.console();

    BannerScreen(display);
    const std::map<int, std::string> banner = {{2, blanks(16) + kBannerText}, {3, blanks(16) + kRuleText}};
    EXPECT_EQ(banner, shown(console)) << what;
    EXPECT_EQ((Cursor{4, 1}), cursorOf(console)) << what;

    // Forty lines overfill the text rows, so the single row expected after the notice shows that
    // the notice clears the screen.
    for (int line = 0; line < 40; ++line) EchoLine(display, "echoed line " + std::to_string(line));
    EndOfFileNotice(display);
    EXPECT_EQ((std::map<int, std::string>{{1, "End of file reached"}}), shown(console)) << what;
    EXPECT_EQ((Cursor{2, 1}), cursorOf(console)) << what;

    TitleBox(display);
    const std::string top = "\xc9" + std::string(19, '\xcd') + "\xbb";
    const std::string bottom = "\xc8" + std::string(19, '\xcd') + "\xbc";
    // The title box does not clear: the notice stays on row 1. Its border and 19 inner columns
    // span columns 18 to 38, and the cursor ends on the bottom border's own row.
    const std::map<int, std::string> box = {
        {1, "End of file reached"},
        {3, blanks(17) + top},
        {4, blanks(17) + "\xba   K A V E L O R   \xba"},
        {5, blanks(17) + "\xba  ***************  \xba"},
        {6, blanks(17) + "\xba  By Orvek Tallow  \xba"},
        {7, blanks(17) + bottom},
    };
    EXPECT_EQ(box, shown(console)) << what;
    EXPECT_EQ((Cursor{7, 1}), cursorOf(console)) << what;
    // substr counts from 0, so 19 is column 20, and the 17 characters reach column 36.
    EXPECT_EQ(std::string_view("  K A V E L O R  "), console.row(4).substr(19, 17)) << "titles at column 20";
    if (mode == Display::Mode::kScreen) {
      // ASSERT leaves the function here if there was no pause, before atPause[0] is read.
      ASSERT_EQ(1u, terminal.atPause.size()) << "one pause";
      EXPECT_EQ(box, terminal.atPause[0]) << "the box is finished before the pause";
    }

    // Drawn over the notice and the box, the banner must give the same map as the first time, so
    // it has to clear them.
    BannerScreen(display);
    EXPECT_EQ(banner, shown(console)) << what;
    EXPECT_EQ((Cursor{4, 1}), cursorOf(console)) << what;
  }
}

TEST(ConsoleTest, FixedScreens) { checkFixedScreens(Display::Mode::kScreen); }

TEST(ConsoleTest, FixedScreensKeptInTranscriptMode) { checkFixedScreens(Display::Mode::kTranscript); }

}  // namespace
}  // namespace kavelor
