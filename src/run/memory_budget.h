// The memory budget of a run: the program itself, and every buffer whose
// size does not depend on the log's, at its largest, with their sum.
// Everything else the run holds is a line or a few (at most kMaxLineLength
// bytes each), so the sum is the run's peak, however large the log.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>

#include "console/display.h"
#include "console/transcript_writer.h"
#include "io/export_file.h"
#include "io/log_window.h"
#include "io/write_hold.h"

namespace kavelor {

// The program's own peak, as a run over a small log shows it.
inline constexpr std::size_t kProgramBytes = 3584 * 1024;

struct MemoryBound {
  std::string_view what;
  std::size_t bytes;
};

// A held batch of export bytes holds up to ExportFile::kHoldLimit ended
// bytes and one write more before it goes on its way; it grows by doubling.
inline constexpr std::size_t kHeldBatchBytes = std::bit_ceil(ExportFile::kHoldLimit + ExportFile::kWriteSize);

// The marks of the export writes that the held output keeps, beyond those
// of writes still held: marks of done writes are released at the latest
// once this many more are held, and so are the scan tally's undo records.
inline constexpr std::size_t kHeldMarks = 4096;

inline constexpr MemoryBound kMemoryBudget[] = {
    // What a run over a log of four short lines peaks at: the code, the
    // libraries' pages and data, the stacks of the writer threads and the
    // first pages of the buffers below (about 3,100 KiB, measured; so does
    // run.test_peak_memory, which holds the peaks of whole runs).
    {"the program itself, as a small run peaks", kProgramBytes},
    // Taken once, at its largest: the part used grows by doubling from one
    // read block, and a page costs only once a read reaches it.
    {"the window on the log: bytes kept (read ahead, a Compu-Chef body) and the read block, with 64 bytes of room",
     LogWindow::kMemoryLimit + LogWindow::kReadSize + 64},
    // The scan's reader and a replay's, each when it reads below memory.
    {"bytes read again below the window's memory, two readers", 2 * (LogWindow::kBelowSize + 64)},
    // One batch fills while the writer thread writes the other.
    {"held export bytes, two batches", 2 * kHeldBatchBytes},
    {"held writes, two batches of records", 2 * ExportFile::kHeldWritesLimit* WriteHold::writeRecordBytes()},
    // A terminal has the held screen, which grows by doubling and may pass
    // its limit once; anything else has the held transcript, and the block
    // of it that the writer thread writes meanwhile, as large.
    {"the held screen, or the held transcript and the block being written",
     std::max(2 * Display::kHeldLimit, 2 * TranscriptWriter::kHeldLimit)},
};

inline constexpr std::size_t memoryBudgetSum() {
  std::size_t sum = 0;
  for (const MemoryBound& bound : kMemoryBudget) sum += bound.bytes;
  return sum;
}

// The most the run may take.
inline constexpr std::size_t kPeakMemory = 16 * 1024 * 1024;

}  // namespace kavelor
