// What the tests of the byte-scanning kernels share: texts of bytes drawn
// mostly from those that decide a kernel's answer, placed so that they end
// where their allocation ends, and a fixture that makes each version of the
// kernels the active one in turn.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/byte_scan.h"

namespace kavelor::scan_test {

inline constexpr unsigned kSeed = 20240611;

inline std::string shown(const char* text, std::size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t at = 0; at < size; ++at) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    out += kHex[byte >> 4];
    out += kHex[byte & 15];
    out += ' ';
  }
  return out;
}

// Draws bytes: often one of `interesting`, sometimes `usual` (a byte of the
// common case), otherwise any byte. Each text gets its own mix, so that some
// have long runs of usual bytes and others are dense with interesting ones.
class ByteSource {
 public:
  ByteSource(std::mt19937& random, std::vector<unsigned char> interesting, unsigned char usualLow,
             unsigned char usualHigh)
      : random_(random), interesting_(std::move(interesting)), usualLow_(usualLow), usualHigh_(usualHigh) {}

  void newText() {
    static constexpr double kInterestingShares[] = {0.0, 0.002, 0.02, 0.1, 0.5};
    interestingShare_ = kInterestingShares[random_() % std::size(kInterestingShares)];
  }

  char next() {
    double pick = std::uniform_real_distribution<double>(0, 1)(random_);
    if (pick < interestingShare_) return static_cast<char>(interesting_[random_() % interesting_.size()]);
    if (pick < interestingShare_ + 0.02) return static_cast<char>(random_() & 0xff);
    return static_cast<char>(usualLow_ + random_() % (usualHigh_ - usualLow_ + 1));
  }

 private:
  std::mt19937& random_;
  std::vector<unsigned char> interesting_;
  unsigned char usualLow_;
  unsigned char usualHigh_;
  double interestingShare_ = 0;
};

// Mostly short lengths, as lines are, with some long ones.
inline std::size_t randomLength(std::mt19937& random) {
  switch (random() % 4) {
    case 0: return random() % 20;
    case 1: return random() % 100;
    case 2: return random() % 300;
    default: return random() % 5000;
  }
}

// A text of `size` bytes, `alignment` bytes after the start of its
// allocation, that ends where the allocation ends.
struct EdgeText {
  std::unique_ptr<char[]> storage;
  char* text;
};

inline EdgeText edgeText(ByteSource& bytes, std::size_t size, std::size_t alignment) {
  EdgeText edge{std::make_unique<char[]>(alignment + size), nullptr};
  edge.text = edge.storage.get() + alignment;
  for (std::size_t at = 0; at < size; ++at) edge.text[at] = bytes.next();
  return edge;
}

// Runs the tests once with each version that is available as the active one.
class KernelVersionTest : public ::testing::TestWithParam<KernelVersion> {
 protected:
  void SetUp() override {
    if (!kernelsAvailable(GetParam())) GTEST_SKIP() << kernelName(GetParam()) << " is not available here";
    previous_ = activeKernels();
    ASSERT_TRUE(useKernels(GetParam()));
  }
  void TearDown() override { useKernels(previous_); }

 private:
  KernelVersion previous_ = KernelVersion::kPlain;
};

inline const auto kEveryVersion =
    ::testing::Values(KernelVersion::kPlain, KernelVersion::kSse2, KernelVersion::kAvx2, KernelVersion::kAvx512);

inline std::string versionName(const ::testing::TestParamInfo<KernelVersion>& version) {
  return std::string(kernelName(version.param));
}

// Every alignment from 0 to 63 and every length from 0 to 200; and every byte
// value at the last place and at another of a text of each length.
template <typename Check>
void everyAlignmentLengthAndByte(std::mt19937& random, ByteSource& bytes, Check check) {
  constexpr std::size_t kLongest = 200;
  for (std::size_t alignment = 0; alignment < 64; ++alignment) {
    for (std::size_t size = 0; size <= kLongest; ++size) {
      bytes.newText();
      EdgeText edge = edgeText(bytes, size, alignment);
      check(edge.text, size);
    }
  }
  for (int value = 0; value < 256; ++value) {
    for (std::size_t size = 1; size <= kLongest; ++size) {
      std::size_t alignment = (static_cast<std::size_t>(value) + size) % 64;
      EdgeText edge = edgeText(bytes, size, alignment);
      std::memset(edge.text, 'a', size);
      for (std::size_t at : {size - 1, static_cast<std::size_t>(random() % size)}) {
        edge.text[at] = static_cast<char>(value);
        check(edge.text, size);
      }
    }
  }
}

}  // namespace kavelor::scan_test
