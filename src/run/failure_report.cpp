#include "run/failure_report.h"

#include <array>
#include <cstdio>

#include "io/run_failure.h"

namespace kavelor {

namespace {

// Each message reports its own fixed location, so that two failures with
// different causes never look alike.
struct Location {
  std::string_view message;
  unsigned offset;
};
constexpr std::array<Location, 12> kLocations = {{
    {kBadFileNameOrNumber, 0x0034},
    {kFileNotFound, 0x005A},
    {kPathNotFound, 0x0076},
    {kBadFileName, 0x0091},
    {kPermissionDenied, 0x00B2},
    {kPathFileAccessError, 0x00D7},
    {kTooManyFiles, 0x01E4},
    {kFileAlreadyOpen, 0x0212},
    {kDiskFull, 0x0248},
    {kDeviceIoError, 0x0263},
    {kInputPastEndOfFile, 0x02A1},
    {kIllegalFunctionCall, 0x02C6},
}};
constexpr unsigned kSegment = 0x1F4B;

}  // namespace

std::string failureReportLine(std::string_view message) {
  // Stays in use for a message that the table does not hold; messages are matched by their text.
  unsigned offset = 0x0010;
  for (const Location& location : kLocations)
    if (location.message == message) offset = location.offset;
  char address[16];
  // "Disk full" gives 1F4B:0248, nine characters that fit the buffer with their terminating zero.
  std::snprintf(address, sizeof address, "%04X:%04X", kSegment, offset);
  std::string line(message);
  line += " in module ";
  line += kModuleName;
  line += " at address ";
  line += address;
  return line;
}

void failureReport(Display& display, InputLog& input, ExportFile& exportFile, std::string_view message,
                   RunOutput* inPlaceOfScreen) {
  if (inPlaceOfScreen != nullptr) {
    // A standard output that is a regular file is never the console: there
    // is no key to wait for.
    inPlaceOfScreen->standardError(failureReportLine(message) + "\n");
    exportFile.closeAll(true);
    input.close();
    return;
  }
  display.lineEnd();
  display.printLine(failureReportLine(message));
  exportFile.closeAll(true);
  input.close();
  if (display.interactive()) {
    display.lineEnd();
    display.print(kHitAnyKey);
    display.finish();
    display.pause();
    display.waitForKey();
    display.lineEnd();
  }
  display.finish();
}

}  // namespace kavelor
