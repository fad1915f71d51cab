/*
 * Turns a command tail into a cookbook folder, and the outcome of the cookbook job into a report
 * and an exit status. Report lines gather in one string, handed over in a single call whether the
 * job succeeds, fails or is interrupted.
 */
#include "run/cookbook_run.h"

#include "cookbook/cookbook_failure.h"
#include "cookbook/cookbook_job.h"
#include "io/run_failure.h"
#include "run/report_lines.h"
#include "run/run_driver.h"

namespace kavelor {

namespace {

// The closing blank is part of the match, so "--cookbookX" is not taken for the option.
constexpr std::string_view kCookbookOption = "--cookbook ";

}  // namespace

std::optional<std::string> cookbookFolderOf(const std::string& tail, FileSystem& fileSystem) {
  if (!tail.starts_with(kCookbookOption) || tail.size() == kCookbookOption.size()) return std::nullopt;
  FileIdentity named;
  // An existing file whose name is the whole tail, such as "--cookbook a", wins over the option.
  if (fileSystem.identityOf(tail, named)) return std::nullopt;
  return tail.substr(kCookbookOption.size());
}

int CookbookRun(const std::string& folder, RunOutput& output) {
  std::string report;
  // Name and text both pass through visible(); the prefix, the separator and the newline are added
  // raw.
  auto line = [&](std::string_view name, std::string_view text) {
    report += kPrefix;
    report += visible(name);
    report += ": ";
    report += visible(text);
    report += '\n';
  };
  try {
    const CookbookSummary summary = makeCookbook(folder);
    if (summary.counts.empty()) line("cookbook", "no export file in the current folder; the cookbook is empty");
    for (const FileCount& count : summary.counts) line(count.file, counted(count.records, "record", "records"));
    line("cookbook", summary.merged == 0 ? "0 records stood more than once (a log run twice)"
                                         : counted(summary.merged, "record stood", "records stood") +
                                               " more than once (a log run twice) and " +
                                               (summary.merged == 1 ? "was" : "were") + " merged into one recipe");
    for (const std::string& warning : summary.warnings) line("warning", warning);
    line("cookbook", counted(summary.recipes, "recipe", "recipes") + " written: " + summary.index);
    output.standardError(report);
    return kExitNormal;
  } catch (const CookbookFailure& failure) {
    // makeCookbook threw before any line was added, so this line is the whole report.
    line(failure.name, failure.message + ": " + failure.cause);
    output.standardError(report);
    return kExitFailure;
  } catch (const RunInterrupted& interrupted) {
    line("cookbook", "stopped by signal " + std::to_string(interrupted.signalNumber) + "; " + folder +
                         " holds part of the cookbook");
    output.standardError(report);
    // SIGINT, number 2, gives 130.
    return 128 + interrupted.signalNumber;
  }
}

}  // namespace kavelor
