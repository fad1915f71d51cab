/*
 * Checks the bytes that a Display in transcript mode sends to its terminal. EchoLine and the fixed
 * screens write into the Display, a FakeTerminal collects what comes out, and the result is
 * compared with text built here from glyph tables and a small UTF-8 encoder. The Display holds
 * text back to send it in large blocks, so finish has to be called before the output is read.
 */
#include "console/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "console/screens.h"
#include "fake_terminal.h"

namespace kavelor {
namespace {

using testing::FakeTerminal;

// Makes one to three bytes, so the code point must be below 10000h, as those in the tables are.
// For 2554h the parts are 2, 15h and 14h, which give E2h 95h 94h.
std::string utf8(char32_t codePoint) {
  std::string out;
  if (codePoint < 0x80) {
    out += static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    out += static_cast<char>(0xc0 | (codePoint >> 6));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  } else {
    out += static_cast<char>(0xe0 | (codePoint >> 12));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (codePoint & 0x3f));
  }
  return out;
}

// The code page 437 glyphs, as Unicode code points, of 01h to 1Fh, 7Fh and
// 80h to FFh.
constexpr char32_t kLowGlyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00h
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08h
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10h
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18h
};
constexpr char32_t kDeleteGlyph = 0x2302;
// Indexed by the byte less 80h: C9h is entry 49h, which is 2554h.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// What the transcript shows for one byte, from the tables above.
std::string shownAs(unsigned char byte) {
  if (byte >= 0x20 && byte < 0x7f) return std::string(1, static_cast<char>(byte));
  if (byte == 0x09) return "\t";
  if (byte == 0x0a || byte == 0x0d) return "\n";
  // Has to come before the table lookup, as kLowGlyphs has glyphs for these codes too, although
  // the transcript shows nothing for them.
  if (byte == 0x07 || byte == 0x0b || byte == 0x0c || (byte >= 0x1c && byte <= 0x1f)) return "";
  // 7Fh is in neither table; in the last line it would give the index -1.
  if (byte == 0x7f) return utf8(kDeleteGlyph);
  return utf8(byte < 0x20 ? kLowGlyphs[byte] : kHighGlyphs[byte - 0x80]);
}

// The transcript of the texts, each printed as a line.
std::string transcriptOf(const std::vector<std::string>& texts) {
  FakeTerminal terminal;
  Display display(terminal, Display::Mode::kTranscript, 25);
  for (const std::string& text : texts) EchoLine(display, text);
  // Sends what the Display still holds; without it the end of the transcript could be missing.
  display.finish();
  return terminal.output;
}

// The vector is spelled out so that the call goes to the overload above and not back to this one.
std::string transcriptOf(const std::string& text) { return transcriptOf(std::vector<std::string>{text}); }

// One display for many texts: the transcript of each one alone.
class Transcriber {
 public:
  std::string operator()(const std::string& text) {
    // The terminal keeps adding to its output, so the text before must be dropped first. One
    // Display can serve many texts because it goes on working after finish.
    terminal_.output.clear();
    EchoLine(display_, text);
    display_.finish();
    return terminal_.output;
  }

 private:
  // Must stay above display_: members are built in the order of their declaration, and display_
  // takes this terminal when it is built.
  FakeTerminal terminal_;
  Display display_{terminal_, Display::Mode::kTranscript, 25};
};

std::string hex(int byte) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", byte);
  return text;
}

