/*
 * Builds the table of glyphs and picks the version of the line renderer that suits the processor.
 * The versions here run the loop of renderLinesWith, which cuts the text into blocks of 64 bytes;
 * they differ in the kernel that makes a block's masks and in the two writers that turn a block
 * into output. The writers store whole vectors or chunks and then advance `out` by the bytes that
 * count, so the next store overwrites the surplus, and the caller's buffer needs the slack of
 * linesRoom. The glyph planes are derived from the table and must be initialised after it.
 */
#include "console/transcript_glyphs.h"

#include <bit>
#include <string_view>

#include "base/cp437.h"

namespace kavelor {

const std::array<TranscriptGlyph, 256> kTranscriptGlyphs = [] {
  std::array<TranscriptGlyph, 256> table{};
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view shown = kCp437Utf8[byte];
    if (byte == 9) shown = "\t";
    if (byte == 10 || byte == 13) shown = "\n";
    // Length 0 makes the byte vanish: its glyph is still stored, but `out` does not advance past
    // it.
    if (byte == 7 || byte == 11 || byte == 12 || (byte >= 28 && byte <= 31)) shown = {};
    TranscriptGlyph& glyph = table[static_cast<std::size_t>(byte)];
    // An empty view may hold a null pointer, which memcpy must not get even for size 0; the
    // entry's bytes then stay zero.
    if (!shown.empty()) std::memcpy(glyph.bytes, shown.data(), shown.size());
    glyph.length = static_cast<std::uint32_t>(shown.size());
  }
  return table;
}();

#if defined(KAVELOR_SSE2)

namespace {

// `flatten` inlines the loop and its callbacks here where it can, so that they are compiled for
// this function's target.
__attribute__((target("avx2"), flatten)) std::size_t renderLinesAvx2(const char* text, std::size_t size,
                                                                     bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx2, copyLinePieces, copyGlyphs);
}

__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t renderLinesAvx512(const char* text, std::size_t size,
                                                                                   bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx512, copyLinePieces, copyGlyphs);
}

#define KAVELOR_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

// A block of plain bytes, CRs and LFs: its CRs as line feeds, its dropped
// LFs left out by one compress.
KAVELOR_VBMI2 inline char* compressLinePieces(const char* block, std::size_t count, std::uint64_t returns,
                                              std::uint64_t dropped, char* out) {
  // Reads 64 bytes whatever `count` is, hence the readable bytes that renderLines asks for after
  // the text.
  const __m512i bytes = _mm512_mask_mov_epi8(_mm512_loadu_si512(block), returns, _mm512_set1_epi8('\n'));
  // Bytes past `count` are kept by the mask and stored too, but the returned pointer leaves them
  // out. With "a", CR, LF, "b" and `dropped` 0100b, the store begins "a", LF, "b" and `out` moves
  // by 4 - 1 = 3.
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~dropped, bytes));
  return out + (count - static_cast<std::size_t>(std::popcount(dropped)));
}

// Each byte's glyph in planes: its first, second and third byte, and its
// length.
struct GlyphPlanes {
  alignas(64) unsigned char planes[4][256];
};

// Reads kTranscriptGlyphs while it is initialised, so it must stay below that table in this file.
const GlyphPlanes kGlyphPlanes = [] {
  GlyphPlanes table{};
  for (std::size_t byte = 0; byte < 256; ++byte) {
    const TranscriptGlyph& glyph = kTranscriptGlyphs[byte];
    for (std::size_t plane = 0; plane < 3; ++plane)
      table.planes[plane][byte] = static_cast<unsigned char>(glyph.bytes[plane]);
    table.planes[3][byte] = static_cast<unsigned char>(glyph.length);
  }
  return table;
}();

// The plane's entries for the 64 bytes.
KAVELOR_VBMI2 inline __m512i lookUp(const unsigned char* plane, __m512i bytes) {
  // The permute uses an index's low seven bits, and the top bit then chooses between the halves.
  // Byte C4h has low bits 44h = 68, which is entry 4 of the second register: in the high half that
  // is plane + 192 + 4 = 196, the byte itself.
  const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(plane), bytes, _mm512_load_si512(plane + 64));
  const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(plane + 128), bytes, _mm512_load_si512(plane + 192));
  return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// Sixteen bytes' glyphs: from the planes' sixteen entries of `part`, each
