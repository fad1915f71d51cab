// Lines the reader holds, in the order of the log: those read ahead from a
// pipe and waiting to be handed out, and before them those handed out that
// are kept to be read back (a Compu-Chef recipe's body until its trailer). A line that lies in
// the reader's buffer stays there, uncopied, until the buffer is filled
// again; then, and for any other line, up to a few MiB of them are copied
// to memory. Beyond that a line of a log that can be read at any offset is
// not copied at all but read again from the log; a line of any other log (a
// pipe) goes to an unnamed scratch file, so that long lines cost disk, not
// memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"
#include "io/output_hook.h"

namespace kavelor {

class HeldLines {
 public:
  // The most bytes of lines copied to memory; a power of two.
  static constexpr std::size_t kMemoryLimit = 4 * 1024 * 1024;

  // `memoryLimit`, a power of two, is smaller only in tests.
  explicit HeldLines(FileSystem& fileSystem, std::size_t memoryLimit = kMemoryLimit)
      : fileSystem_(fileSystem), memoryLimit_(memoryLimit) {}
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // The log the lines come from when it can be read at any offset, else -1.
  void setLog(int descriptor) { log_ = descriptor; }
  // Told before every write to the scratch file (beforeScratchWrite).
  void setOutputHook(OutputHook* hook) { hook_ = hook; }
  // The reader's buffer, from which add can keep lines where they lie.
  void setReadBuffer(const char* data) { readBuffer_ = data; }

  std::size_t waiting() const { return static_cast<std::size_t>(end_ - taken_); }
  std::size_t taken() const { return static_cast<std::size_t>(taken_ - first_); }
  // The bytes of memory taken by lines copied there, the room of lines
  // forgotten since it was last needed included.
  std::size_t memoryBytes() const { return static_cast<std::size_t>(ringTail_ - ringHead_); }
  // Whether lines may be kept where they lie in the reader's buffer.
  bool inReadBuffer() const { return inReadBuffer_; }

  // Keeps one more line, after the others, whose bytes stand at [from, to)
  // in the log, its line end included. A line that lies whole in the
  // reader's buffer, which then stands at `bufferAt` in the log (else
  // kElsewhere), is kept there until copyOutOfReadBuffer. Throws RunFailure
  // when the scratch file fails.
  static constexpr std::uint64_t kElsewhere = ~std::uint64_t{0};
  void add(std::string_view line, std::uint64_t from, std::uint64_t to, std::uint64_t bufferAt);
  // Copies the lines kept in the reader's buffer elsewhere, before the
  // buffer is filled again.
  void copyOutOfReadBuffer();
  // Hands out the first waiting line, which then counts as taken. The text
  // stays valid until the next take, add or release, or until the reader's
  // buffer is filled again; a replay leaves it valid, so that the last line
  // taken (a trailer) can be written after the lines replayed before it.
  std::string_view take();
  // Counts the first waiting line as taken, without handing it out.
  void skip() { ++taken_; }
  // Forgets the lines taken. The room they took is given back when it is
  // needed (reclaim).
  void releaseTaken();
  // Hands `count` taken lines, from the `first` of them (0 is the earliest
  // kept), to `visit` in order; each text is valid during its visit.
  void replayTaken(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit);

 private:
  enum class Place : std::uint8_t { kMemory, kScratch, kLog, kReadBuffer };
  struct Entry {
    // In memory: the position in the ring's stream of bytes; in the scratch
    // file, the log or the reader's buffer: the offset there.
    std::uint64_t at;
    // The line's length, and above it, in the top two bits, where it is
    // (0: in memory). In the log the length is that of its bytes there,
    // which may hold NULs and hold the line end.
    std::uint64_t size;

    static constexpr int kPlaceShift = 62;
    Place place() const { return static_cast<Place>(size >> kPlaceShift); }
    std::uint64_t length() const { return size & ((std::uint64_t{1} << kPlaceShift) - 1); }
  };
  static Entry entryAt(std::uint64_t at, std::uint64_t length, Place place) {
    return {at, length | (std::uint64_t{static_cast<std::uint8_t>(place)} << Entry::kPlaceShift)};
  }

  // The line's text: where it lies, or put together in `assembled` (line_
  // for a take, replayed_ for a replay).
  std::string_view view(const Entry& line, std::string& assembled);
  Entry& entry(std::uint64_t number) { return entries_[static_cast<std::size_t>(number) & entryMask_]; }
  [[gnu::noinline]] void addSlow(std::string_view line, std::uint64_t from, std::uint64_t to, std::uint64_t bufferAt);
  void copyOut();
  void reclaim();
  Entry copied(std::string_view line, std::uint64_t from, std::uint64_t to);
  // The rare paths: kept small, so that the hot ones elsewhere stay inlined.
  [[gnu::cold]] void growEntries();
  [[gnu::cold]] void growRing(std::size_t needed);
  void toRing(std::string_view line);
  [[gnu::cold]] Entry toScratch(std::string_view line);
  [[gnu::cold]] void compactScratch();
  [[gnu::cold]] std::string_view text(const Entry& line, std::string& assembled);
  [[gnu::cold]] std::string_view readBack(const Entry& line, std::string& assembled);
  // With no line kept, memory and the scratch file are used from their start.
  void restart() {
    reclaimed_ = first_;
    inReadBuffer_ = false;
    ringHead_ = ringTail_ = 0;
    scratchHead_ = scratchTail_ = 0;
  }

  FileSystem& fileSystem_;
  const std::size_t memoryLimit_;
  int log_ = -1;
  const char* readBuffer_ = nullptr;
  std::uint64_t readBufferAt_ = 0;  // where the buffer stood in the log when a line was kept there
  bool inReadBuffer_ = false;       // lines may be kept there
  // A ring of entries, its size a power of two. The lines numbered from
  // first_ to taken_ are taken and kept, those from taken_ to end_ wait;
  // those from reclaimed_ to first_ are forgotten, but the room they took in
  // memory or the scratch file not yet given back.
  std::vector<Entry> entries_;
  std::size_t entryMask_ = 0;  // entries_.size() - 1, or 0 with none
  std::uint64_t reclaimed_ = 0;
  std::uint64_t first_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t end_ = 0;
  // A ring of bytes, its size a power of two up to memoryLimit_, holding
  // the stream from ringHead_ to ringTail_.
  std::unique_ptr<char[]> ring_;
  std::size_t ringSize_ = 0;
  std::size_t ringMask_ = 0;
  std::uint64_t ringHead_ = 0;
  std::uint64_t ringTail_ = 0;
  // The scratch file, used from scratchHead_ to scratchTail_.
  AppendTarget scratch_;
  OutputHook* hook_ = nullptr;
  std::uint64_t scratchHead_ = 0;
  std::uint64_t scratchTail_ = 0;
  std::string line_;      // a line taken, put together from the ring's two ends, or read back
  std::string replayed_;  // the same for a line replayed
  std::string raw_;       // a line's bytes as they stand in the log
};

}  // namespace kavelor
