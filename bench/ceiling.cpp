// The limit of one pass over a log, for bench/run: the fastest that a
// program can read the log, find every line end, render every line as the
// transcript shows it and write the result.
//
//     kavelor_ceiling LOG > TRANSCRIPT
//     kavelor_ceiling --kernels      names the version of the kernels it uses
//
// It reads the log in large blocks, ends lines by the reading rules (a CR
// ends a line unless it follows an LF of the same line, an LF right after
// it is dropped, NUL is dropped, 1Ah or the physical end ends the input),
// renders each line with the transcript's glyphs and a line feed, and
// writes to standard output in large blocks. It has no scan, no export
// files, no screens and no line-length limit: on a log without marker lines
// its output is the program's transcript less the fixed screens. Writes to
// a regular file or a pipe go out on a thread of their own.
//
// The log goes 64 bytes at a time. A block of bytes 20h to 7Eh, LF and CR
// in which every CR ends a line is written at once: each CR becomes a line
// feed and each LF right after one is dropped, by one compress instruction
// (AVX-512 VBMI2) or by copies of the pieces between the dropped LFs
// (every other version). Any other block goes from one byte that is not
// 20h to 7Eh to the next, with the runs between them copied whole. The
// kernels' version is the program's own (KAVELOR_KERNELS, for tests, names
// another).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>

#include "base/block_scan.h"
#include "base/byte_scan.h"
#include "console/transcript_glyphs.h"

#if defined(KAVELOR_SSE2)
#include <immintrin.h>
#endif

namespace {

using kavelor::kEndOfFileByte;
using kavelor::KernelVersion;

constexpr std::size_t kBlockSize = 256 * 1024;
constexpr std::size_t kOutSize = 1024 * 1024;
// Room past the ends of both buffers, for whole 64-byte loads and stores.
constexpr std::size_t kSlack = 128;
// The output is written when less than this is left: one block of input
// makes at most 64 glyphs of 4 bytes.
constexpr std::size_t kOutRoom = 64 * 4 + kSlack;

using Masks = kavelor::LineBlock;

// The reading rules' state between blocks.
struct State {
  bool afterLineEnd = false;   // the byte before was a CR that ended a line
  bool afterLineFeed = false;  // the byte before was an LF of the same line
  bool lineOpen = false;       // bytes taken since the last line end
  bool ended = false;          // a 1Ah ended the input
};

// Standard output in large blocks. When it is a regular file or a pipe,
// whose writes take time, a thread of its own writes one block while the
// pass fills the other.
class Output {
 public:
  Output() {
    for (char*& buffer : buffers_) buffer = static_cast<char*>(std::malloc(kOutSize + kSlack));
    struct stat status;
    if (::fstat(1, &status) == 0 && (S_ISREG(status.st_mode) || S_ISFIFO(status.st_mode)))
      writer_ = std::thread([this] { writeHandedOver(); });
  }
  ~Output() {
    if (writer_.joinable()) {
      handOver(0, true);
      writer_.join();
    }
    for (char* buffer : buffers_) std::free(buffer);
  }

  char* at() { return buffers_[current_] + used_; }
  void advance(char* to) { used_ = static_cast<std::size_t>(to - buffers_[current_]); }
  bool lowOnRoom() const { return kOutSize - used_ < kOutRoom; }
  void flush() {
    if (writer_.joinable()) {
      handOver(used_, false);
      current_ ^= 1;
    } else {
      writeAll(buffers_[current_], used_);
    }
    used_ = 0;
  }
  // Waits until every block handed over is written.
  void finish() {
    flush();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
  }

 private:
  static void writeAll(const char* bytes, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      ssize_t wrote = ::write(1, bytes + done, size - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        std::perror("kavelor_ceiling: write");
        std::_Exit(1);
      }
      done += static_cast<std::size_t>(wrote);
    }
  }
  // Hands the current block to the writer once it has written the last one.
  void handOver(std::size_t size, bool stop) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return !pending_; });
    pendingBytes_ = buffers_[current_];
    pendingSize_ = size;
    pending_ = true;
    stop_ = stop;
    changed_.notify_all();
  }
  void writeHandedOver() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return pending_; });
      if (stop_) return;
      lock.unlock();
      writeAll(pendingBytes_, pendingSize_);
      lock.lock();
      pending_ = false;
      changed_.notify_all();
    }
  }

  char* buffers_[2];
  int current_ = 0;
  std::size_t used_ = 0;
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool pending_ = false;  // a block handed over and not yet written
  bool stop_ = false;
  const char* pendingBytes_ = nullptr;
  std::size_t pendingSize_ = 0;
};

