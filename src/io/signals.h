// The termination signals: SIGINT, SIGTERM and SIGHUP end the run in order,
// between two lines or at a wait. A write to a regular file is never cut
// while it stores bytes; one to a pipe, a terminal or a device whose reader
// takes nothing, and a call that answers nothing but EINTR, is given up
// soon after the signal (base/termination.h).
#pragma once

namespace kavelor {

// The number of a termination signal that has arrived, or 0.
int pendingSignal();
// Makes SIGINT, SIGTERM and SIGHUP end the run in order, and stops SIGPIPE
// from killing it when the screen goes away.
void installSignalHandlers();

}  // namespace kavelor
