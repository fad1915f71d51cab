// The free-form export extractor: copies a recipe that already stands in
// the export form, opened by "*-*" or "-Begin Recipe Export-", into
// "free-log.exp".
#pragma once

#include <string_view>

#include "base/record_markers.h"
#include "extractors/scan_context.h"

namespace kavelor {

// Whether `line` closes the record, once a line of it has been copied.
inline bool isFreeFormClosing(std::string_view line) { return line == kShortDelimiter || line == kEndMarker; }

// Entered with the opening line in the current slot, not yet echoed. Reads
// to the record's closing line; the scan then goes on at its restart point.
void FreeFormExtractor(ScanContext& context);

}  // namespace kavelor
