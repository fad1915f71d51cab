// The AVX2 and AVX-512 versions of the block-of-lines kernel, of its view
// of four blocks at once and of the look's count over whole blocks,
// compiled for their own targets as those of byte_scan.cpp are. The counts
// inline the block's kernel and the rest of their work (flatten), in their
// target's instructions.
#include "base/block_scan.h"

#if defined(KAVELOR_SSE2)
#include <immintrin.h>

namespace kavelor {

namespace {

// Function objects rather than functions, so that the counts inline them.
struct BlockLinesAvx2 {
  __attribute__((target("avx2"))) BlockLines operator()(const char* from, char last) const {
    return blockLinesOf(lineBlockAvx2(from, last), from, last);
  }
};

struct BlockLinesAvx512 {
  __attribute__((target("avx512f,avx512bw"))) BlockLines operator()(const char* from, char last) const {
    return blockLinesOf(lineBlockAvx512(from, last), from, last);
  }
};

}  // namespace

// As groupLinesSse2, 32 bytes at a time.
__attribute__((target("avx2,bmi2,popcnt"))) GroupLines groupLinesAvx2(const char* from, char last) {
  const __m256i returnByte = _mm256_set1_epi8('\r');
  const __m256i feedByte = _mm256_set1_epi8('\n');
  const __m256i endByte = _mm256_set1_epi8(kEndOfFileByte);
  const __m256i lastByte = _mm256_set1_epi8(last);
  __m256i uncommon = _mm256_setzero_si256();
  __m256i afterLast = _mm256_setzero_si256();
  GroupLines group{0, 0, 0, true, true};
  for (std::uint32_t part = 0; part < 4; ++part) {
    __m256i isReturn[2];
    for (int half = 0; half < 2; ++half) {
      const char* at = from + 64 * part + 32 * half;
      const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
      const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
      const __m256i twoBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
      isReturn[half] = _mm256_cmpeq_epi8(bytes, returnByte);
      const __m256i textFeedBefore =
          _mm256_andnot_si256(_mm256_cmpeq_epi8(twoBefore, returnByte), _mm256_cmpeq_epi8(before, feedByte));
      const __m256i stops =
          _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()), _mm256_cmpeq_epi8(bytes, endByte));
      uncommon = _mm256_or_si256(uncommon, _mm256_or_si256(stops, _mm256_and_si256(isReturn[half], textFeedBefore)));
      afterLast = _mm256_or_si256(afterLast, _mm256_and_si256(isReturn[half], _mm256_cmpeq_epi8(before, lastByte)));
    }
    const std::uint64_t returns = bitsAvx2(isReturn[0], isReturn[1]);
    group.lines += static_cast<std::uint32_t>(std::popcount(returns));
    if (returns != 0) {
      group.lastReturns = returns;
      group.lastWith = part;
    }
  }
  group.common = _mm256_testz_si256(uncommon, uncommon) != 0;
  group.clear = group.common && _mm256_testz_si256(afterLast, afterLast) != 0;
  return group;
}

// As groupLinesSse2, 64 bytes at a time. What stops the group is found
// in the bytes themselves rather than in masks, each test a byte that is 0
// exactly where it holds, and their least taken over the group (two
// leasts: the common-line tests, and the CRs after `last`): moving a mask
// for each test out of the vectors, block by block, costs more than the
// vector operations (on a shortchat log, 1.4 ns a block against 1.8).
__attribute__((target("avx512f,avx512bw,bmi2,popcnt"))) GroupLines groupLinesAvx512(const char* from, char last) {
  const __m512i returnByte = _mm512_set1_epi8('\r');
  const __m512i feedByte = _mm512_set1_epi8('\n');
  const __m512i endByte = _mm512_set1_epi8(kEndOfFileByte);
  const __m512i lastByte = _mm512_set1_epi8(last);
  const __m512i ones = _mm512_set1_epi8(1);
  // The bit operations (a ^ b) | c and a | (b ^ c), as the truth tables
  // of a = F0h, b = CCh, c = AAh.
  constexpr int kEitherDiffers = 0xbe;
  constexpr int kOrDiffers = 0xf6;
  __m512i leastCommon = _mm512_set1_epi8(-1);
  __m512i leastLast = _mm512_set1_epi8(-1);
  std::uint64_t returns[4];
  std::uint32_t lines = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const char* at = from + 64 * part;
    const __m512i bytes = _mm512_loadu_si512(at);
    const __m512i before = _mm512_loadu_si512(at - 1);
    const __m512i twoBefore = _mm512_loadu_si512(at - 2);
    // 0 at a CR, and so at a CR after an LF and at a CR after `last`.
    const __m512i notReturn = _mm512_xor_si512(bytes, returnByte);
    const __m512i afterFeed = _mm512_ternarylogic_epi32(before, feedByte, notReturn, kEitherDiffers);
    const __m512i afterLast = _mm512_ternarylogic_epi32(before, lastByte, notReturn, kEitherDiffers);
    // 1 where the byte two before is no CR, 0 where it is one; so 0 at a
    // CR after an LF that follows no CR: a CR that is text.
    const __m512i noReturnTwoBefore = _mm512_min_epu8(_mm512_xor_si512(twoBefore, returnByte), ones);
    const __m512i textReturn = _mm512_ternarylogic_epi32(afterFeed, noReturnTwoBefore, ones, kOrDiffers);
    // 0 at a NUL and at a 1Ah.
    const __m512i stop = _mm512_min_epu8(bytes, _mm512_xor_si512(bytes, endByte));
    leastCommon = _mm512_min_epu8(leastCommon, _mm512_min_epu8(stop, textReturn));
    leastLast = _mm512_min_epu8(leastLast, afterLast);
    returns[part] = _mm512_cmpeq_epi8_mask(bytes, returnByte);
    lines += static_cast<std::uint32_t>(std::popcount(returns[part]));
  }
  const std::uint32_t lastWith = returns[3] != 0 ? 3 : returns[2] != 0 ? 2 : returns[1] != 0 ? 1 : 0;
  const bool common = _mm512_testn_epi8_mask(leastCommon, leastCommon) == 0;
  return {returns[lastWith], lines, lastWith, common, common && _mm512_testn_epi8_mask(leastLast, leastLast) == 0};
}

__attribute__((target("avx2,bmi2,popcnt"), flatten)) void countLineBlocksAvx2(const char* data, std::size_t size,
                                                                              std::string_view ending,
                                                                              std::size_t longest, BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, BlockLinesAvx2{}, groupLinesAvx2);
}

__attribute__((target("avx512f,avx512bw,bmi2,popcnt"), flatten)) void countLineBlocksAvx512(
    const char* data, std::size_t size, std::string_view ending, std::size_t longest, BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, BlockLinesAvx512{}, groupLinesAvx512);
}

}  // namespace kavelor

#endif
