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

#include "base/formats.h"
#include "extractors/scan_tally.h"

namespace kavelor {

// The bit of each format's opening look is the format's own, numbered as
// ExportKind; the rest follow.
constexpr unsigned mayOpen(ExportKind kind) { return 1u << static_cast<unsigned>(kind); }

enum LineTest : unsigned {
  kMealMasterTitled = mayOpen(ExportKind::kMealMaster),  // kShorterTitledLine or kLongerTitledLine characters
  kMayBeExportMarker =
      mayOpen(ExportKind::kFreeForm),               // begins with '*' or '-', as kShortDelimiter or kBeginMarker does
  kMayBeTrigger = mayOpen(ExportKind::kCompuChef),  // ends in '*', as kCompuChefTrigger does
  kMayBeVittlesHeader = mayOpen(ExportKind::kVittles),  // begins with '=', as kVittlesHeader does
  kEmptyLine = 1u << kExportKinds,
  kWorthNoting = 1u << (kExportKinds + 1),  // ScanTally::worthNoting
};

// By the first byte of a line: the opening looks that allow the opening
// tests of the formats that open on that byte (Format::firstBytes), and
// the length from which ScanTally looks further at it (kNotedFrom). The
// opening tests and the trigger test look at the length themselves, first.
struct FirstByteTests {
  std::uint8_t opening = 0;
  std::uint8_t notedFrom = 0;
};

inline constexpr std::array<FirstByteTests, 256> kFirstByteTests = [] {
  static_assert(kExportKinds <= 8, "the first-byte table holds one byte of opening bits");
  std::array<FirstByteTests, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) table[byte].notedFrom = kNotedFrom[byte];
  for (const Format& format : kFormats)
    for (const char byte : format.firstBytes)
      table[static_cast<unsigned char>(byte)].opening |= static_cast<std::uint8_t>(mayOpen(format.kind));
  return table;
}();

// The formats that open by their length, and by their last byte: each look
// below is one format's, as the table of formats gives it.
inline constexpr const Format& kOpensByLength = exportFormat(ExportKind::kMealMaster);
inline constexpr const Format& kOpensByLastByte = exportFormat(ExportKind::kCompuChef);
static_assert([] {
  for (const Format& format : kFormats) {
    const int looks = !format.firstBytes.empty() + (format.longestOpening != 0) + (format.lastByte != 0);
    if (looks != 1) return false;
    if (format.longestOpening != 0 && &format != &kOpensByLength) return false;
    if (format.lastByte != 0 && &format != &kOpensByLastByte) return false;
  }
  return true;
}());

// Whether `format` opens a recipe on `line`, for the formats whose opening
// test needs no state: its look (the bits of lineTests) and then its test.
// The scan's steps ask this, and so do the tests of the look.
[[gnu::always_inline]] inline bool opensOn(const Format& format, std::string_view line, unsigned tests) {
  return (tests & mayOpen(format.kind)) != 0 && format.opens(line);
}

// The LineTest bits of a line.
inline unsigned lineTests(std::string_view line) {
  if (line.empty()) return kEmptyLine;
  const std::size_t size = line.size();
  const FirstByteTests first = kFirstByteTests[static_cast<unsigned char>(line.front())];
  unsigned tests = first.opening;
  if (size >= first.notedFrom) tests |= kWorthNoting;
  // Below the shortest length the difference wraps round to a large number.
  if (size - kOpensByLength.shortestOpening <= kOpensByLength.longestOpening - kOpensByLength.shortestOpening)
    tests |= mayOpen(kOpensByLength.kind);
  if (line.back() == kOpensByLastByte.lastByte) tests |= mayOpen(kOpensByLastByte.kind);
  return tests;
}

// The runs of lines (line_runs) first ask of each line only whether it
// may have any bit but kEmptyLine, by one length from its first byte and
// its last byte: a line shorter than kFlaggedFrom[first byte] that does
// not end in kOpensByLastByte's last byte has none, and the run takes it
// without its look. The length is 1 for a first byte that an opening look
// allows, kOpensByLength's shortest opening for the others, or the
// report's length for that byte where it is less.
inline constexpr std::array<std::uint8_t, 256> kFlaggedFrom = [] {
  static_assert(kOpensByLength.shortestOpening < 256);
  std::array<std::uint8_t, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    const FirstByteTests tests = kFirstByteTests[byte];
    const auto opening = static_cast<std::uint8_t>(kOpensByLength.shortestOpening);
    table[byte] = tests.opening != 0 ? 1 : tests.notedFrom < opening ? tests.notedFrom : opening;
  }
  return table;
}();

// Whether lineTests may set a bit but kEmptyLine on `line`.
[[gnu::always_inline]] inline bool mayHaveTests(std::string_view line) {
  const std::size_t size = line.size();
  if (size == 0) return false;
  return size >= kFlaggedFrom[static_cast<unsigned char>(line[0])] || line[size - 1] == kOpensByLastByte.lastByte;
}

}  // namespace kavelor
