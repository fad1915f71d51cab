#include "run/scan_loop.h"

#include "base/formats.h"
#include "console/screens.h"
#include "extractors/compu_chef_converter.h"
#include "extractors/free_form_extractor.h"
#include "extractors/line_tests.h"
#include "extractors/meal_master_extractor.h"
#include "extractors/vittles_converter.h"
#include "io/text.h"

namespace kavelor {

// Each line goes through these steps, in this order:
//   end test        the log at its end: return
//   ordinary lines  outside a recipe or inside a Meal-Master record, on a
//                   transcript: the lines at hand that no test below can
//                   take, at once (EchoOrdinaryLines; in a record, those
//                   that the copy writes as they lie), then the end test
//                   again
//   read            the next line, into slot lineIndex + 1, and the look at
//                   its length, first and last byte that tells which of the
//                   tests below can pass on it (lineTests); the others are
//                   skipped
//   Vittles header  hand over to the Vittles converter, then go on with its
//                   last line
//   export markers  hand over to the free-form extractor, then restart
//   echo
//   empty line      outside a recipe: lineIndex back to 0, next line
//   Meal-Master     examineTitledLine: a header reads the next line at once,
//                   a closing line goes to the end test
//   notes           for the report: the near misses of a line that opened
//                   nothing
//   end test        so the last line is never copied nor a trigger
//   copy            into an open Meal-Master record
//   Compu-Chef      a trigger with a trailer within reach hands over to the
//                   Compu-Chef converter
//   end test        of the next line's pass; after a line that started no
//                   look for a Compu-Chef trailer nothing was read since the
//                   end test before the copy, which has answered it
namespace {

// Where a run of lines is taken, and so which lines it takes.
enum class RunIn {
  // Outside a recipe: every line that no test can take (lineTests gives
  // none, or only the empty line's); an empty one sets lineIndex back to 0.
  kOutside,
  // Inside a Meal-Master record: those of them that the copy writes as they
  // lie in the log, ended by CR LF, and that fit the record's open write
  // (`room` bytes), so that the run ends no write where the copy line by
  // line would not; never the last line before a 1Ah, which the end test
  // keeps out of the record.
  kMealMasterRecord,
};

// The lines at hand that a run takes, with lineIndex and the current
// line's slot set as the steps below set them, by the block kernel
// `masksOf`.
template <RunIn kIn, class MasksOf>
[[gnu::always_inline]] inline std::size_t takeOrdinaryWith(ScanContext& context, std::string_view& bytes,
                                                           std::size_t room, MasksOf masksOf) {
  std::uint64_t& lineIndex = context.state.lineIndex;
  std::string_view last;
  const std::size_t lines = context.input.readCommonLines(
      LogWindow::kReadSize,
      [&](std::string_view line) {
        if ((lineTests(line) & ~unsigned{kEmptyLine}) != 0) return false;
        if constexpr (kIn == RunIn::kMealMasterRecord) {
          // The two bytes after the line's CR are at hand (takeCommon).
          const char* const end = line.data() + line.size();
          if (end[1] != '\n' || end[2] == kEndOfFileByte || line.size() + 2 > room) return false;
          room -= line.size() + 2;
          ++lineIndex;
        } else {
          lineIndex = line.empty() ? 0 : lineIndex + 1;
        }
        last = line;
        return true;
      },
      bytes, masksOf);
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
                                                                      std::size_t room) {
  return takeOrdinaryWith<kIn>(context, bytes, room, Avx2Masks{});
}

template <RunIn kIn>
__attribute__((target("avx512f,avx512bw"), flatten)) std::size_t takeOrdinaryAvx512(ScanContext& context,
                                                                                    std::string_view& bytes,
                                                                                    std::size_t room) {
  return takeOrdinaryWith<kIn>(context, bytes, room, Avx512Masks{});
}
#endif

template <RunIn kIn>
std::size_t takeOrdinary(ScanContext& context, std::string_view& bytes, std::size_t room) {
#if defined(KAVELOR_SSE2)
  switch (activeKernels()) {
    case KernelVersion::kAvx512: return takeOrdinaryAvx512<kIn>(context, bytes, room);
    case KernelVersion::kAvx2: return takeOrdinaryAvx2<kIn>(context, bytes, room);
    case KernelVersion::kPlain: return takeOrdinaryWith<kIn>(context, bytes, room, lineBlockPlain);
    default: return takeOrdinaryWith<kIn>(context, bytes, room, lineBlockSse2);
  }
#else
  return takeOrdinaryWith<kIn>(context, bytes, room, lineBlockWords);
#endif
}

// Where lines go straight into the transcript, outside a recipe or inside
// a Meal-Master record: the lines at hand that a run takes (RunIn) go
// their steps all at once: each is read, echoed and, in a record, copied
// into it, exactly as the loop would; at most one read block of them,
// with one look for a signal. Answers how many.
std::size_t EchoOrdinaryLines(ScanContext& context) {
  if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  std::string_view bytes;
  if (context.state.recipePhase == RecipePhase::kOutside) {
    const std::size_t lines = takeOrdinary<RunIn::kOutside>(context, bytes, 0);
    if (lines != 0) context.display.printLines(bytes.data(), bytes.size());
    return lines;
  }
  // A record whose stream is closed has its copy fail line by line.
  const std::size_t room = context.exportFile.roomInWrite();
  if (room == 0) return 0;
  const std::size_t lines = takeOrdinary<RunIn::kMealMasterRecord>(context, bytes, room);
  if (lines != 0) {
    context.display.printLines(bytes.data(), bytes.size());
    copyLines(context, bytes);
  }
  return lines;
}

}  // namespace

void ScanLoop(ScanContext& context) {
  ScanState& state = context.state;
  std::string_view& line = state.currentLine();
  ScanTally& tally = context.tally;
  MealMasterState mealMaster;
  CompuChefState compuChef;
  bool testEnd = true;
  // A record of the Meal-Master format loses its next lines to another
  // format's marker on the current line.
  auto noteCut = [&] {
    if (state.recipePhase == RecipePhase::kMealMasterRecord)
      tally.recordCutShort(ExportKind::kMealMaster, context.lineNumber());
  };
  const bool byRuns = context.display.printsLinesToTranscript();
  for (;;) {
    // End test (and the last end test of the line before).
    if (testEnd && context.input.atEnd()) return;
    testEnd = true;

    // Runs of ordinary lines outside a recipe or inside a Meal-Master
    // record, then the end test of the last of them.
    if (byRuns && (state.recipePhase == RecipePhase::kOutside || state.recipePhase == RecipePhase::kMealMasterRecord) &&
        EchoOrdinaryLines(context) != 0 && context.input.atEnd())
      return;

    context.readNextLine();
    unsigned tests = lineTests(line);

    // Vittles header, whatever recipePhase is.
    if (opensOn(exportFormat(ExportKind::kVittles), line, tests)) {
      noteCut();
      state.lineIndex = 1;
      line = kBeginMarker;
      VittlesConverter(context);
      tests = lineTests(line);  // of the converter's last line, which goes on
    }

    // Export-form markers; the free-form extractor ends at the restart point.
    if (opensOn(exportFormat(ExportKind::kFreeForm), line, tests)) {
      noteCut();
      FreeFormExtractor(context);
      state.lineIndex = 0;
      state.recipePhase = RecipePhase::kOutside;
      continue;
    }

    EchoLine(context.display, line);

    // An empty line outside a recipe; a line of blanks is not empty.
    if ((tests & kEmptyLine) != 0 && state.recipePhase == RecipePhase::kOutside) {
      state.lineIndex = 0;
      continue;
    }

    // Meal-Master: after a header the next line is read without an end test.
    if ((tests & mayOpen(ExportKind::kMealMaster)) != 0) {
      switch (examineTitledLine(context, mealMaster)) {
        case MealMasterAnswer::kOpened: testEnd = false; continue;
        case MealMasterAnswer::kClosed: continue;
        case MealMasterAnswer::kNone: break;
      }
    }
    if ((tests & kWorthNoting) != 0) context.noteLine();

    // So the last line of the log is never copied and never starts a
    // Compu-Chef conversion.
    if (context.input.atEnd()) return;

    if (state.recipePhase == RecipePhase::kMealMasterRecord) copyLine(context);

    // A line ending in "*****" starts a recipe only with a trailer below
    // it within reach; otherwise it is an ordinary line, and the lines
    // below come to this loop as if no look had been.
    if (opensOn(exportFormat(ExportKind::kCompuChef), line, tests)) {
      if (trailerWithinReach(context, compuChef)) {
        noteCut();
        state.compuChefStart = state.lineIndex;
        state.recipePhase = RecipePhase::kCompuChefHandOver;
        CompuChefConverter(context, compuChef);
      } else {
        tally.noteStrayTrigger(context.lineNumber(), context.input.lookBounded());
      }
    } else {
      testEnd = false;
    }
  }
}

}  // namespace kavelor
