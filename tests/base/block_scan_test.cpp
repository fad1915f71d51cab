// The block-of-lines kernel and the look's count over whole blocks, in
// every version that this build and processor have, against their plain
// versions: each block, and each group of four, at every alignment with
// every byte value at each of its places and the two before it, among
// bytes dense with those that decide the answer; counts over texts of
// every length from 0 to 200 at every alignment, from every start in the
// first block, with reaches and line limits that stop them anywhere, and
// over texts of many groups against the count one block at a time; and
// the common-line rule read from the masks against the reading rules
// themselves.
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

// A group of four blocks and the two bytes before it: every byte value at
// each of its places, at the alignments where the loads of the bytes
// before a block cross most; other alignments with texts drawn anew.
TEST_P(BlockScanTest, GroupLinesAgreesOnEveryAlignmentAndByte) {
  std::mt19937 random(kSeed + 14);
  // Mostly lines of plain bytes, so that most groups are clear and their
  // counts and last CRs are compared too.
  ByteSource bytes(random, {0x0d, 0x0d, 0x0d, 0x0a, 0x0a, 0x0a, '*', 0x00, 0x1a, 0x8d, 0x8a, 0xaa}, 0x20, 0x7e);
  constexpr std::size_t kSize = 2 + kGroupBytes;
  auto storage = std::make_unique<char[]>(63 + kSize);
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    char* before = storage.get() + alignment;
    const char* group = before + 2;
    const bool everyByte = alignment == 0 || alignment == 1 || alignment == 2 || alignment == 33 || alignment == 63;
    for (int text = 0; text < (everyByte ? 1 : 200); ++text) {
      bytes.newText();
      for (std::size_t at = 0; at < kSize; ++at) before[at] = bytes.next();
      const char last = text % 4 == 3 ? static_cast<char>(random()) : '*';
      ASSERT_EQ(groupLinesPlain(group, last), groupLines(group, last))
          << "alignment " << alignment << ", last " << int{last} << ": " << shown(before, kSize);
      if (!everyByte) continue;
      for (int value = 0; value < 256; ++value) {
        for (std::size_t at = 0; at < kSize; ++at) {
          const char kept = before[at];
          before[at] = static_cast<char>(value);
          ASSERT_EQ(groupLinesPlain(group, last), groupLines(group, last))
              << "alignment " << alignment << ", byte " << value << " at " << at << ", last " << int{last} << ": "
              << shown(before, kSize);
          before[at] = kept;
        }
      }
    }
  }
}

// Counts over texts of many groups of common lines, among which stand the
// bytes that stop a count or need a closer look (NUL, 1Ah, LF CR, lines
// that end in the ending or its last byte, long lines): the count four
// blocks at a time stops where the count one block at a time does, and
// leaves the same start and lines, whatever the lines left, the longest
// line allowed (also lengths near a group's, which the four-block test
// takes conservatively) and the start.
TEST_P(BlockScanTest, CountLineBlocksByGroupsStopsWhereOneBlockAtATimeDoes) {
  std::mt19937 random(kSeed + 15);
  constexpr std::size_t kLongest = 4000;
  auto storage = std::make_unique<char[]>(64 + kLongest + 64);
  for (int round = 0; round < 6000; ++round) {
    // Lines of 0 to 90 characters, now and then a long one, most with CR
    // LF ends, in texts each of their own mix of what stops a count.
    const std::size_t size = 64 + random() % kLongest;
    const std::size_t oddities = random() % 4 == 0 ? 0 : 1 + random() % 400;
    std::string text;
    while (text.size() < size) {
      std::size_t length = random() % 90;
      if (random() % 50 == 0) length = 200 + random() % 600;
      std::string line(length, 'a');
      for (char& byte : line) byte = static_cast<char>(0x20 + random() % 0x5f);
      if (oddities != 0 && random() % oddities == 0 && !line.empty()) {
        static constexpr const char* kOdd[] = {"\0", "\x1a", "\n", "\n\r", "*", " ***", "rk*", "\x8d", "\r\r"};
        const std::string odd = kOdd[random() % std::size(kOdd)];
        line.replace(random() % line.size(), 1, odd == "\0" ? std::string(1, '\0') : odd);
      }
      if (random() % 8 == 0) line += random() % 2 == 0 ? "*" : " ***";
      text += line + (random() % 10 == 0 ? "\r" : "\r\n");
    }
    text.resize(size);
    char* data = storage.get();
    std::memcpy(data, text.data(), size);
    std::memset(data + size, 0, 64);
    // The count starts after a line end in the first block or at the second's start.
    std::size_t start = random() % 64;
    while (start < 64 && data[start] != '\r') ++start;
    start = start < 63 && data[start + 1] == '\n' ? start + 2 : start + 1;
    static constexpr std::size_t kLimits[] = {32766, 32766, 255, 256, 300, 511, 700};
    const std::size_t longest = kLimits[random() % std::size(kLimits)];
    const std::size_t left = random() % 3 == 0 ? 1 + random() % 200 : 1000000;
    const std::string_view ending = round % 3 == 0 ? " ***" : round % 3 == 1 ? "rk*" : "*";
    const BlockCount from{64, start, left};
    BlockCount plain = from;
    BlockCount count = from;
    countLineBlocksPlain(data, size, ending, longest, plain);
    countLineBlocks(data, size, ending, longest, count);
    ASSERT_TRUE(plain.block == count.block && plain.start == count.start && plain.left == count.left)
        << "size " << size << ", ending " << ending << ", start " << start << ", left " << left << ", longest "
        << longest << ": block " << count.block << " for " << plain.block << ", start " << count.start << " for "
        << plain.start << ", left " << count.left << " for " << plain.left << ": " << shown(data, size);
  }
}

}  // namespace
}  // namespace kavelor
