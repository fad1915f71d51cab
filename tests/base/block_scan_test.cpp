// The block-of-lines kernel and the look's count over whole blocks, in
// every version that this build and processor have, against their plain
// versions: each block at every alignment with every byte value at each of
// its places and the two before it, among bytes dense with those that
// decide the answer; counts over texts of every length from 0 to 200 at
// every alignment, from every start in the first block, with reaches and
// line limits that stop them anywhere; and the common-line rule read from
// the masks against the reading rules themselves.
#include "base/block_scan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "io/line_rules.h"
#include "scan_test_support.h"

namespace kavelor {
namespace {

using namespace scan_test;

class BlockScanTest : public KernelVersionTest {};

INSTANTIATE_TEST_SUITE_P(EveryVersion, BlockScanTest, kEveryVersion, versionName);

// The bytes that decide a block's answer: CR, LF, NUL, 1Ah, the last byte
// sought, and the same low bits with the high bit set.
const std::vector<unsigned char> kDeciding = {0x0d, 0x0a, 0x00, 0x1a, '*', 0x8d, 0x8a, 0x80, 0x9a, 0xaa};

TEST_P(BlockScanTest, LineBlockAgreesOnEveryAlignmentAndByte) {
  std::mt19937 random(kSeed + 12);
  ByteSource bytes(random, kDeciding, 0x20, 0x7e);
  auto storage = std::make_unique<char[]>(63 + 64);
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    char* block = storage.get() + alignment;
    bytes.newText();
    for (std::size_t at = 0; at < 64; ++at) block[at] = bytes.next();
    const char mark = alignment % 4 == 0 ? static_cast<char>(random()) : '*';
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 64; ++at) {
        const char kept = block[at];
        block[at] = static_cast<char>(value);
        ASSERT_EQ(lineBlockPlain(block, mark), lineBlock(block, mark))
            << "alignment " << alignment << ", byte " << value << " at " << at << ": " << shown(block, 64);
        // The version of builds without SIMD, whatever the version.
        ASSERT_EQ(lineBlockPlain(block, mark), lineBlockWords(block, mark))
            << "words, alignment " << alignment << ", byte " << value << " at " << at << ": " << shown(block, 64);
        block[at] = kept;
      }
    }
  }
}

// The first byte where the common lines from the text's start end by the
// block masks: every CR before it ends a line, and it is the first NUL,
// 1Ah or text CR that the reading rules meet. Texts start at a line start
// and run over several blocks, dense with the bytes that decide.
TEST_P(BlockScanTest, CommonLinesEndWhereTheReadingRulesSay) {
  std::mt19937 random(kSeed + 13);
  ByteSource bytes(random, {0x0d, 0x0d, 0x0a, 0x0a, 0x0d, 0x0a, 0x00, 0x1a, 0x8d}, 0x20, 0x7e);
  constexpr std::size_t kBlocks = 4;
  auto storage = std::make_unique<char[]>(64 * (kBlocks + 2));
  char* text = storage.get() + 64;  // two readable bytes before it, a line end
  for (int round = 0; round < 20000; ++round) {
    bytes.newText();
    text[-2] = '\r';
    text[-1] = '\n';
    for (std::size_t at = 0; at < 64 * kBlocks; ++at) text[at] = bytes.next();
    std::memset(text + 64 * kBlocks, 0, 64);
    const std::size_t size = 64 * kBlocks;
    // By the reading rules: the lines that end at the first CR, NUL or 1Ah
    // after their start, and that is a CR which ends them.
    std::string expectedEnds;
    std::size_t expectedStop = size;
    for (std::size_t start = 0; start < size;) {
      LineRules rules;
      const LineStep step = rules.take(text, start, size, [](std::size_t, std::size_t) {});
      const std::size_t first = firstSpecial(text, size, start);
      if (step.stop != LineStop::kCarriageReturn || step.at != first) {
        expectedStop = first;
        break;
      }
      expectedEnds += std::to_string(step.at) + " ";
      start = step.at + 1;
      if (start < size && text[start] == '\n') ++start;
    }
    // By the masks.
    std::string ends;
    std::size_t stop = size;
    LineCarry carry = carryBefore(text);
    for (std::size_t block = 0; block < size; block += 64) {
      const LineBlock masks = lineBlock(text + block, '*');
      const std::uint64_t uncommon = uncommonBits(masks, carry);
      const std::uint64_t before = uncommon == 0 ? ~std::uint64_t{0} : (uncommon & -uncommon) - 1;
      for (std::uint64_t at = masks.returns & before; at != 0; at &= at - 1)
        ends += std::to_string(block + static_cast<std::size_t>(std::countr_zero(at))) + " ";
      if (uncommon != 0) {
        stop = block + static_cast<std::size_t>(std::countr_zero(uncommon));
        break;
      }
      carry = carryAfter(masks, carry);
    }
    // The rules' walk stops at the text's end within a line that the masks
    // may still take whole.
    if (expectedStop == size) {
      ASSERT_EQ(expectedEnds, ends.substr(0, expectedEnds.size())) << shown(text, size);
    } else {
      ASSERT_EQ(expectedStop, stop) << shown(text, size);
      ASSERT_EQ(expectedEnds, ends) << shown(text, size);
    }
  }
}

