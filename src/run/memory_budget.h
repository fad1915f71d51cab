// The memory budget of a run: every buffer whose size does not depend on
// the log's, at its largest, with their sum. Everything else the run holds
// is a line or a few (at most kMaxLineLength bytes each), so the sum plus
// the program itself is the run's peak, however large the log.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>

#include "console/display.h"
#include "console/transcript_writer.h"
#include "io/export_file.h"
#include "io/held_lines.h"
#include "io/input_log.h"
#include "io/look_ahead.h"
#include "io/write_hold.h"

namespace kavelor {

struct MemoryBound {
  std::string_view what;
  std::size_t bytes;
};

// A held batch of export bytes holds up to ExportFile::kHoldLimit ended
// bytes and one write more before it goes on its way; it grows by doubling.
inline constexpr std::size_t kHeldBatchBytes = std::bit_ceil(ExportFile::kHoldLimit + ExportFile::kWriteSize);

inline constexpr MemoryBound kMemoryBudget[] = {
    {"the read block, and 64 bytes of room", InputLog::kBufferSize + 64},
    {"the look's own block below the read block", LookAhead::kSideSize + 64},
    {"lines held: read ahead from a pipe, or a Compu-Chef body", HeldLines::kMemoryLimit},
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
