// The byte-scanning kernels of the hot path: the reader's search for the
// bytes that end or change a line, the transcript's run of bytes shown as
// themselves, and the Console's search for control codes. Each has a plain
// version beside it, which tests/base/byte_scan_test holds it to; builds
// with KAVELOR_NO_SIMD (cmake -DKAVELOR_SIMD=OFF) use the plain ones.
//
// The gains below were measured on bench/mklog's mixed logs (seed 1) on a
// shared 15-core machine: whole runs of a build with that one kernel on its
// plain path against a normal build (RelWithDebInfo), alternated, medians
// of 7 or more runs, on the 1 GiB log; and each kernel alone against its
// plain version over the lines of the 256 MiB log, in seconds per GiB.
//
// The wider versions, all three kernels at once, measured the same way
// with each version forced against SSE2 (medians of 21 rounds on all cores
// and of 15 under taskset -c 0,1, on an AVX-512 machine): AVX-512 took 0.93
// and 0.91 of SSE2's time, AVX2 0.99 and 0.93. Their gain is mostly in
// copyPlain, whose AVX-512 version takes a whole short line in one masked
// load and store.
#pragma once

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__)) && !defined(KAVELOR_NO_SIMD)
// SSE2 is the base that the build assumes; the AVX2 and AVX-512 versions
// are compiled for their own targets (byte_scan.cpp) and chosen at start.
#define KAVELOR_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace kavelor {

inline constexpr char kEndOfFileByte = '\x1a';

// --- Which version of the kernels runs. ---

// Each kernel below has a plain version, the reference, and in SIMD builds
// an SSE2 version and, when the processor has them, AVX2 and AVX-512
// versions. One version serves the whole run: the widest the processor
// has, chosen once before main, unless the environment variable
// KAVELOR_KERNELS names another (plain, sse2, avx2 or avx512), which is for
// tests only; a version the processor lacks is not taken.
enum class KernelVersion : std::uint8_t { kPlain, kSse2, kAvx2, kAvx512 };

namespace scan_detail {
// Read by every call of a kernel: a branch on it is as cheap as a
// predictable call, and the SSE2 and plain versions stay inline.
extern KernelVersion gKernels;
}  // namespace scan_detail

inline KernelVersion activeKernels() { return scan_detail::gKernels; }
// Whether this build and this processor have the version.
bool kernelsAvailable(KernelVersion version);
// Makes the version the active one, if it is available; for tests.
bool useKernels(KernelVersion version);
// "plain", "sse2", "avx2" or "avx512".
std::string_view kernelName(KernelVersion version);

#if defined(KAVELOR_SSE2)
// The wide versions, defined only where the processor may run them; call
// them only when kernelsAvailable says so.
std::uint64_t specialBitsAvx2(const char* from);
std::uint64_t specialBitsAvx512(const char* from);
std::size_t copyPlainAvx2(const char* text, std::size_t size, char* out);
std::size_t copyPlainAvx512(const char* text, std::size_t size, char* out);
const char* findControlAvx2(const char* at, const char* end);
const char* findControlAvx512(const char* at, const char* end);
#endif

// --- The reader: CR, NUL and 1Ah. ---

// One bit for each CR, NUL or 1Ah among the 64 bytes at `from`, plainly.
inline std::uint64_t specialBitsPlain(const char* from) {
  std::uint64_t bits = 0;
  for (int at = 0; at < 64; ++at) {
    char byte = from[at];
    if (byte == '\r' || byte == '\0' || byte == kEndOfFileByte) bits |= std::uint64_t{1} << at;
  }
  return bits;
}

#if defined(KAVELOR_SSE2)
inline std::uint64_t specialBitsSse2(const char* from) {
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i eof = _mm_set1_epi8(kEndOfFileByte);
  std::uint64_t bits = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 16 * part));
    __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, nul)), _mm_cmpeq_epi8(bytes, eof));
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits))) << (16 * part);
  }
  return bits;
}
#endif

// The same; all 64 bytes must be readable. Gain of SSE2: a run with the
// transcript to /dev/null took 2.30 s against 3.96 s with the plain
// version; alone, 0.13 s/GiB against 1.17 s/GiB.
inline std::uint64_t specialBits(const char* from) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return specialBitsAvx512(from);
    case KernelVersion::kAvx2: return specialBitsAvx2(from);
    case KernelVersion::kPlain: return specialBitsPlain(from);
    default: return specialBitsSse2(from);
  }
#else
  return specialBitsPlain(from);
#endif
}

// --- The transcript: bytes shown as themselves. ---

// 20h to 7Eh, and LF, which is shown as a line feed.
inline bool isPlain(unsigned char byte) { return (byte >= 0x20 && byte < 0x7f) || byte == '\n'; }

// Copies the bytes at the front of the text that the transcript shows as
// themselves, and answers how many there were; plainly.
inline std::size_t copyPlainPlain(const char* text, std::size_t size, char* out) {
  std::size_t done = 0;
  while (done < size && isPlain(static_cast<unsigned char>(text[done]))) {
    out[done] = text[done];
    ++done;
  }
  return done;
}

