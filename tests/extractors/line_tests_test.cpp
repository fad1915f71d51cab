// The scan's look at each line (lineTests) against the tests it stands
// for: over every first byte and lengths around each test's own, a test
// that passes on a line always has its bit, the opening tests' bits come
// from the first bytes that can begin those lines and no other, and the
// note bit is ScanTally's own answer.
#include "extractors/line_tests.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "../io/test_support.h"
#include "base/formats.h"
#include "extractors/scan_tally.h"
#include "io/text.h"

namespace kavelor {
namespace {

using testing::kDatabaseHeader;
using testing::visible;

// A line of `length` bytes that begins with `first` and then follows
// `pattern` (its own first byte replaced), padded with `fill`.
std::string lineOf(unsigned char first, std::size_t length, std::string_view pattern, char fill) {
  std::string line(length, fill);
  for (std::size_t at = 1; at < length && at < pattern.size(); ++at) line[at] = pattern[at];
  if (length > 0) line[0] = static_cast<char>(first);
  return line;
}

TEST(LineTestsTest, EveryTestThatPassesHasItsBitOverEveryFirstByte) {
  const std::string closingRule(77, '-');
  // The lines that open each format's recipes, and some that open none.
  std::vector<std::string_view> patterns = {kDatabaseHeader, closingRule, "chat text"};
  for (const Format& format : kFormats)
    for (std::string_view line : format.opensOnLines)
      if (!line.empty()) patterns.push_back(line);
  const char fills[] = {'x', '*', ' '};
  // By format, the first bytes of the lines that its opening test passed on.
  std::array<std::array<bool, 256>, kExportKinds> opened{};
  for (unsigned first = 0; first < 256; ++first) {
    for (std::size_t length = 0; length <= 130; ++length) {
      for (std::string_view pattern : patterns) {
        for (char fill : fills) {
          const std::string line = lineOf(static_cast<unsigned char>(first), length, pattern, fill);
          const unsigned tests = lineTests(line);
          SCOPED_TRACE(visible(line));
          for (const Format& format : kFormats) {
            if (format.opens == nullptr) continue;
            // The scan's own opening test, and the scan's question.
            const bool opens = format.opens(line);
            EXPECT_EQ(opens, opensOn(format, line, tests)) << format.name;
            opened[static_cast<std::size_t>(format.kind)][first] |= opens;
          }
          EXPECT_EQ(line.empty(), (tests & kEmptyLine) != 0);
          EXPECT_EQ(ScanTally::worthNoting(line), (tests & kWorthNoting) != 0);
          // The Meal-Master extractor looks only at the lines of these two
          // lengths, its header's and its closing line's.
          EXPECT_EQ(length == kDatabaseHeader.size() || length == closingRule.size(),
                    (tests & mayOpen(ExportKind::kMealMaster)) != 0);
        }
      }
    }
  }
  // The bits of the formats that open by a first byte stand for exactly
  // the first bytes whose lines can open.
  for (const Format& format : kFormats) {
    if (format.firstBytes.empty()) continue;
    for (unsigned first = 0; first < 256; ++first) {
      const unsigned tests = lineTests(lineOf(static_cast<unsigned char>(first), 40, "", 'x'));
      EXPECT_EQ(opened[static_cast<std::size_t>(format.kind)][first], (tests & mayOpen(format.kind)) != 0)
          << format.name << " " << first;
    }
  }
}

// Each format's own opening lines pass its look, and its opening test
// where it has one.
TEST(LineTestsTest, EachFormatOpensOnItsOpeningLines) {
  for (const Format& format : kFormats) {
    ASSERT_FALSE(format.opensOnLines[0].empty()) << format.name;
    for (std::string_view line : format.opensOnLines) {
      if (line.empty()) continue;
      const unsigned tests = lineTests(line);
      EXPECT_NE(0u, tests & mayOpen(format.kind)) << format.name << ": " << line;
      if (format.opens != nullptr) {
        EXPECT_TRUE(opensOn(format, line, tests)) << format.name << ": " << line;
      }
    }
  }
}

// The runs' first question: a line that mayHaveTests spares has no bit
// but kEmptyLine, over every first and last byte and every length around
// the tests' own; and it spares the chat lines that open nothing.
TEST(LineTestsTest, LinesThatMayHaveTestsSparesHaveNoBits) {
  std::size_t spared = 0;
  for (std::size_t length = 0; length <= 130; ++length) {
    std::string line(length, 'x');
    for (unsigned first = 0; first < 256; ++first) {
      for (unsigned last = 0; last < 256; ++last) {
        if (length > 0) line.back() = static_cast<char>(last);
        if (length > 0) line.front() = static_cast<char>(first);
        if (mayHaveTests(line)) continue;
        ++spared;
        EXPECT_EQ(line.empty() ? kEmptyLine : 0u, lineTests(line)) << visible(line);
        if (length <= 1) break;  // the last byte is the first
      }
      if (length == 0) break;
    }
  }
  EXPECT_GT(spared, 0u);
  const struct {
    std::string_view line;
    bool may;
  } cases[] = {
      {"", false},
      {"Anyone tried the lentil soup?", false},
      {"  Quoted text, indented.", false},
      {"Msg  : 196 of 1816", false},
      {std::string_view("12345678901234567890123456789012345678901234567890123456789012345678901234a"), false},
      {"Ends in one star*", true},
      {"-- sig", true},
      {"=", true},
      {"MMMMM----- Recipe via Meal-Master (tm) v8.05", true},
      {kDatabaseHeader, true},
  };
  for (const auto& [line, may] : cases) EXPECT_EQ(may, mayHaveTests(line)) << line;
}

TEST(LineTestsTest, OrdinaryLinesHaveFewBitsOrNone) {
  const struct {
    std::string_view line;
    unsigned tests;
  } cases[] = {
      {"Anyone tried the lentil soup?", 0},
      {"  Quoted text, indented.", 0},
      {"x", 0},
      {"Ends in one star*", kMayBeTrigger},  // endsWith then looks at the last five
      {"-- a signature", kMayBeExportMarker | kWorthNoting},
      {"-- sig", kMayBeExportMarker | kWorthNoting},
      {"----", kMayBeExportMarker},  // shorter than a rule that ScanTally notes
  };
  for (const auto& [line, tests] : cases) EXPECT_EQ(tests, lineTests(line)) << line;
}

}  // namespace
}  // namespace kavelor
