#include "console/transcript_glyphs.h"

#include <bit>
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
    if (!shown.empty()) std::memcpy(glyph.bytes, shown.data(), shown.size());
    glyph.length = static_cast<std::uint32_t>(shown.size());
  }
  return table;
}();

#if defined(KAVELOR_SSE2)

namespace {

__attribute__((target("avx2"), flatten)) std::size_t renderLinesAvx2(const char* text, std::size_t size,
                                                                     bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx2, copyLinePieces);
}

__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t renderLinesAvx512(const char* text, std::size_t size,
                                                                                   bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx512, copyLinePieces);
}

// A block of plain bytes, CRs and LFs: its CRs as line feeds, its dropped
// LFs left out by one compress.
__attribute__((target("avx512f,avx512bw,avx512vbmi2"))) inline char* compressLinePieces(
    const char* block, std::size_t count, std::uint64_t returns, std::uint64_t dropped, char* out) {
  const __m512i bytes = _mm512_mask_mov_epi8(_mm512_loadu_si512(block), returns, _mm512_set1_epi8('\n'));
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~dropped, bytes));
  return out + (count - static_cast<std::size_t>(std::popcount(dropped)));
}

__attribute__((target("avx512f,avx512bw,avx512vbmi2"), flatten)) std::size_t renderLinesCompress(const char* text,
                                                                                                 std::size_t size,
                                                                                                 bool afterReturn,
                                                                                                 char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx512, compressLinePieces);
}

const bool gHasCompress = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi2") != 0;
}();

}  // namespace

#endif

std::size_t renderLines(const char* text, std::size_t size, bool afterReturn, char* out) {
#if defined(KAVELOR_SSE2)
  switch (activeKernels()) {
    case KernelVersion::kAvx512:
      return gHasCompress ? renderLinesCompress(text, size, afterReturn, out)
                          : renderLinesAvx512(text, size, afterReturn, out);
    case KernelVersion::kAvx2: return renderLinesAvx2(text, size, afterReturn, out);
    case KernelVersion::kPlain: return renderLinesPlain(text, size, afterReturn, out);
    default: return renderLinesWith(text, size, afterReturn, out, lineBlockSse2, copyLinePieces);
  }
#else
  return renderLinesPlain(text, size, afterReturn, out);
#endif
}

}  // namespace kavelor
