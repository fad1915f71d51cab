// The block-of-lines kernel: the masks of 64 bytes that the common-line
// rule reads, and what is built on them: the look below a trigger counts
// the lines of whole blocks at once where every line in them is common, so
// that it takes no step per line there (LineReader::skim), and the wide
// versions count four blocks at a time where nothing in them needs a
// closer look. Chosen like the kernels of byte_scan.h, with a plain
// version that tests/base/block_scan_test holds the others to.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "base/byte_scan.h"

#if defined(KAVELOR_SSE2)
#include <immintrin.h>
#endif

namespace kavelor {

// --- The block of lines: the common-line rule, 64 bytes at a time. ---
//
// A common line is one of plain bytes ended by a CR or a CR LF: no NUL or
// 1Ah in it, and no CR that is text (a CR right after an LF of the same
// line). Where a block holds only common lines, every CR in it ends a line
// and every LF right after such a CR belongs to its line end. The reader's
// fast path, the look's count over whole blocks, the echo of runs of lines
// by blocks and bench/ceiling all take their bytes by this rule, from the
// masks below.

// The classes of a block's 64 bytes, one bit for each byte.
struct LineBlock {
  std::uint64_t returns;  // CR
  std::uint64_t feeds;    // LF
  std::uint64_t stops;    // NUL and 1Ah
  std::uint64_t plain;    // 20h to 7Eh: shown as themselves
  std::uint64_t marked;   // the byte asked for
};

inline bool operator==(const LineBlock& a, const LineBlock& b) {
  return a.returns == b.returns && a.feeds == b.feeds && a.stops == b.stops && a.plain == b.plain &&
         a.marked == b.marked;
}

#if defined(KAVELOR_SSE2)
// Defined here, so that code built for their targets (the look's counts,
// bench/ceiling) inlines them.
__attribute__((target("avx2"))) inline std::uint64_t bitsAvx2(__m256i low, __m256i high) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
         static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32;
}

__attribute__((target("avx2"))) inline std::uint64_t equalAvx2(__m256i low, __m256i high, char byte) {
  const __m256i value = _mm256_set1_epi8(byte);
  return bitsAvx2(_mm256_cmpeq_epi8(low, value), _mm256_cmpeq_epi8(high, value));
}

__attribute__((target("avx2"))) inline LineBlock lineBlockAvx2(const char* from, char mark) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + 32));
  // Signed: bytes from 80h on are negative.
  const __m256i belowPlain = _mm256_set1_epi8(0x1f);
  const __m256i delete_ = _mm256_set1_epi8(0x7f);
  const std::uint64_t plain =
      bitsAvx2(_mm256_and_si256(_mm256_cmpgt_epi8(low, belowPlain), _mm256_cmpgt_epi8(delete_, low)),
               _mm256_and_si256(_mm256_cmpgt_epi8(high, belowPlain), _mm256_cmpgt_epi8(delete_, high)));
  return {equalAvx2(low, high, '\r'), equalAvx2(low, high, '\n'),
          equalAvx2(low, high, '\0') | equalAvx2(low, high, kEndOfFileByte), plain, equalAvx2(low, high, mark)};
}

__attribute__((target("avx512f,avx512bw"))) inline LineBlock lineBlockAvx512(const char* from, char mark) {
  const __m512i bytes = _mm512_loadu_si512(from);
  return {_mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')), _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\n')),
          _mm512_testn_epi8_mask(bytes, bytes) | _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndOfFileByte)),
          _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(0x20)), _mm512_set1_epi8(0x5f)),
          _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(mark))};
}
#endif

// The block at `from`, plainly.
inline LineBlock lineBlockPlain(const char* from, char mark) {
  LineBlock block{0, 0, 0, 0, 0};
  for (int at = 0; at < 64; ++at) {
    const char byte = from[at];
    const std::uint64_t bit = std::uint64_t{1} << at;
    if (byte == '\r') block.returns |= bit;
    if (byte == '\n') block.feeds |= bit;
    if (byte == '\0' || byte == kEndOfFileByte) block.stops |= bit;
    if (byte >= 0x20 && byte < 0x7f) block.plain |= bit;
    if (byte == mark) block.marked |= bit;
  }
  return block;
}