TEST_P(BlockScanTest, BlockLinesAgreesOnEveryAlignmentAndByte) {
  std::mt19937 random(kSeed + 10);
  ByteSource bytes(random, kDeciding, 0x20, 0x7e);
  auto storage = std::make_unique<char[]>(2 + 63 + 64);
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    // The block and the two bytes before it, which its kernel reads too.
    char* before = storage.get() + alignment;
    char* block = before + 2;
    bytes.newText();
    for (std::size_t at = 0; at < 66; ++at) before[at] = bytes.next();
    const char last = alignment % 4 == 0 ? static_cast<char>(random()) : '*';
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 66; ++at) {
        const char kept = before[at];
        before[at] = static_cast<char>(value);
        ASSERT_EQ(blockLinesPlain(block, last), blockLines(block, last))
            << "alignment " << alignment << ", byte " << value << " at " << at << ", last " << int{last} << ": "
            << shown(before, 66);
        before[at] = kept;
      }
    }
  }
}

TEST_P(BlockScanTest, CountLineBlocksAgreesOnEveryAlignmentAndLength) {
  std::mt19937 random(kSeed + 11);
  // Lines of every length: CRs and LFs often, the rest rarely.
  ByteSource bytes(random, {0x0d, 0x0d, 0x0d, 0x0a, 0x0a, '*', '*', 'k', 'r', 0x00, 0x1a, 0x8d}, 0x20, 0x7e);
  everyAlignmentLengthAndByte(random, bytes, [&](const char* text, std::size_t size) {
    // The count starts at the second block, its line anywhere from the
    // start of the first to 1 into the second.
    for (int round = 0; round < 4; ++round) {
      const BlockCount from{64, static_cast<std::size_t>(random() % 66), 1 + random() % (round < 2 ? 8 : 1000)};
      const std::size_t longest = round % 2 == 0 ? 32766 : random() % 130;
      // Endings of one byte and of several, and one of any byte.
      const std::string anyByte(1, static_cast<char>(random()));
      const std::string_view ending = round == 3 ? std::string_view(anyByte) : round == 2 ? "rk*" : "*";
      BlockCount plain = from;
      BlockCount count = from;
      countLineBlocksPlain(text, size, ending, longest, plain);
      countLineBlocks(text, size, ending, longest, count);
      ASSERT_TRUE(plain.block == count.block && plain.start == count.start && plain.left == count.left)
          << "size " << size << ", ending " << ending << ", start " << from.start << ", left " << from.left
          << ", longest " << longest << ": block " << count.block << " for " << plain.block << ", start " << count.start
          << " for " << plain.start << ", left " << count.left << " for " << plain.left << ": " << shown(text, size);
    }
  });
}

}  // namespace
}  // namespace kavelor
