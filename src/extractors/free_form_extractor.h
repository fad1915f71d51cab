// The free-form export extractor: copies a recipe that already stands in
// the export form, opened by "*-*" or "-Begin Recipe Export-", into
// "free-log.exp".
#pragma once

#include "extractors/scan_context.h"

namespace kavelor {

// Entered with the opening line in the current slot, not yet echoed. Reads
// to the record's closing line; the scan then goes on at its restart point.
void FreeFormExtractor(ScanContext& context);

}  // namespace kavelor