// Copies a run of up to 64 bytes as 64 bytes; both sides have the room.
[[gnu::always_inline]] inline void copyRun(char* out, const char* from) {
  char chunk[64];
  std::memcpy(chunk, from, 64);
  std::memcpy(out, chunk, 64);
}

// The block's bytes from `begin` to `end` (at most 64), one byte that is
// not 20h to 7Eh at a time; `other` has a bit for each such byte.
[[gnu::always_inline]] inline char* slowBlock(const char* block, std::size_t begin, std::size_t end,
                                              std::uint64_t other, char* out, State& state) {
  std::size_t run = begin;
  for (;;) {
    const std::size_t at = other != 0 ? static_cast<std::size_t>(std::countr_zero(other)) : end;
    if (at >= end) break;
    other &= other - 1;
    if (at > run) {
      copyRun(out, block + run);
      out += at - run;
      state.afterLineEnd = state.afterLineFeed = false;
      state.lineOpen = true;
    }
    run = at + 1;
    const char byte = block[at];
    if (state.afterLineEnd) {
      state.afterLineEnd = false;
      if (byte == '\n') continue;
    }
    switch (byte) {
      case '\r':
        // A CR after an LF of the line is text, shown as a line feed too.
        *out++ = '\n';
        state.afterLineEnd = !state.afterLineFeed;
        state.lineOpen = state.afterLineFeed;
        state.afterLineFeed = false;
        break;
      case '\n':
        *out++ = '\n';
        state.afterLineFeed = true;
        state.lineOpen = true;
        break;
      case '\0':
        state.afterLineFeed = false;
        state.lineOpen = true;
        break;
      case kEndOfFileByte: state.ended = true; return out;
      default: {
        const kavelor::TranscriptGlyph& glyph = kavelor::kTranscriptGlyphs[static_cast<unsigned char>(byte)];
        std::memcpy(out, glyph.bytes, 4);
        out += glyph.length;
        state.afterLineFeed = false;
        state.lineOpen = true;
      }
    }
  }
  if (end > run) {
    copyRun(out, block + run);
    out += end - run;
    state.afterLineEnd = state.afterLineFeed = false;
    state.lineOpen = true;
  }
  return out;
}

// The drop mask of a whole block of bytes 20h to 7Eh, LF and CR whose every
// CR ends a line (the common-line rule of block_scan.h): a bit for each LF
// of a line end. False when the block is not such a block.
[[gnu::always_inline]] inline kavelor::LineCarry carryOf(const State& state) {
  return {state.afterLineEnd, state.afterLineFeed};
}

[[gnu::always_inline]] inline bool fastBlock(const Masks& masks, const State& state, std::uint64_t& dropped) {
  if ((masks.plain | masks.returns | masks.feeds) != ~std::uint64_t{0}) return false;
  if (kavelor::uncommonBits(masks, carryOf(state)) != 0) return false;
  dropped = kavelor::endFeeds(masks, carryOf(state));
  return true;
}

[[gnu::always_inline]] inline void afterFastBlock(const Masks& masks, std::uint64_t dropped, State& state) {
  const std::uint64_t kept = ~dropped;
  if (masks.returns != 0) {
    const int last = 63 - std::countl_zero(masks.returns);
    state.lineOpen = last < 63 && (kept & ~masks.returns) >> (last + 1) != 0;
  } else {
    state.lineOpen = state.lineOpen || kept != 0;
  }
  const kavelor::LineCarry carry = kavelor::carryAfter(masks, carryOf(state));
  state.afterLineEnd = carry.endBefore;
  state.afterLineFeed = carry.textFeedBefore;
}

// The pieces of a fast block between the dropped LFs, its CRs as line
// feeds, as the transcript copies them.
[[gnu::always_inline]] inline char* copyPieces(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
  return kavelor::copyLinePieces(block, 64, cr, dropped, out);
}

// One buffer of the log through the pass; `Kernel` gives the masks and
// writes a fast block.
template <typename Kernel>
[[gnu::always_inline]] inline void passBuffer(const char* data, std::size_t size, Output& output, State& state) {
  char* out = output.at();
  for (std::size_t base = 0; base < size && !state.ended; base += 64) {
    if (output.lowOnRoom()) {
      output.advance(out);
      output.flush();
      out = output.at();
    }
    const char* block = data + base;
    const std::size_t count = size - base < 64 ? size - base : 64;
    const Masks masks = Kernel::masks(block);
    std::uint64_t dropped;
    if (count == 64 && fastBlock(masks, state, dropped)) {
      out = Kernel::writeFast(block, masks.returns, dropped, out);
      afterFastBlock(masks, dropped, state);
      output.advance(out);
      continue;
    }
    out = slowBlock(block, 0, count, ~masks.plain, out, state);
    output.advance(out);
  }
  output.advance(out);
}

