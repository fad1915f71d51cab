// The cookbook: reads the export files of the current folder, whichever
// exist, under a shared lock, and writes every recipe into a folder as web
// pages, recipes.mmf and Nextcloud Cookbook's recipe.json files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "cookbook/cookbook_writers.h"
#include "io/file_system.h"

namespace kavelor {

struct CookbookSummary {
  std::vector<FileCount> counts;      // the records of each export file read
  std::size_t recipes = 0;            // the recipes written
  std::size_t merged = 0;             // records that stood before in their file
  std::vector<std::string> warnings;  // records that did not read whole, a few lines a file
  std::string index;                  // the path of index.html
};

// Writes the cookbook into `folder`, its files opened, read and written
// through `calls`. Throws CookbookFailure on a failure and RunInterrupted
// when a termination signal arrives.
CookbookSummary makeCookbook(const std::string& folder, const SystemCalls& calls = machineCalls());

}  // namespace kavelor
