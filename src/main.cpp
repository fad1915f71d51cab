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
  return kavelor::RunDriver(arguments, fileSystem, display, kavelor::ExportFile::Writes::kHeldOnThread,
                            &output);
}
