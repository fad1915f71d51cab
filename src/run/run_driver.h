// The run driver: owns the run from start to exit. Takes the input log's
// name from the command tail or the name prompt, opens the log, runs the
// scan, and ends with the end-of-file screens or the failure report.
#pragma once

#include <string>
#include <vector>

#include "console/display.h"
#include "io/export_file.h"
#include "io/file_system.h"
#include "run/run_report.h"

namespace kavelor {

enum class RunState { kStart = 0, kScanning = 4, kFinished = 6 };

inline constexpr int kExitNormal = 0;
inline constexpr int kExitFailure = 1;
// The run ended normally, but the transcript could not all be written.
inline constexpr int kExitTranscriptLost = 2;

// The program's arguments joined by single blanks, without the blanks at
// both ends.
std::string commandTail(const std::vector<std::string>& arguments);

// The one field of a line typed at the name prompt; false when something
// other than blanks follows it ("Redo from start").
bool takeNameField(std::string_view typed, std::string& name);

// Runs the whole program; returns its exit status: 0 after a normal end,
// 1 after a failure report, 128 plus the signal's number after a signal.
// `writes` says when export files are written; the tests compare the ways.
// With an `output`, a command tail of "--help" or "--version" is answered
// there (unless a file of that name exists), and the run's report goes to
// its standard error after the last screen; without one there is neither.
int RunDriver(const std::vector<std::string>& arguments, FileSystem& fileSystem, Display& display,
              ExportFile::Writes writes = ExportFile::Writes::kHeldOnThread, RunOutput* output = nullptr);

}  // namespace kavelor