// byte's three in a row, of which those within its length are kept.
template <int part>
KAVELOR_VBMI2 inline char* glyphsOf16(__m512i first, __m512i second, __m512i third, __m512i lengths, char* out) {
  // The same lane number in all four selectors: part 2 gives 10101010b, so each shuffle takes lane
  // 2 twice from either operand.
  constexpr int kSame = part | part << 2 | part << 4 | part << 6;
  const __m512i firstSecond = _mm512_shuffle_i64x2(first, second, kSame);
  const __m512i thirdLength = _mm512_shuffle_i64x2(third, lengths, kSame);
  // The four planes' entries for the part, one 16-byte lane each.
  const __m512i planes = _mm512_shuffle_i64x2(firstSecond, thirdLength, 0 | 2 << 2 | 0 << 4 | 2 << 6);
  alignas(64) static constexpr auto kIndex = [] {
    struct {
      unsigned char spread[64];
      unsigned char length[64];
      unsigned char place[64];
    } index{};
    for (int at = 0; at < 64; ++at) {
      // Slots 0 to 47 are three per byte. Slot 7 is byte 2, place 1: it takes index 16 + 2 = 18
      // from the planes and its length from 48 + 2 = 50. Slots 48 to 63 get place 3, which no
      // length of at most 3 exceeds, so they are not kept.
      const int byte = at < 48 ? at / 3 : 15;
      const int place = at < 48 ? at % 3 : 3;
      index.spread[at] = static_cast<unsigned char>(16 * (place < 3 ? place : 0) + byte);
      index.length[at] = static_cast<unsigned char>(48 + byte);
      index.place[at] = static_cast<unsigned char>(place);
    }
    return index;
  }();
  const __m512i spread = _mm512_permutexvar_epi8(_mm512_load_si512(kIndex.spread), planes);
  const __m512i length = _mm512_permutexvar_epi8(_mm512_load_si512(kIndex.length), planes);
  const __mmask64 kept = _mm512_cmplt_epu8_mask(_mm512_load_si512(kIndex.place), length);
  // Stores 64 bytes though at most 48 count; the following call starts at the returned pointer and
  // overwrites the rest.
  _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(kept, spread));
  return out + std::popcount(kept);
}

// Any other block: its bytes through the glyph planes, its dropped LFs and
// the bytes past `count` of length 0.
KAVELOR_VBMI2 inline char* compressGlyphs(const char* at, std::size_t count, std::uint64_t, std::uint64_t dropped,
                                          char* out) {
  // A shift by 64 would be undefined, so a full block gets its mask apart.
  const std::uint64_t within = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  const __m512i bytes = _mm512_loadu_si512(at);
  const __m512i first = lookUp(kGlyphPlanes.planes[0], bytes);
  const __m512i second = lookUp(kGlyphPlanes.planes[1], bytes);
  const __m512i third = lookUp(kGlyphPlanes.planes[2], bytes);
  // Zeroed lengths are what removes a byte here. With `count` 20, part 1 writes only bytes 16 to
  // 19, and parts 2 and 3 leave `out` where it is. CRs need no mask, as their table entry is a
  // line feed.
  const __m512i lengths = _mm512_maskz_mov_epi8(within & ~dropped, lookUp(kGlyphPlanes.planes[3], bytes));
  out = glyphsOf16<0>(first, second, third, lengths, out);
  out = glyphsOf16<1>(first, second, third, lengths, out);
  out = glyphsOf16<2>(first, second, third, lengths, out);
  return glyphsOf16<3>(first, second, third, lengths, out);
}

KAVELOR_VBMI2 __attribute__((flatten)) std::size_t renderLinesCompress(const char* text, std::size_t size,
                                                                       bool afterReturn, char* out) {
  return renderLinesWith(text, size, afterReturn, out, lineBlockAvx512, compressLinePieces, compressGlyphs);
}

// Asks for VBMI and VBMI2 alone, as the flag is read only in the kAvx512 case.
const bool gHasCompress = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi") != 0 && __builtin_cpu_supports("avx512vbmi2") != 0;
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
    default: return renderLinesWith(text, size, afterReturn, out, lineBlockSse2, copyLinePieces, copyGlyphs);
  }
#else
  return renderLinesWith(text, size, afterReturn, out, lineBlockWords, copyLinePieces, copyGlyphs);
#endif
}

}  // namespace kavelor
