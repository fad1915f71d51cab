#include "extractors/line_runs.h"

#include <cstdint>
#include <string_view>

#include "base/block_scan.h"
#include "extractors/compu_chef_converter.h"
#include "extractors/free_form_extractor.h"
#include "extractors/line_tests.h"

namespace kavelor {

namespace {

// The tests of the scan that may change more than the report's notes:
// every format's opening look.
constexpr unsigned kTaking = (1u << kExportKinds) - 1;

// Whether the scan's steps leave the line to the run, its `tests` set: a
// line that a format's look lets through goes on in the run when that
// format's opening test fails on it, as the steps would find; a format
// whose opening test needs its extractor's state (Meal-Master's, whose
// closing test and stage look at lines of its lengths outside a record
// too) has the line go its steps.
[[gnu::always_inline]] inline bool leftToRun(std::string_view line, unsigned tests) {
  if ((tests & kTaking) == 0) return true;
  for (const Format& format : kFormats)
    if ((tests & mayOpen(format.kind)) != 0 && (format.opens == nullptr || format.opens(line))) return false;
  return true;
}

// A line that a run in `kIn` takes, as the steps take it: lineIndex set
// as they set it; in a record, only a line copied as it lies that fits
// the `room` left. False where the run stops before the line.
template <RunIn kIn>
[[gnu::always_inline]] inline bool takeLine(std::uint64_t& lineIndex, std::string_view line, std::size_t room) {
  if constexpr (kIn == RunIn::kCompuChefBody) {
    if (isCompuChefTrailer(line)) return false;
    ++lineIndex;
  } else if constexpr (kIn == RunIn::kOutside) {
    lineIndex = line.empty() ? 0 : lineIndex + 1;
  } else {
    // The two bytes after the line's CR are at hand (takeCommon).
    const char* const end = line.data() + line.size();
    if (end[1] != '\n' || line.size() + 2 > room) return false;
    if (kIn == RunIn::kMealMasterRecord && end[2] == kEndOfFileByte) return false;
    if (kIn != RunIn::kKeptBody) ++lineIndex;
  }
  return true;
}

// The same for a line that may have a bit of lineTests (mayHaveTests):
// its look first, and the note for the report that the steps would make
// now, before its end test, as line `number`. Kept out of the run's loop,
// which most lines go through without a look.
template <RunIn kIn>
[[gnu::noinline]] bool takeLookedAt(ScanContext& context, std::string_view line, std::size_t room,
                                    std::uint64_t number) {
  const unsigned tests = lineTests(line);
  if (!leftToRun(line, tests) || !takeLine<kIn>(context.state.lineIndex, line, room)) return false;
  if ((tests & kWorthNoting) != 0) context.tally.noteLine(line, number, kIn == RunIn::kMealMasterRecord);
  return true;
}

// The lines at hand that a run in `kIn` takes, with lineIndex and the
// current line's slot set as the steps line by line set them, and the
// lines that the steps note for the report noted, by the block kernel
// `masksOf`; in a record, at most `room` bytes of them; in a Compu-Chef
// body, at most `most` lines.
template <RunIn kIn, class MasksOf>
[[gnu::always_inline]] inline std::size_t takeOrdinaryWith(ScanContext& context, std::string_view& bytes,
                                                           std::size_t room, std::size_t most, MasksOf masksOf) {
  std::uint64_t& lineIndex = context.state.lineIndex;
  std::uint64_t number = context.lineNumber();  // of the line taken last
  std::string_view last;
  auto take = [&](std::string_view line) {
    if constexpr (kIn == RunIn::kCompuChefBody || kIn == RunIn::kKeptBody) {
      if (most == 0) return false;
      --most;
    }
    if constexpr (kIn == RunIn::kFreeFormRecord) {
      if (isFreeFormClosing(line) || !takeLine<kIn>(lineIndex, line, room)) return false;
    } else if constexpr (kIn == RunIn::kCompuChefBody || kIn == RunIn::kKeptBody) {
      // No test of the scan looks at a body's lines.
      if (!takeLine<kIn>(lineIndex, line, room)) return false;
    } else if (mayHaveTests(line)) [[unlikely]] {
      if (!takeLookedAt<kIn>(context, line, room, number + 1)) return false;
    } else if (!takeLine<kIn>(lineIndex, line, room)) {
      return false;
    }
    if constexpr (kIn != RunIn::kOutside && kIn != RunIn::kCompuChefBody) room -= line.size() + 2;
    ++number;
    last = line;
    return true;
  };
  // A replayed body is handed out again, by the replay: the scan's line
  // stays as it is.
  if constexpr (kIn == RunIn::kKeptBody)
    return context.input.replayCommonLines(LogWindow::kReadSize, take, bytes, masksOf);
  const std::size_t lines = context.input.readCommonLines(LogWindow::kReadSize, take, bytes, masksOf);
  // The slot holds the line read last, as after the steps one by one.
  if (lines != 0) context.state.currentLine() = last;
  return lines;
}

#if defined(KAVELOR_SSE2)
// The wide versions, built for their targets so that the walk inlines the
// kernel.
struct Avx2Masks {
  __attribute__((target("avx2"))) LineBlock operator()(const char* from, char mark) const {
    return lineBlockAvx2(from, mark);
  }
};
struct Avx512Masks {
  __attribute__((target("avx512f,avx512bw"))) LineBlock operator()(const char* from, char mark) const {
    return lineBlockAvx512(from, mark);
  }
};

template <RunIn kIn>
__attribute__((target("avx2"), flatten)) std::size_t takeOrdinaryAvx2(ScanContext& context, std::string_view& bytes,
                                                                      std::size_t room, std::size_t most) {
  return takeOrdinaryWith<kIn>(context, bytes, room, most, Avx2Masks{});
}

template <RunIn kIn>
__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t takeOrdinaryAvx512(ScanContext& context,
                                                                                    std::string_view& bytes,
                                                                                    std::size_t room,
                                                                                    std::size_t most) {
  return takeOrdinaryWith<kIn>(context, bytes, room, most, Avx512Masks{});
}
#endif

template <RunIn kIn>
std::size_t takeOrdinary(ScanContext& context, std::string_view& bytes, std::size_t room, std::size_t most = 0) {
#if defined(KAVELOR_SSE2)
  switch (activeKernels()) {
    case KernelVersion::kAvx512: return takeOrdinaryAvx512<kIn>(context, bytes, room, most);
    case KernelVersion::kAvx2: return takeOrdinaryAvx2<kIn>(context, bytes, room, most);
    case KernelVersion::kPlain: return takeOrdinaryWith<kIn>(context, bytes, room, most, lineBlockPlain);
    default: return takeOrdinaryWith<kIn>(context, bytes, room, most, lineBlockSse2);
  }
#else
  return takeOrdinaryWith<kIn>(context, bytes, room, most, lineBlockWords);
#endif
}

// A run in a record: its lines are echoed, then copied into it.
template <RunIn kIn>
std::size_t echoAndCopy(ScanContext& context) {
  // A record whose stream is closed has its copy fail line by line.
  const std::size_t room = context.exportFile.roomInWrite();
  if (room == 0) return 0;
  std::string_view bytes;
  const std::size_t lines = takeOrdinary<kIn>(context, bytes, room);
  if (lines != 0) {
    context.display.printLines(bytes.data(), bytes.size());
    context.exportFile.writeLines(bytes);
  }
  return lines;
}

}  // namespace

std::size_t EchoOrdinaryLines(ScanContext& context, RunIn in) {
  if (!context.display.printsLinesToTranscript()) return 0;
  if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  switch (in) {
    case RunIn::kOutside: {
      std::string_view bytes;
      const std::size_t lines = takeOrdinary<RunIn::kOutside>(context, bytes, 0);
      if (lines != 0) context.display.printLines(bytes.data(), bytes.size());
      return lines;
    }
    case RunIn::kMealMasterRecord: return echoAndCopy<RunIn::kMealMasterRecord>(context);
    case RunIn::kFreeFormRecord: return echoAndCopy<RunIn::kFreeFormRecord>(context);
    // A body's runs are counted: EchoBodyLines, CopyKeptLines.
    case RunIn::kCompuChefBody:
    case RunIn::kKeptBody: return 0;
  }
  return 0;
}

std::size_t EchoBodyLines(ScanContext& context, std::size_t most) {
  if (most == 0 || !context.display.printsLinesToTranscript()) return 0;
  if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  std::string_view bytes;
  const std::size_t lines = takeOrdinary<RunIn::kCompuChefBody>(context, bytes, 0, most);
  if (lines != 0) context.display.printLines(bytes.data(), bytes.size());
  return lines;
}

std::size_t CopyKeptLines(ScanContext& context, std::size_t most) {
  const std::size_t room = context.exportFile.roomInWrite();
  if (room == 0) return 0;
  std::string_view bytes;
  const std::size_t lines = takeOrdinary<RunIn::kKeptBody>(context, bytes, room, most);
  if (lines != 0) context.exportFile.writeLines(bytes);
  return lines;
}

}  // namespace kavelor
