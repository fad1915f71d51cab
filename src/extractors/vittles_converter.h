// The Vittles converter: turns the recipe below a Vittles header line into
// a record of the export form in "vit-log.exp", one open per output line.
#pragma once

#include "extractors/scan_context.h"

namespace kavelor {

// Called with lineIndex 1 and "-Begin Recipe Export-" in the current slot.
// Returns at the closing line, with "-End Recipe Export-" in the current
// slot, lineIndex at that line and no export file open.
void VittlesConverter(ScanContext& context);

}  // namespace kavelor
