// The AVX2 and AVX-512 versions of the block-of-lines kernel and of the
// look's count over whole blocks, compiled for their own targets as those
// of byte_scan.cpp are. The counts inline the block's kernel and the rest
// of their work (flatten), in their target's instructions.
#include "base/block_scan.h"

#if defined(KAVELOR_SSE2)
#include <immintrin.h>

namespace kavelor {

namespace {

__attribute__((target("avx2"))) BlockLines blockLinesAvx2(const char* from, char last) {
  return blockLinesOf(lineBlockAvx2(from, last), from, last);
}

__attribute__((target("avx512f,avx512bw"))) BlockLines blockLinesAvx512(const char* from, char last) {
  return blockLinesOf(lineBlockAvx512(from, last), from, last);
}

}  // namespace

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
