/*
 * Fills the table that renderTranscript indexes by byte value for each byte that is not plain.
 */
#include "console/transcript_glyphs.h"

#include <string_view>

#include "console/cp437.h"

namespace kavelor {

const std::array<TranscriptGlyph, 256> kTranscriptGlyphs = [] {
  std::array<TranscriptGlyph, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view shown = kCp437Utf8[byte];
    if (byte == 9) shown = "\t";
    if (byte == 10 || byte == 13) shown = "\n";
    if (byte == 7 || byte == 11 || byte == 12 || (byte >= 28 && byte <= 31)) shown = {};
    TranscriptGlyph& glyph = table[static_cast<std::size_t>(byte)];
    // An empty view has no data to copy from; its length of 0 lets the next glyph overwrite this
    // one's four bytes.
    if (!shown.empty()) std::memcpy(glyph.bytes, shown.data(), shown.size());
    glyph.length = static_cast<std::uint32_t>(shown.size());
  }
  return table;
}();

}  // namespace kavelor
