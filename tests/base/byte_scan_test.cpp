// Each byte-scanning kernel, in every version that this build and processor
// have, against its plain version: on random texts of random lengths at
// random alignments, with bytes drawn mostly from those that decide a
// kernel's answer and their neighbours; and on every alignment and length
// from 0 to 200 with every byte value in them. Each text ends at the very
// end of its allocation, so that a load or store past it shows under the
// sanitizers.
#include "base/byte_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scan_test_support.h"

namespace kavelor {
namespace {

using namespace scan_test;

class ByteScanTest : public scan_test::KernelVersionTest {};

INSTANTIATE_TEST_SUITE_P(EveryVersion, ByteScanTest, scan_test::kEveryVersion, scan_test::versionName);

// Without KAVELOR_KERNELS the widest version available is chosen; with it,
// the named one when it is available (CTest runs this test once more with
// it set, as kernel_choice_named).
TEST(KernelChoiceTest, TheActiveVersionIsTheNamedOneOrTheWidest) {
  const KernelVersion active = activeKernels();
  EXPECT_TRUE(kernelsAvailable(active));
  EXPECT_TRUE(kernelsAvailable(KernelVersion::kPlain));
#if defined(KAVELOR_NO_SIMD)
  EXPECT_EQ(KernelVersion::kPlain, active);
#endif
  const char* named = std::getenv("KAVELOR_KERNELS");
  for (KernelVersion version :
       {KernelVersion::kPlain, KernelVersion::kSse2, KernelVersion::kAvx2, KernelVersion::kAvx512}) {
    if (named != nullptr && kernelName(version) == named && kernelsAvailable(version)) {
      EXPECT_EQ(version, active) << named << " was named";
      return;
    }
  }
  for (KernelVersion version : {KernelVersion::kSse2, KernelVersion::kAvx2, KernelVersion::kAvx512}) {
    // A wider version than the one chosen is not available.
    EXPECT_TRUE(version <= active || !kernelsAvailable(version)) << kernelName(version) << " is available";
  }
}

TEST_P(ByteScanTest, SpecialBitsAgreesWithItsPlainVersion) {
  std::mt19937 random(kSeed);
  // CR, NUL and 1Ah; LF, which sits beside CR in a line end; and the same
  // low bits with the high bit set, which a signed compare could confuse.
  ByteSource bytes(random, {0x0d, 0x00, 0x1a, 0x0a, 0x0c, 0x0e, 0x19, 0x1b, 0x01, 0x8d, 0x80, 0x9a, 0xff}, 0x20, 0x7e);
  for (int round = 0; round < 20000; ++round) {
    bytes.newText();
    std::size_t alignment = random() % 64;
    std::size_t size = 64 + random() % 128;
    EdgeText edge = edgeText(bytes, size, alignment);
    // The window at the start, the one that ends with the text, and one between.
    for (std::size_t from : {std::size_t{0}, size - 64, random() % (size - 63)}) {
      ASSERT_EQ(specialBitsPlain(edge.text + from), specialBits(edge.text + from))
          << "round " << round << ", alignment " << alignment << ": " << shown(edge.text + from, 64);
    }
  }
}

TEST_P(ByteScanTest, CopyPlainAgreesWithItsPlainVersion) {
  std::mt19937 random(kSeed + 1);
  // The edges of the plain range (1Fh, 20h, 7Eh, 7Fh), LF and its
  // neighbours, and bytes from 80h on, which are negative to a signed compare.
  ByteSource bytes(random, {0x1f, 0x20, 0x7e, 0x7f, 0x0a, 0x09, 0x0b, 0x0d, 0x00, 0x80, 0x9f, 0xa0, 0xc9, 0xff}, 0x20,
                   0x7e);
  for (int round = 0; round < 30000; ++round) {
    bytes.newText();
    std::size_t size = randomLength(random);
    std::size_t alignment = random() % 64;
    EdgeText edge = edgeText(bytes, size, alignment);
    // The copy may write past its answer, but not past out + size: out ends
    // where its allocation ends.
    std::size_t outAlignment = random() % 64;
    auto outStorage = std::make_unique<char[]>(outAlignment + size);
    char* out = outStorage.get() + outAlignment;
    std::vector<char> expected(size + 1);

    std::size_t answer = copyPlain(edge.text, size, out);
    std::size_t plainAnswer = copyPlainPlain(edge.text, size, expected.data());
    ASSERT_EQ(plainAnswer, answer) << "round " << round << ", size " << size << ": " << shown(edge.text, size);
    ASSERT_EQ(0, std::memcmp(out, edge.text, answer)) << "round " << round << ", size " << size;
  }
}

TEST_P(ByteScanTest, FindControlAgreesWithItsPlainVersion) {
  std::mt19937 random(kSeed + 2);
  // Every control code, the codes beside them (08h, 0Eh, 1Bh, 20h), NUL, and
  // the control codes with the high bit set.
  ByteSource bytes(random, {0x07, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x1c, 0x1d, 0x1e, 0x1f, 0x08,
                            0x0e, 0x1b, 0x20, 0x00, 0x06, 0x87, 0x89, 0x8d, 0x9c, 0x9f, 0xff},
                   0x20, 0xff);
  for (int round = 0; round < 30000; ++round) {
    bytes.newText();
    std::size_t size = randomLength(random);
    std::size_t alignment = random() % 64;
    EdgeText edge = edgeText(bytes, size, alignment);
    // From the start, and on from each answer, as the Console goes through a line.
    const char* end = edge.text + size;
    for (const char* at = edge.text;;) {
      const char* found = findControl(at, end);
      ASSERT_EQ(findControlPlain(at, end), found)
          << "round " << round << ", from " << (at - edge.text) << ": " << shown(edge.text, size);
      if (found == end) break;
      at = found + 1;
    }
  }
}

TEST_P(ByteScanTest, SpecialBitsAgreesOnEveryAlignmentAndByte) {
  // Every byte value at each of the 64 places of a window at each alignment.
  auto storage = std::make_unique<char[]>(128);
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    char* window = storage.get() + alignment;
    std::memset(window, 'a', 64);
    for (int value = 0; value < 256; ++value) {
      for (std::size_t at = 0; at < 64; ++at) {
        window[at] = static_cast<char>(value);
        ASSERT_EQ(specialBitsPlain(window), specialBits(window))
            << "alignment " << alignment << ", byte " << value << " at " << at;
        window[at] = 'a';
      }
    }
  }
}

TEST_P(ByteScanTest, CopyPlainAgreesOnEveryAlignmentLengthAndByte) {
  std::mt19937 random(kSeed + 3);
  ByteSource bytes(random, {0x1f, 0x20, 0x7e, 0x7f, 0x0a, 0x09, 0x0d, 0x00, 0x80, 0xff}, 0x20, 0x7e);
  everyAlignmentLengthAndByte(random, bytes, [&](const char* text, std::size_t size) {
    auto outStorage = std::make_unique<char[]>(size + 1);
    char* out = outStorage.get() + 1;  // ends where its allocation ends
    std::vector<char> expected(size + 1);
    std::size_t answer = copyPlain(text, size, out);
    ASSERT_EQ(copyPlainPlain(text, size, expected.data()), answer) << "size " << size << ": " << shown(text, size);
    ASSERT_EQ(0, std::memcmp(out, text, answer)) << "size " << size;
  });
}

TEST_P(ByteScanTest, FindControlAgreesOnEveryAlignmentLengthAndByte) {
  std::mt19937 random(kSeed + 4);
  ByteSource bytes(random, {0x07, 0x09, 0x0d, 0x1c, 0x1f, 0x08, 0x0e, 0x1b, 0x20, 0x00, 0x87, 0xff}, 0x20, 0xff);
  everyAlignmentLengthAndByte(random, bytes, [&](const char* text, std::size_t size) {
    const char* end = text + size;
    for (const char* at = text;;) {
      const char* found = findControl(at, end);
      ASSERT_EQ(findControlPlain(at, end), found) << "from " << (at - text) << ": " << shown(text, size);
      if (found == end) break;
      at = found + 1;
    }
  });
}

}  // namespace
}  // namespace kavelor