// The same, with texts of 4 to 15 bytes as two overlapping words, checked
// eight or four bytes at a time. It is no SIMD and also serves builds
// without it.
inline std::size_t copyPlainShort(const char* text, std::size_t size, char* out) {
  if (size >= 4 && size < 16) {
    std::size_t word = size >= 8 ? 8 : 4;
    std::uint64_t first = 0, last = 0;
    std::memcpy(&first, text, word);
    std::memcpy(&last, text + size - word, word);
    const std::uint64_t ones = word == 8 ? 0x0101010101010101ull : 0x01010101ull;
    const std::uint64_t high = ones * 0x80;
    auto plain = [&](std::uint64_t bytes) { return (((bytes - ones * 0x20) | (bytes + ones) | bytes) & high) == 0; };
    if (plain(first) && plain(last)) {
      std::memcpy(out, text, word);
      std::memcpy(out + size - word, text + size - word, word);
      return size;
    }
  }
  return copyPlainPlain(text, size, out);
}

#if defined(KAVELOR_SSE2)
inline std::size_t copyPlainSse2(const char* text, std::size_t size, char* out) {
  if (size < 16) return copyPlainShort(text, size, out);
  const __m128i belowPlain = _mm_set1_epi8(0x1f);
  const __m128i delete_ = _mm_set1_epi8(0x7f);
  const __m128i lineFeed = _mm_set1_epi8('\n');
  auto plainBits = [&](__m128i bytes) {
    // Signed compares: bytes from 80h on are negative and fail the first.
    __m128i plain = _mm_and_si128(_mm_cmpgt_epi8(bytes, belowPlain), _mm_cmplt_epi8(bytes, delete_));
    plain = _mm_or_si128(plain, _mm_cmpeq_epi8(bytes, lineFeed));
    return static_cast<unsigned>(_mm_movemask_epi8(plain));
  };
  std::size_t done = 0;
  while (done + 16 <= size) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + done));
    unsigned bits = plainBits(bytes);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + done), bytes);
    if (bits != 0xffff) return done + static_cast<std::size_t>(std::countr_zero(~bits & 0xffff));
    done += 16;
  }
  if (done == size) return size;
  // The last 16 bytes, overlapping those already copied.
  std::size_t from = size - 16;
  __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + from));
  unsigned bits = plainBits(bytes);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + from), bytes);
  if (bits == 0xffff) return size;
  return std::max(done, from + static_cast<std::size_t>(std::countr_zero(~bits & 0xffff)));
}
#endif

// The same. It may write bytes past the answer, but no further than
// out + size. Gain of SSE2: a run with the transcript to /dev/null took
// 2.30 s against 3.09 s with the plain version (2.86 s with the
// sixteen-byte path alone off, 2.49 s with the short texts' word path alone
// off); alone, 0.27 s/GiB against 0.81 s/GiB.
inline std::size_t copyPlain(const char* text, std::size_t size, char* out) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return copyPlainAvx512(text, size, out);
    case KernelVersion::kAvx2: return copyPlainAvx2(text, size, out);
    case KernelVersion::kPlain: return copyPlainPlain(text, size, out);
    default: return copyPlainSse2(text, size, out);
  }
#else
  return copyPlainShort(text, size, out);
#endif
}

// --- The Console: control codes. ---

// Codes 7, 9 to 13 and 28 to 31 act instead of being shown.
inline constexpr std::array<bool, 256> kControlCodes = [] {
  std::array<bool, 256> table{};
  for (int code : {7, 9, 10, 11, 12, 13, 28, 29, 30, 31}) table[static_cast<std::size_t>(code)] = true;
  return table;
}();

inline bool isControlCode(unsigned char byte) { return kControlCodes[byte]; }

// The first control code in [at, end), or end; plainly.
inline const char* findControlPlain(const char* at, const char* end) {
  while (at < end && !isControlCode(static_cast<unsigned char>(*at))) ++at;
  return at;
}

#if defined(KAVELOR_SSE2)
// Every control code is below 20h, so sixteen bytes at a time are passed
// over when none of them is.
inline const char* findControlSse2(const char* at, const char* end) {
  const __m128i highestLow = _mm_set1_epi8(0x1f);
  while (end - at >= 16) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    unsigned low = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestLow), bytes)));
    while (low != 0) {
      const char* candidate = at + std::countr_zero(low);
      if (isControlCode(static_cast<unsigned char>(*candidate))) return candidate;
      low &= low - 1;
    }
    at += 16;
  }
  return findControlPlain(at, end);
}
#endif

// The same. The Console model runs only on a terminal. Gain of SSE2: a run
// on an 80x25 pseudo-terminal over the 256 MiB log took 1.19 s against
// 1.28 s with the plain version (medians of 15; the title box's 0.3 s
// pause included); alone, 0.39 s/GiB against 0.93 s/GiB.
inline const char* findControl(const char* at, const char* end) {
#if defined(KAVELOR_SSE2)
  switch (scan_detail::gKernels) {
    case KernelVersion::kAvx512: return findControlAvx512(at, end);
    case KernelVersion::kAvx2: return findControlAvx2(at, end);
    case KernelVersion::kPlain: return findControlPlain(at, end);
    default: return findControlSse2(at, end);
  }
#else
  return findControlPlain(at, end);
#endif
}

}  // namespace kavelor
