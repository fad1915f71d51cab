// The transcript's rendering of whole common lines by blocks, in every
// version of the kernels, against the same lines rendered one by one as
// printLine renders them: texts of every length from 0 to 200 at every
// alignment, of lines ended by CR or CR LF, with plain bytes, glyph bytes
// of every length, tabs, the codes shown as nothing and LFs as text.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "../base/scan_test_support.h"
#include "console/transcript_glyphs.h"

namespace kavelor {
namespace {

using namespace scan_test;

class TranscriptLinesTest : public KernelVersionTest {};

INSTANTIATE_TEST_SUITE_P(EveryVersion, TranscriptLinesTest, kEveryVersion, versionName);

// Common lines of `size` bytes or a little more: no NUL, 1Ah or CR after an
// LF, each ended by CR or CR LF.
std::string commonLines(std::mt19937& random, std::size_t size) {
  static const char kBytes[] = {'a', 'z', ' ', '~', '\t', '\n', '\x07', '\x1f', '\x7f', '\x80', '\xb3', '\xff'};
  std::string text;
  while (text.size() < size) {
    const std::size_t length = random() % 4 == 0 ? random() % 90 : random() % 8;
    for (std::size_t at = 0; at < length; ++at)
      text += random() % 3 == 0 ? kBytes[random() % sizeof kBytes] : static_cast<char>('a' + random() % 26);
    // A CR after an LF is text: an LF never ends a line's bytes here.
    if (!text.empty() && text.back() == '\n') text.back() = 'n';
    text += random() % 2 == 0 ? "\r\n" : "\r";
  }
  return text;
}

// Line by line, as printLine shows each.
std::string byLines(const std::string& text) {
  std::string shown;
  auto out = std::make_unique<char[]>(transcriptRoom(text.size()) + 64);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\r', start);
    shown.append(out.get(), renderTranscript(text.data() + start, end - start, out.get()));
    shown += '\n';
    start = end + 1 + (end + 1 < text.size() && text[end + 1] == '\n' ? 1 : 0);
  }
  return shown;
}

TEST_P(TranscriptLinesTest, BlocksShowWhatLinesShow) {
  std::mt19937 random(kSeed + 20);
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    for (std::size_t size = 0; size <= 200; ++size) {
      const std::string text = commonLines(random, size);
      // The text at the alignment, with the 64 bytes after it readable.
      auto storage = std::make_unique<char[]>(alignment + text.size() + 64);
      char* at = storage.get() + alignment;
      text.copy(at, text.size());
      std::memset(at + text.size(), '\r', 64);
      auto out = std::make_unique<char[]>(linesRoom(text.size()));
      const std::string once(out.get(), renderLines(at, text.size(), false, out.get()));
      ASSERT_EQ(byLines(text), once) << "alignment " << alignment << ": " << shown(at, text.size());
      // In two pieces, the second told whether a CR came before it.
      const std::size_t cut = text.size() / 2;
      std::string twice(out.get(), renderLines(at, cut, false, out.get()));
      twice.append(out.get(), renderLines(at + cut, text.size() - cut, cut > 0 && at[cut - 1] == '\r', out.get()));
      ASSERT_EQ(byLines(text), twice) << "cut at " << cut << ": " << shown(at, text.size());
    }
  }
}

}  // namespace
}  // namespace kavelor