// The same eight bytes at a time in 64-bit words, with no SIMD: the
// version of builds without it.
namespace block_detail {
inline constexpr std::uint64_t kOnes = 0x0101010101010101ull;
inline constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
// The high bit of each byte of the word gathered into 8 bits.
inline std::uint64_t gathered(std::uint64_t high) { return ((high >> 7) * 0x0102040810204080ull) >> 56; }
// The high bit of each byte that is 0, exactly (no carry crosses bytes).
inline std::uint64_t zeroBytes(std::uint64_t word) { return ~(((word & kLow7) + kLow7) | word | kLow7); }
}  // namespace block_detail

inline LineBlock lineBlockWords(const char* from, char mark) {
  using namespace block_detail;
  LineBlock block{0, 0, 0, 0, 0};
  for (int part = 0; part < 8; ++part) {
    std::uint64_t word;
    std::memcpy(&word, from + 8 * part, 8);
    if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
    const int shift = 8 * part;
    block.returns |= gathered(zeroBytes(word ^ kOnes * '\r')) << shift;
    block.feeds |= gathered(zeroBytes(word ^ kOnes * '\n')) << shift;
    block.stops |= gathered(zeroBytes(word) | zeroBytes(word ^ kOnes * static_cast<unsigned char>(kEndOfFileByte)))
                   << shift;
    // 20h to 7Eh: below 80h, at least 20h (adding 60h sets the high bit)
    // and below 7Fh (adding 1 does not).
    const std::uint64_t low = word & kLow7;
    block.plain |= gathered(~word & (low + kOnes * 0x60) & ~(low + kOnes) & ~kLow7) << shift;
    block.marked |= gathered(zeroBytes(word ^ kOnes * static_cast<unsigned char>(mark))) << shift;
  }
  return block;
}

#if defined(KAVELOR_SSE2)
inline LineBlock lineBlockSse2(const char* from, char mark) {
  LineBlock block{0, 0, 0, 0, 0};
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
    auto bits = [&](__m128i hits) {
      return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits))) << (16 * part);
    };
    block.returns |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\r')));
    block.feeds |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    block.stops |= bits(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, _mm_set1_epi8(kEndOfFileByte))));
    // Signed: bytes from 80h on are negative.
    block.plain |=
        bits(_mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8(0x1f)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(0x7f))));
    block.marked |= bits(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(mark)));
  }
  return block;
}
#endif

// The same; the 64 bytes at `from` must be readable.
inline LineBlock lineBlock(const char* from, char mark) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return lineBlockAvx512(from, mark);
    case KernelVersion::kAvx2: return lineBlockAvx2(from, mark);
    case KernelVersion::kPlain: return lineBlockPlain(from, mark);
    default: return lineBlockSse2(from, mark);
  }
#else
  return lineBlockWords(from, mark);
#endif
}

// What the bytes before a block tell the rule: whether the byte right
// before it is a CR that ended a line, and whether it is an LF that is
// text (not the LF of a line end).
struct LineCarry {
  bool endBefore = false;
  bool textFeedBefore = false;
};

// The carry from the two bytes before `from`, for a block within common
// lines (or at a line's start): a CR there ended a line.
inline LineCarry carryBefore(const char* from) { return {from[-1] == '\r', from[-1] == '\n' && from[-2] != '\r'}; }

// The LFs of the block that belong to a line end: right after a CR that
// ended a line.
inline std::uint64_t endFeeds(const LineBlock& block, LineCarry carry) {
  return block.feeds & (block.returns << 1 | std::uint64_t{carry.endBefore});
}

// The bytes of the block that end a run of common lines: NUL, 1Ah, and
// the CRs that are text. Before the first of them, every CR ends a line.
inline std::uint64_t uncommonBits(const LineBlock& block, LineCarry carry) {
  const std::uint64_t textFeeds = block.feeds & ~endFeeds(block, carry);
  return block.stops | (block.returns & (textFeeds << 1 | std::uint64_t{carry.textFeedBefore}));
}

// The carry into the next block, after a block of common lines.
inline LineCarry carryAfter(const LineBlock& block, LineCarry carry) {
  return {(block.returns >> 63) != 0, ((block.feeds & ~endFeeds(block, carry)) >> 63) != 0};
}

// --- The look's count over whole blocks. ---

// What a block holds for the count: one bit for each CR, and for each CR
// right after the byte `last`; and whether its lines are all common there.
// The two bytes before the block are read too.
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

