// Which of the scan's tests can pass on a line, decided once for each line
// from its length, its first byte and its last byte. A clear bit means the
// test cannot pass, and the scan skips it; a set bit means only that the
// test itself must look (a line of 30 characters that begins with '-' may
// or may not begin "-Begin Recipe Export-"). Most lines of a log, chat
// that opens nothing, have no bit set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/record_markers.h"
#include "extractors/meal_master_extractor.h"
#include "extractors/scan_tally.h"
#include "io/text.h"

namespace kavelor {

enum LineTest : unsigned {
  kMayBeVittlesHeader = 1u << 0,  // begins with '=', as kVittlesHeader does
  kMayBeExportMarker = 1u << 1,   // begins with '*' or '-', as kShortDelimiter or kBeginMarker does
  kEmptyLine = 1u << 2,
  kMealMasterTitled = 1u << 3,  // kShorterTitledLine or kLongerTitledLine characters
  kWorthNoting = 1u << 4,       // ScanTally::worthNoting
  kMayBeTrigger = 1u << 5,      // ends in '*', as kCompuChefTrigger does
};

// By the first byte of a line: the opening test that can pass on it
// (kMayBeVittlesHeader, kMayBeExportMarker or none), and the length from
// which ScanTally looks further at it (kNotedFrom). The opening tests and
// the trigger test look at the length themselves, first.
struct FirstByteTests {
  std::uint8_t opening = 0;
  std::uint8_t notedFrom = 0;
};

inline constexpr std::array<FirstByteTests, 256> kFirstByteTests = [] {
  static_assert(kVittlesHeader[0] == '=' && kShortDelimiter[0] == '*' && kBeginMarker[0] == '-');
  std::array<FirstByteTests, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte].notedFrom = kNotedFrom[byte];
  table['='].opening = kMayBeVittlesHeader;
  table['*'].opening = kMayBeExportMarker;
  table['-'].opening = kMayBeExportMarker;
  return table;
}();

// The scan's opening tests themselves, each run only where its bit of
// lineTests is set: the Vittles header, the export form's markers, and a
// line that may trigger a Compu-Chef conversion.
inline bool isVittlesHeader(std::string_view line) { return startsWith(line, kVittlesHeader); }
inline bool isExportMarker(std::string_view line) { return line == kShortDelimiter || startsWith(line, kBeginMarker); }
inline bool isCompuChefTrigger(std::string_view line) { return endsWith(line, kCompuChefTrigger); }

// The LineTest bits of a line.
inline unsigned lineTests(std::string_view line) {
  static_assert(kLongerTitledLine == kShorterTitledLine + 1 && kCompuChefTrigger.back() == '*');
  if (line.empty()) return kEmptyLine;
  const std::size_t size = line.size();
  const FirstByteTests first = kFirstByteTests[static_cast<unsigned char>(line.front())];
  unsigned tests = first.opening;
  if (size >= first.notedFrom) tests |= kWorthNoting;
  // Below kShorterTitledLine the difference wraps round to a large number.
  if (size - kShorterTitledLine <= 1) tests |= kMealMasterTitled;
  if (line.back() == '*') tests |= kMayBeTrigger;
  return tests;
}

}  // namespace kavelor