TEST(DisplayTest, TranscriptOfEveryByte) {
  // Each class of bytes and what one byte of it shows as.
  struct ByteClass {
    const char* what;
    std::vector<int> bytes;
    // A plain function pointer is enough, because the lambdas capture nothing and the glyph tables
    // are at namespace scope.
    std::string (*shows)(int byte);
  };
  auto range = [](int first, int last) {
    std::vector<int> bytes;
    for (int byte = first; byte <= last; ++byte) bytes.push_back(byte);
    return bytes;
  };
  auto join = [](std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const ByteClass classes[] = {
      {"20h to 7Eh as themselves", range(0x20, 0x7e), [](int byte) { return std::string(1, char(byte)); }},
      {"00h as a blank", {0x00}, [](int) { return std::string(" "); }},
      {"01h to 06h, 08h, 0Eh to 1Bh as glyphs", join(join(range(0x01, 0x06), {0x08}), range(0x0e, 0x1b)),
       [](int byte) { return utf8(kLowGlyphs[byte]); }},
      {"7Fh as a glyph", {0x7f}, [](int) { return utf8(kDeleteGlyph); }},
      {"80h to FFh as glyphs", range(0x80, 0xff), [](int byte) { return utf8(kHighGlyphs[byte - 0x80]); }},
      {"09h as a tab", {0x09}, [](int) { return std::string("\t"); }},
      {"0Ah and 0Dh as a line feed", {0x0a, 0x0d}, [](int) { return std::string("\n"); }},
      {"07h, 0Bh, 0Ch, 1Ch to 1Fh as nothing", join({0x07, 0x0b, 0x0c}, range(0x1c, 0x1f)),
       [](int) { return std::string(); }},
  };

  // Hides the functions of the same name. The loops below transcribe 18 texts for each of 256
  // bytes, 4608 in all, and this object does so with a single Display.
  Transcriber transcriptOf;
  std::vector<int> seen(256, 0);
  for (const ByteClass& byteClass : classes) {
    for (int byte : byteClass.bytes) {
      ++seen[static_cast<std::size_t>(byte)];
      const std::string shows = byteClass.shows(byte);
      EXPECT_EQ(shows + "\n", transcriptOf(std::string(1, char(byte)))) << byteClass.what << ": " << hex(byte);
      // At every place of an eight-byte word among plain text.
      for (std::size_t at = 0; at < 17; ++at) {
        // Seventeen letters let the byte stand at places 0 to 16, which covers two whole words and
        // the start of a third.
        std::string text = "abcdefghijklmnopq";
        std::string expected = text;
        text.insert(at, 1, char(byte));
        // The expected text may grow by a different amount than the input: by nothing for 07h, by
        // three bytes for C9h.
        expected.insert(at, shows);
        EXPECT_EQ(expected + "\n", transcriptOf(text)) << byteClass.what << ": " << hex(byte) << " at " << at;
      }
    }
  }
  // Each byte must belong to exactly one class. A 0 here means that the classes leave a byte out,
  // a 2 that they overlap.
  for (int byte = 0; byte < 256; ++byte) EXPECT_EQ(1, seen[static_cast<std::size_t>(byte)]) << hex(byte);
}

TEST(DisplayTest, TranscriptLines) {
  EXPECT_EQ("\n", transcriptOf(""));
  EXPECT_EQ("one\n\nthree\n", transcriptOf({"one", "", "three"}));
  EXPECT_EQ(std::string(300, 'w') + "\n", transcriptOf(std::string(300, 'w'))) << "no wrapping";
  EXPECT_EQ("a\n\nb\n", transcriptOf("a\r\nb")) << "CR LF inside a line is two line feeds";
}

TEST(DisplayTest, LongLineOfBoxCharacters) {
  const std::string line(32766, '\xc9');
  std::string expected;
  // These three bytes are the UTF-8 form of 2554h, the glyph of C9h. The line grows from 32766
  // bytes to 98298, and its line feed makes 98299.
  for (int i = 0; i < 32766; ++i) expected += "\xe2\x95\x94";
  expected += "\n";
  const std::string got = transcriptOf(line);
  EXPECT_EQ(expected.size(), got.size());
  // Compared as a bool, so that a failure doesn't print both long strings; the sizes above give a
  // first hint.
  EXPECT_TRUE(expected == got);

  // Enough of them that the transcript goes out in several blocks.
  std::string many;
  for (int i = 0; i < 12; ++i) many += expected;
  const std::string gotMany = transcriptOf(std::vector<std::string>(12, line));
  EXPECT_EQ(many.size(), gotMany.size());
  EXPECT_TRUE(many == gotMany);
}

TEST(DisplayTest, TranscriptGoesOutInLargeBlocks) {
  FakeTerminal terminal;
  Display display(terminal, Display::Mode::kTranscript, 25);
  constexpr int kLines = 200000;
  for (int line = 0; line < kLines; ++line) EchoLine(display, "ab");
  display.finish();
  // Two letters and a line feed make 3 bytes a line, 600000 in all. With 32 KiB or more in each
  // write but the last, that takes at most 19 writes, within the limit of 20 below.
  EXPECT_EQ(std::size_t{3} * kLines, terminal.output.size());
  ASSERT_FALSE(terminal.writes.empty());
  EXPECT_LE(terminal.writes.size(), 20u) << "not one write per line";
  // The last write is left out, since finish sends whatever remains, however little.
  for (std::size_t i = 0; i + 1 < terminal.writes.size(); ++i)
    EXPECT_GE(terminal.writes[i], 32u * 1024) << "write " << i;
}

// Lines of every length up to past 4 KiB, most of them plain text, some
// with a byte that is not, filling the transcript's buffer several times.
TEST(DisplayTest, ManyLinesOfMixedLengthsAndBytes) {
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same lines on
    // every run. The low eight bits are dropped because in a generator of this kind they repeat
    // after short periods.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<std::string> lines;
  std::string expected;
  std::size_t total = 0;
  while (total < 3 * 1024 * 1024) {
    std::size_t length = next() % 5000;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>(0x20 + next() % 95);
    // The check for a length above 0 keeps an empty line from a remainder by zero. The new byte
    // may be any value, so it can also turn out to be plain text.
    if (next() % 3 == 0 && length > 0) line[next() % length] = static_cast<char>(next() % 256);
    for (char byte : line) expected += shownAs(static_cast<unsigned char>(byte));
    expected += "\n";
    total += length;
    lines.push_back(std::move(line));
  }
  const std::string got = transcriptOf(lines);
  EXPECT_EQ(expected.size(), got.size());
  // mismatch gets both ends, so it stays in bounds when the two texts differ in length.
  EXPECT_TRUE(expected == got) << "first difference at byte "
                               << std::mismatch(expected.begin(), expected.end(), got.begin(), got.end()).first -
                                      expected.begin();
}

TEST(DisplayTest, TranscriptOfTheFixedScreens) {
  FakeTerminal terminal;
  Display display(terminal, Display::Mode::kTranscript, 25);
  BannerScreen(display);
  EchoLine(display, "echo");
  EndOfFileNotice(display);
  TitleBox(display);
  BannerScreen(display);
  display.finish();
  const std::string banner = std::string(16, ' ') + "Orvek's Conversion Program (1:105/42)\n" + std::string(16, ' ') +
                             std::string(38, '-') + "\n";
  const std::string indent(17, ' ');
  // Written as code points, these match the transcript's UTF-8 only if the compiler encodes string
  // literals as UTF-8.
  std::string top = indent + "\u2554", bottom = indent + "\u255a";
  for (int i = 0; i < 19; ++i) {
    top += "\u2550";
    bottom += "\u2550";
  }
  top += "\u2557\n";
  bottom += "\u255d\n";
  // A transcript can't be cleared, so the banner appears twice and the echoed line stays. The
  // blank rows above the banner and the box differ: the first leaves no trace, the second is an
  // empty line. The box ends with a line feed here, so the second banner starts on a line of its
  // own.
  EXPECT_EQ(banner + "echo\n" + "End of file reached\n\n" + top + indent + "\u2551   K A V E L O R   \u2551\n" +
                indent + "\u2551  ***************  \u2551\n" + indent + "\u2551  By Orvek Tallow  \u2551\n" + bottom +
                banner,
            terminal.output);
  EXPECT_EQ(0, terminal.sleeps) << "the transcript does not pause";
}

}  // namespace
}  // namespace kavelor
