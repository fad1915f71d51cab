// The AVX2 and AVX-512 versions of the look's count over whole blocks,
// compiled for their own targets as those of byte_scan.cpp are. The counts
// inline the block's kernel and the rest of their work (flatten), in their
// target's instructions.
#include "base/block_scan.h"

#if defined(KAVELOR_SSE2)
#include <immintrin.h>

namespace kavelor {

#define KAVELOR_AVX2 __attribute__((target("avx2,bmi2,popcnt")))
#define KAVELOR_AVX512 __attribute__((target("avx512f,avx512bw,bmi2,popcnt")))

namespace {

// One bit for each byte of two halves that is all ones.
KAVELOR_AVX2 inline std::uint64_t bits64(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

// The CRs of 32 bytes, those right after `last`, and the bytes that make
// their lines uncommon.
KAVELOR_AVX2 inline __m256i returnsOf32(const char* at, __m256i& odd, __m256i& afterLast, char last) {
  const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i before = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 1));
  const __m256i twoBefore = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at - 2));
  const __m256i returns = _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r'));
  const __m256i text = _mm256_andnot_si256(_mm256_cmpeq_epi8(twoBefore, _mm256_set1_epi8('\r')),
                                           _mm256_cmpeq_epi8(before, _mm256_set1_epi8('\n')));
  afterLast = _mm256_and_si256(returns, _mm256_cmpeq_epi8(before, _mm256_set1_epi8(last)));
  odd = _mm256_or_si256(odd,
                        _mm256_or_si256(_mm256_and_si256(returns, text),
                                        _mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_setzero_si256()),
                                                        _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfFileByte)))));
  return returns;
}

}  // namespace

KAVELOR_AVX2 BlockLines blockLinesAvx2(const char* from, char last) {
  __m256i odd = _mm256_setzero_si256();
  __m256i lowAfter;
  __m256i highAfter;
  const __m256i low = returnsOf32(from, odd, lowAfter, last);
  const __m256i high = returnsOf32(from + 32, odd, highAfter, last);
  return {bits64(low, high), bits64(lowAfter, highAfter), _mm256_testz_si256(odd, odd) != 0};
}

KAVELOR_AVX512 BlockLines blockLinesAvx512(const char* from, char last) {
  const __m512i bytes = _mm512_loadu_si512(from);
  const __m512i before = _mm512_loadu_si512(from - 1);
  const __m512i twoBefore = _mm512_loadu_si512(from - 2);
  const __mmask64 returns = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r'));
  const __mmask64 text = _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8('\n')) &
                         ~_mm512_cmpeq_epi8_mask(twoBefore, _mm512_set1_epi8('\r'));
  const __mmask64 odd = (returns & text) | _mm512_testn_epi8_mask(bytes, bytes) |
                        _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndOfFileByte));
  return {returns, returns & _mm512_cmpeq_epi8_mask(before, _mm512_set1_epi8(last)), odd == 0};
}

__attribute__((target("avx2,bmi2,popcnt"), flatten)) void countLineBlocksAvx2(const char* data, std::size_t size,
                                                                              std::string_view ending,
                                                                              std::size_t longest, BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, blockLinesAvx2);
}

__attribute__((target("avx512f,avx512bw,bmi2,popcnt"), flatten)) void countLineBlocksAvx512(
    const char* data, std::size_t size, std::string_view ending, std::size_t longest, BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, blockLinesAvx512);
}

}  // namespace kavelor

#endif
