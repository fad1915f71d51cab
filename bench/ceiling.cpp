// The ceiling of one pass over a log, for bench/run: what one thread that
// must read the log, find every line end, render every line as the
// transcript shows it and write the result takes at least.
//
//     kavelor_ceiling LOG > TRANSCRIPT
//
// It reads the log in blocks into a page-aligned buffer, ends lines by the
// reading rules (a CR ends a line unless it follows an LF of the same line,
// an LF right after it is dropped, NUL is dropped, 1Ah or the physical end
// ends the input), renders each line with the transcript's glyphs and a line
// feed, and writes to standard output in large blocks. It has no scan, no
// export files, no screens and no line-length limit: on a log without
// marker lines its output is the program's transcript less the fixed screens.
#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_scan.h"
#include "console/transcript_glyphs.h"

namespace {

using kavelor::kEndOfFileByte;

constexpr std::size_t kBlockSize = 1024 * 1024;
constexpr std::size_t kOutSize = 1024 * 1024;
constexpr std::size_t kPiece = 16 * 1024;  // rendered at a time

class Output {
 public:
  Output() : buffer_(static_cast<char*>(std::malloc(kOutSize))) {}
  ~Output() { std::free(buffer_); }

  void render(const char* text, std::size_t size) {
    while (size > 0) {
      std::size_t piece = size < kPiece ? size : kPiece;
      if (kOutSize - used_ < kavelor::transcriptRoom(piece)) flush();
      used_ += kavelor::renderTranscript(text, piece, buffer_ + used_);
      text += piece;
      size -= piece;
    }
  }
  void lineEnd() {
    if (used_ == kOutSize) flush();
    buffer_[used_++] = '\n';
  }
  void flush() {
    for (std::size_t done = 0; done < used_;) {
      ssize_t wrote = ::write(1, buffer_ + done, used_ - done);
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) {
        std::perror("kavelor_ceiling: write");
        std::exit(1);
      }
      done += static_cast<std::size_t>(wrote);
    }
    used_ = 0;
  }

 private:
  char* buffer_;
  std::size_t used_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kavelor_ceiling LOG\n");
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

  int previous = -1;    // the raw byte before the unread rest, on this line; -1 at its start
  bool lineOpen = false;  // bytes taken since the last line end
  bool dropLineFeed = false;  // a CR ended the last block's last line
  for (bool ended = false; !ended;) {
    ssize_t got = ::read(log, data, kBlockSize);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      std::perror(argv[1]);
      return 1;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    if (size == 0) break;
    std::size_t run = 0;  // the start of the bytes not yet rendered
    if (dropLineFeed && data[0] == '\n') run = 1;
    dropLineFeed = false;
    // Every CR, NUL and 1Ah of the block, 64 bytes at a time; the buffer
    // has room for the last loads, whose bits past the end are cleared.
    for (std::size_t base = 0; base < size && !ended; base += 64) {
      std::uint64_t bits = kavelor::specialBits(data + base);
      if (size - base < 64) bits &= (std::uint64_t{1} << (size - base)) - 1;
      for (; bits != 0; bits &= bits - 1) {
        const std::size_t special = base + static_cast<std::size_t>(std::countr_zero(bits));
        const char byte = data[special];
        int before = special > run ? static_cast<unsigned char>(data[special - 1]) : previous;
        if (byte == '\r' && before == '\n') continue;  // text, rendered with its run
        out.render(data + run, special - run);
        if (special > run) lineOpen = true;
        run = special + 1;
        if (byte == kEndOfFileByte) {
          ended = true;
          break;
        }
        if (byte == '\0') {
          previous = 0;
          lineOpen = true;
          continue;
        }
        // A CR that ends the line; an LF right after it is dropped.
        out.lineEnd();
        previous = -1;
        lineOpen = false;
        if (run == size)
          dropLineFeed = true;
        else if (data[run] == '\n')
          ++run;
      }
    }
    if (!ended && size > run) {
      out.render(data + run, size - run);
      previous = static_cast<unsigned char>(data[size - 1]);
      lineOpen = true;
    }
  }
  if (lineOpen) out.lineEnd();  // the last line needs no line end
  out.flush();
  std::free(data);
  ::close(log);
  return 0;
}
