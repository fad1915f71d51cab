// Runs of lines taken at once: where the display writes straight into the
// transcript, the lines at hand that no step would treat apart from the
// others go their steps together: read in one piece by the common-line
// rule, echoed as a block and, inside a record, copied into it in one
// piece, with lineIndex, the lines handed and the signal check exact.
#pragma once

#include <cstddef>

#include "extractors/scan_context.h"

namespace kavelor {

// Where a run is taken, and so which lines it takes.
enum class RunIn {
  // Outside a recipe: every line that no test of the scan takes (none
  // opens a recipe on it, and it is not of a Meal-Master header's or
  // closing line's length), each noted for the report where the steps
  // note it; an empty one sets lineIndex back to 0.
  kOutside,
  // Inside a Meal-Master record: those of them that the copy writes as
  // they lie in the log; never the last line before a 1Ah, which the end
  // test keeps out of the record.
  kMealMasterRecord,
  // Inside an export-form record, after its first copied line: every line
  // but a closing one that the copy writes as it lies.
  kFreeFormRecord,
  // Inside a Compu-Chef recipe, read down to its trailer: every line but a
  // trailer, each echoed and counted in lineIndex; nothing is written.
  kCompuChefBody,
  // A Compu-Chef body replayed into its record: the lines that the copy
  // writes as they lie, that fit the record's open write.
  kKeptBody,
};

// The lines at hand that a run in `in` takes, at most one read block of
// them, with one look for a signal first (a termination signal ends the
// run there). A line is copied as it lies when it ends in CR LF, and a
// run in a record takes only lines that fit the record's open write, so
// that it ends no write where the copy line by line would not. Answers how
// many it took; 0 where the display does not write straight into the
// transcript.
std::size_t EchoOrdinaryLines(ScanContext& context, RunIn in);
// The same in a Compu-Chef recipe's body (RunIn::kCompuChefBody), at most
// `most` lines.
std::size_t EchoBodyLines(ScanContext& context, std::size_t most);
// The kept lines of a Compu-Chef body that replayKept hands out next, at
// most `most` of them (RunIn::kKeptBody), written into the open record in
// one piece. Answers how many.
std::size_t CopyKeptLines(ScanContext& context, std::size_t most);

}  // namespace kavelor
