// kavelor: rescues the recipes in one captured text log into export files.
#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <string>
#include <vector>

#include "console/display.h"
#include "console/terminal.h"
#include "io/file_system.h"
#include "io/signals.h"
#include "run/run_driver.h"

int main(int argc, char** argv) {
#if defined(M_MMAP_THRESHOLD)
  // Buffers of 128 KiB and more come from the system and go back to it
  // when freed. By default the C library raises that bound as they are
  // freed, and then keeps the freed ones of a few MiB in its heap, resident
  // beside those in use: 2 to 4 MiB more at the peak of a run over long
  // Compu-Chef bodies, past what run/memory_budget.h counts.
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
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
