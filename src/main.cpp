// kavelor: rescues the recipes in one captured text log into export files.
#include <string>
#include <vector>

#include "console/display.h"
#include "console/terminal.h"
#include "io/file_system.h"
#include "io/signals.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
  kavelor::openClosedStandardDescriptors();
  kavelor::installSignalHandlers();
  kavelor::PosixTerminal terminal;
  kavelor::PosixFileSystem fileSystem;
  kavelor::Display display = kavelor::Display::forTerminal(terminal);
  kavelor::PosixRunOutput output;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  int status = kavelor::RunDriver(arguments, fileSystem, display, kavelor::ExportFile::Writes::kHeldOnThread, &output);
  // A transcript cut short by a full or failing file is told once, after
  // the report; a failure and a signal keep their own status.
  if (const int error = terminal.lostWriteError(); error != 0) {
    output.standardError(kavelor::lostTranscriptLine(error, status == kavelor::kExitNormal));
    if (status == kavelor::kExitNormal) status = kavelor::kExitTranscriptLost;
  }
  return status;
}