struct PlainKernel {
  static Masks masks(const char* block) { return kavelor::lineBlockPlain(block, 0); }
  static char* writeFast(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
    return copyPieces(block, cr, dropped, out);
  }
};

void passPlain(const char* data, std::size_t size, Output& output, State& state) {
  passBuffer<PlainKernel>(data, size, output, state);
}

#if defined(KAVELOR_SSE2)

struct Sse2Kernel {
  static Masks masks(const char* block) { return kavelor::lineBlockSse2(block, 0); }
  static char* writeFast(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
    return copyPieces(block, cr, dropped, out);
  }
};

void passSse2(const char* data, std::size_t size, Output& output, State& state) {
  passBuffer<Sse2Kernel>(data, size, output, state);
}

#define KAVELOR_AVX2 __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt")))

struct Avx2Kernel {
  KAVELOR_AVX2 static Masks masks(const char* block) { return kavelor::lineBlockAvx2(block, 0); }
  KAVELOR_AVX2 static char* writeFast(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
    return copyPieces(block, cr, dropped, out);
  }
};

KAVELOR_AVX2 __attribute__((flatten)) void passAvx2(const char* data, std::size_t size, Output& output, State& state) {
  passBuffer<Avx2Kernel>(data, size, output, state);
}

#define KAVELOR_AVX512 __attribute__((target("avx512f,avx512bw,bmi,bmi2,lzcnt,popcnt")))
#define KAVELOR_AVX512_VBMI2 __attribute__((target("avx512f,avx512bw,avx512vbmi2,bmi,bmi2,lzcnt,popcnt")))

struct Avx512Kernel {
  KAVELOR_AVX512 static Masks masks(const char* block) { return kavelor::lineBlockAvx512(block, 0); }
  KAVELOR_AVX512 static char* writeFast(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
    return copyPieces(block, cr, dropped, out);
  }
};

struct Avx512CompressKernel : Avx512Kernel {
  KAVELOR_AVX512_VBMI2 static char* writeFast(const char* block, std::uint64_t cr, std::uint64_t dropped, char* out) {
    __m512i bytes = _mm512_mask_mov_epi8(_mm512_loadu_si512(block), cr, _mm512_set1_epi8('\n'));
    _mm512_storeu_si512(out, _mm512_maskz_compress_epi8(~dropped, bytes));
    return out + (64 - std::popcount(dropped));
  }
};

KAVELOR_AVX512 __attribute__((flatten)) void passAvx512(const char* data, std::size_t size, Output& output,
                                                        State& state) {
  passBuffer<Avx512Kernel>(data, size, output, state);
}

KAVELOR_AVX512_VBMI2 __attribute__((flatten)) void passAvx512Compress(const char* data, std::size_t size,
                                                                      Output& output, State& state) {
  passBuffer<Avx512CompressKernel>(data, size, output, state);
}

bool hasCompress() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512vbmi2");
}

#endif

using Pass = void (*)(const char*, std::size_t, Output&, State&);

// The pass of the kernels' version, and its name.
Pass choosePass(std::string_view& name) {
  name = kavelor::kernelName(kavelor::activeKernels());
  switch (kavelor::activeKernels()) {
#if defined(KAVELOR_SSE2)
    case KernelVersion::kAvx512:
      if (hasCompress()) {
        name = "avx512 (VBMI2 compress)";
        return passAvx512Compress;
      }
      return passAvx512;
    case KernelVersion::kAvx2: return passAvx2;
    case KernelVersion::kSse2: return passSse2;
#endif
    default: return passPlain;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view name;
  const Pass pass = choosePass(name);
  if (argc == 2 && std::string_view(argv[1]) == "--kernels") {
    std::printf("%.*s\n", static_cast<int>(name.size()), name.data());
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavelor_ceiling LOG | --kernels\n");
    return 2;
  }
  int log = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  if (log < 0) {
    std::perror(argv[1]);
    return 1;
  }
  ::posix_fadvise(log, 0, 0, POSIX_FADV_SEQUENTIAL);
  long page = ::sysconf(_SC_PAGESIZE);
  std::size_t alignment = page > 0 ? static_cast<std::size_t>(page) : 4096;
  char* data = static_cast<char*>(std::aligned_alloc(alignment, kBlockSize + alignment));
  std::memset(data, 0, kBlockSize + alignment);
  Output out;
  State state;
  while (!state.ended) {
    ssize_t got = ::read(log, data, kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    if (got == 0) break;
    pass(data, static_cast<std::size_t>(got), out, state);
  }
  if (state.lineOpen) {
    // The last line needs no line end.
    *out.at() = '\n';
    out.advance(out.at() + 1);
  }
  out.finish();
  std::free(data);
  ::close(log);
  return 0;
}
