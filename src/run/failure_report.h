// The one failure report: every failure of a file, text or console
// operation ends the run through it, with one of the fixed messages of
// io/run_failure.h.
#pragma once

#include <string>
#include <string_view>

#include "console/display.h"
#include "io/export_file.h"
#include "io/input_log.h"
#include "run/run_output.h"

namespace kavelor {

inline constexpr std::string_view kModuleName = "MAVRENTA";
inline constexpr std::string_view kHitAnyKey = "Hit any key to return to system";

// The report's first line: the message, the module and a location.
std::string failureReportLine(std::string_view message);

// Shows the report from wherever the cursor stands, closes every file and,
// when the keyboard and the screen are the console, waits for a key. With
// `inPlaceOfScreen`, standard output may not be written (it is a file of
// the run): nothing more is shown, and the report's line goes to standard
// error there.
void failureReport(Display& display, InputLog& input, ExportFile& exportFile, std::string_view message,
                   RunOutput* inPlaceOfScreen = nullptr);

}  // namespace kavelor
