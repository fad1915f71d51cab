#include "io/signals.h"

#include <signal.h>

#include <initializer_list>

#include "base/termination.h"

namespace kavelor {

namespace {

extern "C" void onTerminationSignal(int signalNumber) { noteTerminationSignal(signalNumber); }

}  // namespace

int pendingSignal() { return terminationSignal(); }

void installSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or write returns and sees the signal
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaction(signalNumber, &action, nullptr);
  installWakeSignal();
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);
  // A write past the file-size limit then fails with EFBIG, so that an
  // export file ends in its failure report and a transcript is reported
  // cut short, where the signal would end the run with nothing said.
  sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace kavelor