// What four blocks (a group, 256 bytes) hold for the count: their CRs, the
// CRs of the last of them with any and its place among them (0 to 3; 0
// with none), whether their lines are common (no NUL, 1Ah or CR that is
// text) and whether they are clear besides: no CR right after the byte
// `last`. The count takes a clear group at once, and a common one once the
// lines that end after `last` prove not to end in its ending; a block of
// any other it takes on its own. The two bytes before the group are read
// too.
struct GroupLines {
  std::uint64_t lastReturns;
  std::uint32_t lines;
  std::uint32_t lastWith;
  bool common;
  bool clear;
};

inline bool operator==(const GroupLines& a, const GroupLines& b) {
  return a.lastReturns == b.lastReturns && a.lines == b.lines && a.lastWith == b.lastWith && a.common == b.common &&
         a.clear == b.clear;
}

inline constexpr std::size_t kGroupBytes = 256;

#if defined(KAVELOR_SSE2)
GroupLines groupLinesAvx2(const char* from, char last);
GroupLines groupLinesAvx512(const char* from, char last);
void countLineBlocksAvx2(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                         BlockCount& count);
void countLineBlocksAvx512(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                           BlockCount& count);
#endif

// The count's view of a block, from its masks.
inline BlockLines blockLinesOf(const LineBlock& block, const char* from, char last) {
  return {block.returns, block.returns & (block.marked << 1 | std::uint64_t{from[-1] == last}),
          uncommonBits(block, carryBefore(from)) == 0};
}

inline BlockLines blockLinesPlain(const char* from, char last) {
  return blockLinesOf(lineBlockPlain(from, last), from, last);
}

// The same; the 64 bytes at `from` and the two before them must be readable.
inline BlockLines blockLines(const char* from, char last) { return blockLinesOf(lineBlock(from, last), from, last); }

// A group from the views of its four blocks: the statement of what the
// wide versions below find at once.
template <class Lines>
inline GroupLines groupLinesWith(const char* from, char last, Lines linesOf) {
  GroupLines group{0, 0, 0, true, true};
  for (std::uint32_t part = 0; part < 4; ++part) {
    const BlockLines lines = linesOf(from + 64 * part, last);
    group.lines += static_cast<std::uint32_t>(std::popcount(lines.returns));
    if (!lines.common) group.common = false;
    if (!lines.common || lines.afterLast != 0) group.clear = false;
    if (lines.returns != 0) {
      group.lastReturns = lines.returns;
      group.lastWith = part;
    }
  }
  return group;
}

inline GroupLines groupLinesPlain(const char* from, char last) { return groupLinesWith(from, last, blockLinesPlain); }

#if defined(KAVELOR_SSE2)
// Sixteen bytes at a time: each byte is compared with its own class and
// the two before it are loaded where they stand, so that a CR that is text
// (after an LF that follows no CR) and a CR right after `last` are found
// without carrying anything from one block to the next.
inline GroupLines groupLinesSse2(const char* from, char last) {
  const __m128i returnByte = _mm_set1_epi8('\r');
  const __m128i feedByte = _mm_set1_epi8('\n');
  const __m128i endByte = _mm_set1_epi8(kEndOfFileByte);
  const __m128i lastByte = _mm_set1_epi8(last);
  __m128i uncommon = _mm_setzero_si128();
  __m128i afterLast = _mm_setzero_si128();
  GroupLines group{0, 0, 0, true, true};
  for (std::uint32_t part = 0; part < 4; ++part) {
    std::uint64_t returns = 0;
    for (int quarter = 0; quarter < 4; ++quarter) {
      const char* at = from + 64 * part + 16 * quarter;
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 1));
      const __m128i twoBefore = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at - 2));
      const __m128i isReturn = _mm_cmpeq_epi8(bytes, returnByte);
      const __m128i textFeedBefore =
          _mm_andnot_si128(_mm_cmpeq_epi8(twoBefore, returnByte), _mm_cmpeq_epi8(before, feedByte));
      const __m128i stops = _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()), _mm_cmpeq_epi8(bytes, endByte));
      uncommon = _mm_or_si128(uncommon, _mm_or_si128(stops, _mm_and_si128(isReturn, textFeedBefore)));
      afterLast = _mm_or_si128(afterLast, _mm_and_si128(isReturn, _mm_cmpeq_epi8(before, lastByte)));
      returns |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(isReturn))) << (16 * quarter);
    }
    group.lines += static_cast<std::uint32_t>(std::popcount(returns));
    if (returns != 0) {
      group.lastReturns = returns;
      group.lastWith = part;
    }
  }
  group.common = _mm_movemask_epi8(uncommon) == 0;
  group.clear = group.common && _mm_movemask_epi8(afterLast) == 0;
  return group;
}
#endif

