// The report's lines for what whole runs seldom show: many notes of a kind,
// stray triggers, lines of many line feeds, a signal, and names the shell
// must be told apart. The whole runs are in tests/e2e/test_run_report.py.
#include "run/run_report.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelor {
namespace {

RunSummary readToItsEnd(std::string logName, std::uint64_t lines) {
  RunSummary summary;
  summary.logName = std::move(logName);
  summary.logOpened = true;
  summary.linesHanded = lines;
  summary.end = RunEnd::kNormal;
  summary.logReadToItsEnd = true;
  summary.folder = "/some/folder";
  return summary;
}

TEST(RunReportTest, WarningsOfSeveralLines) {
  RunSummary summary = readToItsEnd("log.txt", 12345);
  for (std::uint64_t line : {40, 77, 91, 500, 501}) summary.tally.noteStrayTrigger(line);
  summary.tally.lineFeedLines.note(9);
  summary.tally.markerNearMisses.note(3);
  summary.tally.markerNearMisses.note(8);
  EXPECT_EQ(
      "kavelor: log.txt: 12,345 lines handled\n"
      "kavelor: log.txt: read to its end\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: no recipe found\n"
      "kavelor: warning: line 9 of log.txt holds more than 100 line feeds: lines that end in LF alone are"
      " read as one\n"
      "kavelor: warning: to give every line a CR LF end: sed 's/\\r*$/\\r/' log.txt > log-crlf.txt\n"
      "kavelor: warning: lines 40, 77, 91 and 2 more (5 in all) end in \"*****\" but started no"
      " Compu-Chef recipe: no trailer line follows within 2,048 lines\n"
      "kavelor: warning: lines 3 and 8 hold an export-form marker with blanks around it, which opens"
      " nothing: \"*-*\" must stand alone on its line, and \"-Begin Recipe Export-\" must begin it\n",
      runReport(summary));
}

TEST(RunReportTest, SignalAndTheRecordItLeftOpen) {
  RunSummary summary = readToItsEnd("log.txt", 57);
  summary.end = RunEnd::kSignal;
  summary.logReadToItsEnd = false;
  summary.signalNumber = 15;
  summary.files.push_back({"free-log.exp", 0, 1234, {}});
  summary.tally.recordBegun(ExportKind::kFreeForm, 50);
  summary.tally.runEnded(LeftOpen::kSignal);
  EXPECT_EQ(
      "kavelor: log.txt: 57 lines handled\n"
      "kavelor: ended by SIGTERM\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: free-log.exp: 1 record begun, 1 without a closing line; 1,234 bytes written\n"
      "kavelor: warning: free-log.exp: the record begun at line 50 has no closing line: the signal"
      " ended the run\n",
      runReport(summary));
}

TEST(RunReportTest, ConvertedNamesAsTheShellTakesThem) {
  const struct {
    const char* log;
    const char* command;
  } cases[] = {
      {"old.log", "sed 's/\\r*$/\\r/' old.log > old-crlf.log"},
      {"dir.d/capture", "sed 's/\\r*$/\\r/' dir.d/capture > dir.d/capture-crlf"},
      {".hidden", "sed 's/\\r*$/\\r/' .hidden > .hidden-crlf"},
      {"my log.txt", "sed 's/\\r*$/\\r/' 'my log.txt' > 'my log-crlf.txt'"},
      {"it's", "sed 's/\\r*$/\\r/' 'it'\\''s' > 'it'\\''s-crlf'"},
      {"--help", "sed 's/\\r*$/\\r/' ./--help > ./--help-crlf"},
  };
  for (const auto& c : cases) {
    RunSummary summary = readToItsEnd(c.log, 1);
    summary.tally.onlyLineHasLineFeed = true;
    const std::string report = runReport(summary);
    EXPECT_NE(std::string::npos, report.find(std::string("CR LF end: ") + c.command + "\n")) << report;
  }
}

}  // namespace
}  // namespace kavelor
