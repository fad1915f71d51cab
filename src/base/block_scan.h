// The look below a trigger's kernel: it counts the lines of whole 64-byte
// blocks at once where every line in them is common, so that the look
// takes no step per line there (LineReader::skim). Chosen like the kernels
// of byte_scan.h, with a plain version that tests/base/block_scan_test
// holds the others to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/byte_scan.h"

namespace kavelor {

// What a block holds for the count: one bit for each CR, and for each CR
// right after the byte `last`; and whether its lines are all common there:
// no NUL or 1Ah, and no CR after an LF that no CR comes before (a CR as
// text). The two bytes before the block are read too.
struct BlockLines {
  std::uint64_t returns;
  std::uint64_t afterLast;
  bool common;
};

inline bool operator==(const BlockLines& a, const BlockLines& b) {
  return a.returns == b.returns && a.afterLast == b.afterLast && a.common == b.common;
}

// Where a count over whole blocks stands.
struct BlockCount {
  std::size_t block;  // the next block: a multiple of 64, and at least 64
  std::size_t start;  // where the next line starts: before the block, or at most 1 into it
  std::size_t left;   // lines still to count; the count stops in a block before they run out
};

#if defined(KAVELOR_SSE2)
BlockLines blockLinesAvx2(const char* from, char last);
BlockLines blockLinesAvx512(const char* from, char last);
void countLineBlocksAvx2(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                         BlockCount& count);
void countLineBlocksAvx512(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                           BlockCount& count);
#endif

// The block at `from`, plainly.
inline BlockLines blockLinesPlain(const char* from, char last) {
  BlockLines lines{0, 0, true};
  for (int at = 0; at < 64; ++at) {
    const char byte = from[at];
    if (byte == '\0' || byte == kEndOfFileByte) lines.common = false;
    if (byte != '\r') continue;
    lines.returns |= std::uint64_t{1} << at;
    if (from[at - 1] == last) lines.afterLast |= std::uint64_t{1} << at;
    if (from[at - 1] == '\n' && from[at - 2] != '\r') lines.common = false;
  }
  return lines;
}

#if defined(KAVELOR_SSE2)
inline BlockLines blockLinesSse2(const char* from, char last) {
  __m128i odd = _mm_setzero_si128();
  BlockLines lines{0, 0, true};
  for (int part = 0; part < 4; ++part) {
    const char* at = from + 16 * part;
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
    const __m128i twoBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
    const __m128i returns = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r'));
    const __m128i text =
        _mm_andnot_si128(_mm_cmpeq_epi8(twoBefore, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(before, _mm_set1_epi8('\n')));
    odd = _mm_or_si128(odd, _mm_or_si128(_mm_and_si128(returns, text),
                                         _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()),
                                                      _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndOfFileByte)))));
    const __m128i afterLast = _mm_and_si128(returns, _mm_cmpeq_epi8(before, _mm_set1_epi8(last)));
    lines.returns |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(returns))) << (16 * part);
    lines.afterLast |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(afterLast)))
                       << (16 * part);
  }
  lines.common = _mm_movemask_epi8(odd) == 0;
  return lines;
}
#endif

// The same; the 64 bytes at `from` and the two before them must be readable.
inline BlockLines blockLines(const char* from, char last) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return blockLinesAvx512(from, last);
    case KernelVersion::kAvx2: return blockLinesAvx2(from, last);
    case KernelVersion::kPlain: return blockLinesPlain(from, last);
    default: return blockLinesSse2(from, last);
  }
#else
  return blockLinesPlain(from, last);
#endif
}

// Whether a line that ends at one of the CRs `at` (bits from `block`) ends
// in `ending`.
inline bool endsIn(const char* data, std::size_t block, std::uint64_t at, std::string_view ending) {
  for (; at != 0; at &= at - 1) {
    const std::size_t end = block + static_cast<std::size_t>(std::countr_zero(at));
    if (std::string_view(data + end - ending.size(), ending.size()) == ending) return true;
  }
  return false;
}

// Counts on over the blocks from count.block, as long as each lies below
// `size` with the byte after it and its lines are common (blockLines),
// none ends in `ending` (1 to 64 bytes), none is longer than `longest`,
// and they are fewer than count.left; stops at the first other block.
// Every CR before count.block, from count.start on, ended a line, and the
// lines from there are common so far.
template <class Lines>
inline void countLineBlocksWith(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                                BlockCount& count, Lines linesOf) {
  const char last = ending.back();
  // In locals: the bytes may alias `count`.
  std::size_t block = count.block;
  std::size_t left = count.left;
  std::size_t lastBlock = count.start;  // no line counted here starts before it
  std::uint64_t lastReturns = 0;        // the CRs of the last block with any
  for (; block + 64 < size; block += 64) {
    const BlockLines lines = linesOf(data + block, last);
    const auto counted = static_cast<std::size_t>(std::popcount(lines.returns));
    if (!lines.common || counted >= left) break;
    // Only the lines that end in the ending's last byte are tested further.
    if (lines.afterLast != 0 && endsIn(data, block, lines.afterLast, ending)) break;
    if (lines.returns != 0) {
      // A line that ends here is no longer than the block's end is from lastBlock.
      if (block + 63 - lastBlock > longest) break;
      lastBlock = block;
      lastReturns = lines.returns;
    }
    left -= counted;
  }
  if (lastReturns != 0) {
    const std::size_t at = lastBlock + 63 - static_cast<std::size_t>(std::countl_zero(lastReturns));
    count.start = at + (data[at + 1] == '\n' ? 2 : 1);
  }
  count.block = block;
  count.left = left;
}

inline void countLineBlocksPlain(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                                 BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, blockLinesPlain);
}

#if defined(KAVELOR_SSE2)
inline void countLineBlocksSse2(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                                BlockCount& count) {
  countLineBlocksWith(data, size, ending, longest, count, blockLinesSse2);
}
#endif

// The same; `data` has 64 readable bytes after `size`.
inline void countLineBlocks(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                            BlockCount& count) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return countLineBlocksAvx512(data, size, ending, longest, count);
    case KernelVersion::kAvx2: return countLineBlocksAvx2(data, size, ending, longest, count);
    case KernelVersion::kPlain: return countLineBlocksPlain(data, size, ending, longest, count);
    default: return countLineBlocksSse2(data, size, ending, longest, count);
  }
#else
  countLineBlocksPlain(data, size, ending, longest, count);
#endif
}

}  // namespace kavelor
