// The second job: "kavelor --cookbook DIR" writes a cookbook of the export
// files in the current folder, with its report on standard error.
#pragma once

#include <optional>
#include <string>

#include "io/file_system.h"
#include "run/run_output.h"

namespace kavelor {

// DIR when the command tail is "--cookbook DIR" (DIR the rest of the tail,
// blanks included) and no file is named by the whole tail.
std::optional<std::string> cookbookFolderOf(const std::string& tail, FileSystem& fileSystem);

// Writes the cookbook into `folder` and reports; returns the exit status:
// 0 after a cookbook was written, 1 after a failure, 128+N after signal N.
int CookbookRun(const std::string& folder, RunOutput& output);

}  // namespace kavelor