// The same; the group's 256 bytes and the two before them must be readable.
inline GroupLines groupLines(const char* from, char last) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return groupLinesAvx512(from, last);
    case KernelVersion::kAvx2: return groupLinesAvx2(from, last);
    case KernelVersion::kPlain: return groupLinesPlain(from, last);
    default: return groupLinesSse2(from, last);
  }
#else
  return groupLinesPlain(from, last);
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

// The count one block at a time (the plain version, and the builds
// without SIMD, whose groups would cost four blocks' work anyway).
struct OneBlockAtATime {};

// Counts on over the blocks from count.block, as long as each lies below
// `size` with the byte after it and its lines are common (blockLines),
// none ends in `ending` (1 to 64 bytes), none is longer than `longest`,
// and they are fewer than count.left; stops at the first other block.
// Every CR before count.block, from count.start on, ended a line, and the
// lines from there are common so far. With `groupsOf` (groupLines, or one
// version of it), four blocks are taken at once where they are clear and
// what they hold is within the limits, and the four of any other group one
// by one: the count stops where it would one block at a time.
template <class Lines, class Groups = OneBlockAtATime>
inline void countLineBlocksWith(const char* data, std::size_t size, std::string_view ending, std::size_t longest,
                                BlockCount& count, Lines linesOf, Groups groupsOf = {}) {
  const char last = ending.back();
  // In locals: the bytes may alias `count`.
  std::size_t block = count.block;
  std::size_t left = count.left;
  std::size_t lastBlock = count.start;  // no line counted here starts before it
  std::uint64_t lastReturns = 0;        // the CRs of the last block with any
  // One block: false where the count stops, before it.
  auto countBlock = [&]() __attribute__((always_inline)) {
    if (block + 64 >= size) return false;
    const BlockLines lines = linesOf(data + block, last);
    const auto counted = static_cast<std::size_t>(std::popcount(lines.returns));
    if (!lines.common || counted >= left) return false;
    // Only the lines that end in the ending's last byte are tested further.
    if (lines.afterLast != 0 && endsIn(data, block, lines.afterLast, ending)) return false;
    if (lines.returns != 0) {
      // A line that ends here is no longer than the block's end is from lastBlock.
      if (block + 63 - lastBlock > longest) return false;
      lastBlock = block;
      lastReturns = lines.returns;
    }
    left -= counted;
    block += 64;
    return true;
  };
  if constexpr (std::is_same_v<Groups, OneBlockAtATime>) {
    while (countBlock()) {
    }
  } else {
    for (;;) {
      // A clear group passes every test of its four blocks at once: its
      // lines are fewer than those left, so the lines of each block are,
      // and no line that ends in it is longer than the group's end is from
      // lastBlock.
      for (; block + kGroupBytes < size; block += kGroupBytes) {
        const GroupLines group = groupsOf(data + block, last);
        if (!group.common || group.lines >= left || block + kGroupBytes - 1 - lastBlock > longest) break;
        if (!group.clear) {
          // The lines that end in the ending's last byte, tested further.
          bool endsSo = false;
          for (std::size_t part = block; part < block + kGroupBytes; part += 64) {
            const std::uint64_t afterLast = linesOf(data + part, last).afterLast;
            endsSo = endsSo || (afterLast != 0 && endsIn(data, part, afterLast, ending));
          }
          if (endsSo) break;
        }
        left -= group.lines;
        if (group.lastReturns != 0) {
          lastBlock = block + 64 * group.lastWith;
          lastReturns = group.lastReturns;
        }
      }
      if (!(countBlock() && countBlock() && countBlock() && countBlock())) break;
    }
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
  countLineBlocksWith(
      data, size, ending, longest, count,
      [](const char* from, char last) { return blockLinesOf(lineBlockSse2(from, last), from, last); }, groupLinesSse2);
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
  countLineBlocksWith(data, size, ending, longest, count,
                      [](const char* from, char last) { return blockLinesOf(lineBlockWords(from, last), from, last); });
#endif
}

}  // namespace kavelor
