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

#include "../io/test_support.h"
#include "base/record_markers.h"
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
  const std::string_view patterns[] = {kVittlesHeader,  kShortDelimiter, kBeginMarker,
                                       kDatabaseHeader, closingRule,     "chat text"};
  const char fills[] = {'x', '*', ' '};
  std::array<bool, 256> opensVittles{}, opensMarker{};
  for (unsigned first = 0; first < 256; ++first) {
    for (std::size_t length = 0; length <= 130; ++length) {
      for (std::string_view pattern : patterns) {
        for (char fill : fills) {
          const std::string line = lineOf(static_cast<unsigned char>(first), length, pattern, fill);
          const unsigned tests = lineTests(line);
          // The scan's own opening tests.
          const bool vittles = isVittlesHeader(line);
          const bool marker = isExportMarker(line);
          SCOPED_TRACE(visible(line));
          // A clear bit: the test cannot pass.
          EXPECT_FALSE(vittles && (tests & kMayBeVittlesHeader) == 0);
          EXPECT_FALSE(marker && (tests & kMayBeExportMarker) == 0);
          EXPECT_FALSE(isCompuChefTrigger(line) && (tests & kMayBeTrigger) == 0);
          EXPECT_EQ(line.empty(), (tests & kEmptyLine) != 0);
          EXPECT_EQ(ScanTally::worthNoting(line), (tests & kWorthNoting) != 0);
          EXPECT_EQ(length == kDatabaseHeader.size() || length == closingRule.size(), (tests & kMealMasterTitled) != 0);
          opensVittles[first] = opensVittles[first] || vittles;
          opensMarker[first] = opensMarker[first] || marker;
        }
      }
    }
  }
  // The opening bits stand for exactly the first bytes whose lines can open.
  for (unsigned first = 0; first < 256; ++first) {
    const unsigned tests = lineTests(lineOf(static_cast<unsigned char>(first), 40, "", 'x'));
    EXPECT_EQ(opensVittles[first], (tests & kMayBeVittlesHeader) != 0) << first;
    EXPECT_EQ(opensMarker[first], (tests & kMayBeExportMarker) != 0) << first;
  }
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
