// The choice of the kernels' version, and their AVX2 and AVX-512 versions.
// These are compiled for their own targets, so that the build needs no
// flags beyond SSE2 and the program still runs on a processor without them.
#include "base/byte_scan.h"

#include <cstdlib>

#if defined(KAVELOR_SSE2)
#include <immintrin.h>
#endif

namespace kavelor {

namespace {

#if defined(KAVELOR_SSE2)
constexpr KernelVersion kBase = KernelVersion::kSse2;
#else
constexpr KernelVersion kBase = KernelVersion::kPlain;
#endif

}  // namespace

namespace scan_detail {
// The base version until the choice below runs, so that a kernel called
// before it is still right.
KernelVersion gKernels = kBase;
}  // namespace scan_detail

bool kernelsAvailable(KernelVersion version) {
  switch (version) {
    case KernelVersion::kPlain: return true;
    case KernelVersion::kSse2: return kBase == KernelVersion::kSse2;
#if defined(KAVELOR_SSE2)
    case KernelVersion::kAvx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2");
    case KernelVersion::kAvx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("bmi2");
#endif
    default: return false;
  }
}

bool useKernels(KernelVersion version) {
  if (!kernelsAvailable(version)) return false;
  scan_detail::gKernels = version;
  return true;
}

std::string_view kernelName(KernelVersion version) {
  switch (version) {
    case KernelVersion::kPlain: return "plain";
    case KernelVersion::kSse2: return "sse2";
    case KernelVersion::kAvx2: return "avx2";
    case KernelVersion::kAvx512: return "avx512";
  }
  return "plain";
}

namespace {

constexpr KernelVersion kWidestFirst[] = {KernelVersion::kAvx512, KernelVersion::kAvx2, KernelVersion::kSse2,
                                          KernelVersion::kPlain};

KernelVersion chooseKernels() {
  if (const char* named = std::getenv("KAVELOR_KERNELS"); named != nullptr) {
    for (KernelVersion version : kWidestFirst)
      if (kernelName(version) == named && kernelsAvailable(version)) return version;
  }
  for (KernelVersion version : kWidestFirst)
    if (kernelsAvailable(version)) return version;
  return KernelVersion::kPlain;
}

[[maybe_unused]] const bool gChosen = useKernels(chooseKernels());

}  // namespace

#if defined(KAVELOR_SSE2)

// --- AVX2: 32 bytes at a time. ---

#define KAVELOR_AVX2 __attribute__((target("avx2,bmi2")))

namespace {

KAVELOR_AVX2 inline std::uint64_t specialBits32(const char* at) {
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  __m256i hits = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\r')),
                                                 _mm256_cmpeq_epi8(bytes, _mm256_setzero_si256())),
                                 _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(kEndOfFileByte)));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(hits));
}

// One bit for each byte of the 32 that the transcript shows as itself.
KAVELOR_AVX2 inline std::uint32_t plainBits32(__m256i bytes) {
  // Signed compares: bytes from 80h on are negative and fail the first.
  __m256i plain = _mm256_and_si256(_mm256_cmpgt_epi8(bytes, _mm256_set1_epi8(0x1f)),
                                   _mm256_cmpgt_epi8(_mm256_set1_epi8(0x7f), bytes));
  plain = _mm256_or_si256(plain, _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\n')));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(plain));
}

}  // namespace

KAVELOR_AVX2 std::uint64_t specialBitsAvx2(const char* from) {
  return specialBits32(from) | specialBits32(from + 32) << 32;
}

KAVELOR_AVX2 std::size_t copyPlainAvx2(const char* text, std::size_t size, char* out) {
  if (size < 32) return copyPlainSse2(text, size, out);
  std::size_t done = 0;
  while (done + 32 <= size) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + done));
    std::uint32_t bits = plainBits32(bytes);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + done), bytes);
    if (bits != 0xffffffffu) return done + static_cast<std::size_t>(std::countr_zero(~bits));
    done += 32;
  }
  if (done == size) return size;
  // The last 32 bytes, overlapping those already copied.
  std::size_t from = size - 32;
  __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + from));
  std::uint32_t bits = plainBits32(bytes);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + from), bytes);
  if (bits == 0xffffffffu) return size;
  return std::max(done, from + static_cast<std::size_t>(std::countr_zero(~bits)));
}

KAVELOR_AVX2 const char* findControlAvx2(const char* at, const char* end) {
  const __m256i highestLow = _mm256_set1_epi8(0x1f);
  while (end - at >= 32) {
    __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    auto low =
        static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_min_epu8(bytes, highestLow), bytes)));
    for (; low != 0; low &= low - 1) {
      const char* candidate = at + std::countr_zero(low);
      if (isControlCode(static_cast<unsigned char>(*candidate))) return candidate;
    }
    at += 32;
  }
  return findControlSse2(at, end);
}

// --- AVX-512: 64 bytes at a time; a masked load takes the last ones. ---

#define KAVELOR_AVX512 __attribute__((target("avx512f,avx512bw,bmi2")))

namespace {

// The lanes of the first `count` bytes, up to 64.
KAVELOR_AVX512 inline __mmask64 firstBytes(std::size_t count) {
  return count >= 64 ? ~__mmask64{0} : _bzhi_u64(~std::uint64_t{0}, static_cast<unsigned>(count));
}

}  // namespace

KAVELOR_AVX512 std::uint64_t specialBitsAvx512(const char* from) {
  __m512i bytes = _mm512_loadu_si512(from);
  return _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\r')) | _mm512_testn_epi8_mask(bytes, bytes) |
         _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(kEndOfFileByte));
}

KAVELOR_AVX512 std::size_t copyPlainAvx512(const char* text, std::size_t size, char* out) {
  const __m512i space = _mm512_set1_epi8(0x20);
  const __m512i plainSpan = _mm512_set1_epi8(0x7f - 0x20);
  const __m512i lineFeed = _mm512_set1_epi8('\n');
  for (std::size_t done = 0;; done += 64) {
    const std::size_t left = size - done;
    const __mmask64 lanes = firstBytes(left);
    __m512i bytes = _mm512_maskz_loadu_epi8(lanes, text + done);
    // 20h to 7Eh: below 5Fh once 20h is taken off, unsigned.
    __mmask64 plain =
        _mm512_cmplt_epu8_mask(_mm512_sub_epi8(bytes, space), plainSpan) | _mm512_cmpeq_epi8_mask(bytes, lineFeed);
    _mm512_mask_storeu_epi8(out + done, lanes, bytes);
    if (const __mmask64 other = lanes & ~plain; other != 0)
      return done + static_cast<std::size_t>(std::countr_zero(other));
    if (left <= 64) return size;
  }
}

KAVELOR_AVX512 const char* findControlAvx512(const char* at, const char* end) {
  const __m512i highestLow = _mm512_set1_epi8(0x1f);
  for (; at < end; at += 64) {
    const __mmask64 lanes = firstBytes(static_cast<std::size_t>(end - at));
    __m512i bytes = _mm512_maskz_loadu_epi8(lanes, at);
    for (std::uint64_t low = _mm512_mask_cmple_epu8_mask(lanes, bytes, highestLow); low != 0; low &= low - 1) {
      const char* candidate = at + std::countr_zero(low);
      if (isControlCode(static_cast<unsigned char>(*candidate))) return candidate;
    }
  }
  return end;
}

#endif

}  // namespace kavelor
