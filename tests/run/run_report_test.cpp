// The report's lines for what whole runs seldom show: many notes of a kind,
// stray triggers, lines of many line feeds, a signal, and names the shell
// must be told apart. The whole runs are in tests/e2e/test_run_report.py.
#include "run/run_report.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "io/run_failure.h"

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
  for (std::uint64_t line : {40, 77, 91, 500, 501}) summary.tally.strayTriggers.note(line);
  summary.tally.lineFeedLines.note(9);
  summary.tally.markerNearMisses.note(3);
  summary.tally.markerNearMisses.note(8);
  EXPECT_EQ(
      "kavelor: log.txt: 12345 lines handled\n"
      "kavelor: log.txt: read to its end\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: no recipe found\n"
      "kavelor: warning: line 9 of log.txt holds more than 100 line feeds: lines that end in LF alone are"
      " read as one\n"
      "kavelor: warning: to give every line a CR LF end: perl -015 -pe '$ends = /(?<!\\n)\\r\\z/ || $ended && $_ eq"
      " \"\\n\\r\"; $ended ? s/(?<=.)\\n\\r?/\\r\\n/gs : s/\\n\\r?/\\r\\n/g; $ended = $ends' log.txt | kavelor -\n"
      "kavelor: warning: lines 40, 77, 91 and 2 more (5 in all) end in \"*****\" but started no"
      " Compu-Chef recipe: no trailer line follows within 2048 lines\n"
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
  ScanTally tally;
  tally.recordBegun(ExportKind::kFreeForm, 50);
  tally.runEnded(LeftOpen::kSignal);
  summary.tally = tally.counts;
  EXPECT_EQ(
      "kavelor: log.txt: 57 lines handled\n"
      "kavelor: ended by SIGTERM\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: free-log.exp: 1 record begun, 1 without a closing line; 1234 bytes written\n"
      "kavelor: warning: free-log.exp: the record begun at line 50 has no closing line: the signal"
      " ended the run\n",
      runReport(summary));
}

// A read past the end of the log names the line where the log was cut
// short under the run (read once, then not there when read again); an
// ordinary one tells where the log ends.
TEST(RunReportTest, ReadsPastTheEnd) {
  RunSummary summary = readToItsEnd("log.txt", 2100);
  summary.end = RunEnd::kFailure;
  summary.message = kInputPastEndOfFile;
  summary.failureFile = "log.txt";
  summary.failureLine = 12;
  summary.cause = "log.txt got shorter while the run read it (it holds 10 bytes now)";
  EXPECT_EQ(
      "kavelor: log.txt: 2100 lines handled\n"
      "kavelor: log.txt: Input past end of file (line 12): log.txt got shorter while the run read it (it holds"
      " 10 bytes now)\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: no recipe found\n",
      runReport(summary));
  summary.failureLine = 0;
  summary.cause.clear();
  EXPECT_EQ(
      "kavelor: log.txt: 2100 lines handled\n"
      "kavelor: log.txt: Input past end of file (the log ends at line 2100)\n"
      "kavelor: export folder: /some/folder\n"
      "kavelor: no recipe found\n",
      runReport(summary));
}

TEST(RunReportTest, LineEndCureAsTheShellTakesIt) {
  const struct {
    const char* log;
    const char* command;
  } cases[] = {
      {"old.log", "sed 's/\\r*$/\\r/' old.log | kavelor -"},
      {"dir.d/capture", "sed 's/\\r*$/\\r/' dir.d/capture | kavelor -"},
      {"my log.txt", "sed 's/\\r*$/\\r/' 'my log.txt' | kavelor -"},
      {"it's", "sed 's/\\r*$/\\r/' 'it'\\''s' | kavelor -"},
      {"--help", "sed 's/\\r*$/\\r/' ./--help | kavelor -"},
  };
  for (const auto& c : cases) {
    RunSummary summary = readToItsEnd(c.log, 1);
    summary.tally.onlyLineHasLineFeed = true;
    const std::string report = runReport(summary);
    EXPECT_NE(std::string::npos, report.find(std::string("CR LF end: ") + c.command + "\n")) << report;
  }
}

TEST(RunReportTest, PerlCureTakesAQuotedNameThroughARedirection) {
  // perl's -p opens a name as the two-argument open does: "x |" would run
  // x, and ">x" would empty x. A plain name stays an argument, as sed's
  // does.
  const std::string cure = "perl -015 -pe 's/^(\\n?)-{5} *(?=\\r?$)/$1" + std::string(77, '-') + "/'";
  const struct {
    const char* log;
    const char* word;
  } cases[] = {
      {"old.log", " old.log"},       {"--help", " ./--help"},       {"touch PWNED |", " < 'touch PWNED |'"},
      {"<old.log", " < '<old.log'"}, {">old.log", " < '>old.log'"}, {"it's", " < 'it'\\''s'"},
  };
  for (const auto& c : cases) {
    RunSummary summary = readToItsEnd(c.log, 40);
    summary.tally.rulesInRecords.note(12, 5);
    const std::string report = runReport(summary);
    EXPECT_NE(std::string::npos, report.find("that rule one: " + cure + c.word + " | kavelor -\n")) << report;
  }
}

TEST(RunReportTest, LineEndCureForALogFromStandardInput) {
  // Nothing can be written beside a pipe, and standard input has no name
  // to give sed: sed goes into the pipe that feeds kavelor instead, or
  // reads the file that was redirected; with a file named "-" in the
  // folder, the cure pipes into /dev/stdin, which that file cannot hide.
  struct Case {
    std::string name;
    bool standardInput;
    bool pipe;
    bool dashFileHere;
    std::string cure;
  };
  const std::string sed = "sed 's/\\r*$/\\r/'";
  const Case cases[] = {
      {"/dev/stdin", false, true, false,
       "put sed in front of kavelor in the pipe that feeds it: ... | " + sed + " | kavelor -"},
      {"standard input", true, true, false,
       "put sed in front of kavelor in the pipe that feeds it: ... | " + sed + " | kavelor -"},
      {"standard input", true, false, false,
       "give sed the file that standard input was: " + sed + " < FILE | kavelor -"},
      {"-", false, false, true, sed + " ./- | kavelor /dev/stdin"},
      {"log.txt", false, false, true, sed + " log.txt | kavelor /dev/stdin"},
  };
  for (const Case& c : cases) {
    RunSummary summary = readToItsEnd(c.name, 1);
    summary.logIsPipe = c.pipe;
    summary.logIsStandardInput = c.standardInput;
    summary.dashFileHere = c.dashFileHere;
    summary.tally.onlyLineHasLineFeed = true;
    const std::string report = runReport(summary);
    EXPECT_NE(std::string::npos, report.find("CR LF end: " + c.cure + "\n")) << report;
    EXPECT_EQ(std::string::npos, report.find("crlf")) << report;
  }
}

TEST(RunReportTest, SeveralCuresAsOneProgram) {
  // Each cure alone, then all of them in one program, the line feeds'
  // last: that one reads lines that the others do not know of.
  const std::string closing(77, '-');
  const std::string header = "s/^(\\n?) (?=.{14}Recipe Extracted from Meal-Master \\(tm\\) Database.{15}\\r?$)/$1/";
  const std::string rule = "s/^(\\n?)-{5} *(?=\\r?$)/$1" + closing + "/";
  const std::string lineFeeds =
      "$ends = /(?<!\\n)\\r\\z/ || $ended && $_ eq \"\\n\\r\"; $ended ? s/(?<=.)\\n\\r?/\\r\\n/gs :"
      " s/\\n\\r?/\\r\\n/g; $ended = $ends";
  RunSummary summary = readToItsEnd("standard input", 900);
  summary.logIsStandardInput = summary.logIsPipe = true;
  summary.tally.lineFeedLines.note(4);
  summary.tally.rulesInRecords.note(12, 5);
  summary.tally.shiftedHeaders.note(20);
  summary.tally.shiftedForms = kShiftedDatabaseHeader;
  const std::string report = runReport(summary);
  const std::string pipe = "put perl in front of kavelor in the pipe that feeds it: ... | perl -015 -pe '";
  for (const std::string& cure : {lineFeeds, rule})
    EXPECT_NE(std::string::npos, report.find(pipe + cure + "' | kavelor -\n")) << report;
  EXPECT_NE(std::string::npos,
            report.find("kavelor: warning: line 20 holds a Meal-Master header one blank to the right, which opens"
                        " nothing: a header begins at the line's first character; to move it back: " +
                        pipe + header + "' | kavelor -\n"))
      << report;
  const std::string all =
      "kavelor: warning: to apply these 3 cures at once, in an empty folder (a second run appends"
      " every record again): " +
      pipe + header + "; " + rule + "; " + lineFeeds + "' | kavelor -\n";
  EXPECT_TRUE(report.size() > all.size() && report.compare(report.size() - all.size(), all.size(), all) == 0) << report;

  // Both header forms in one pattern.
  summary.tally.shiftedForms = kShiftedDatabaseHeader | kShiftedV614Header;
  EXPECT_NE(std::string::npos,
            runReport(summary).find("s/^(\\n?) (?=(?:.{14}Recipe Extracted from Meal-Master \\(tm\\) Database.{15}|"
                                    ".{14}Recipe Extracted from Meal-Master \\(tm\\) v6\\.14.{19})\\r?$)/$1/"));
}

TEST(RunReportTest, FailureBeforeTheLogWasRead) {
  // The failure alone, and a hint only where the name named no file.
  const struct {
    const char* name;
    bool prompted;
    std::string_view message;
    const char* report;
  } cases[] = {
      {"-h", false, kFileNotFound, "kavelor: -h: File not found\nkavelor: Try 'kavelor --help'\n"},
      {"-x", false, kPermissionDenied, "kavelor: -x: Permission denied\n"},
      {"Area: COOKING", true, kFileNotFound,
       "kavelor: Area: COOKING: File not found\nkavelor: the name was read from standard input; to read a log"
       " from a pipe, give `-` as its name\n"},
      {"held.log", true, kPermissionDenied, "kavelor: held.log: Permission denied\n"},
  };
  for (const auto& c : cases) {
    RunSummary summary;
    summary.logName = c.name;
    summary.namePrompted = c.prompted;
    summary.nameFromPipe = c.prompted;
    summary.end = RunEnd::kFailure;
    summary.message = c.message;
    summary.failureFile = c.name;
    summary.folder = "/some/folder";
    EXPECT_EQ(c.report, runReport(summary)) << c.name;
  }
}

TEST(RunReportTest, RulesThatEndedRecipes) {
  const std::string closing(77, '-');
  // One rule: its hyphens, and a cure for that one length.
  RunSummary one = readToItsEnd("log.txt", 40);
  one.tally.rulesInRecords.note(12, 5);
  const std::string oneReport = runReport(one);
  EXPECT_NE(std::string::npos,
            oneReport.find("log-mm.exp: a recipe ends in a rule that is not a closing line (5 hyphens, at line 12);"
                           " its record stays open"))
      << oneReport;
  EXPECT_NE(std::string::npos, oneReport.find("to make that rule one: perl -015 -pe 's/^(\\n?)-{5} *(?=\\r?$)/$1" +
                                              closing + "/' log.txt | kavelor -\n"))
      << oneReport;
  EXPECT_EQ(std::string::npos, oneReport.find("at once")) << oneReport;

  // More lengths than are kept: the most met first, the rest together,
  // and a cure for any rule of 5 hyphens or more.
  RunSummary many = readToItsEnd("log.txt", 900);
  std::uint64_t line = 10;
  for (std::uint32_t hyphens : {20, 5, 5, 6, 7, 8, 9, 5, 9}) many.tally.rulesInRecords.note(line++, hyphens);
  const std::string manyReport = runReport(many);
  EXPECT_NE(std::string::npos,
            manyReport.find("9 recipes end in a rule that is not a closing line (3 of 5 hyphens, 1 of 6, 1 of 7,"
                            " 1 of 20, 3 of other lengths, at lines 10, 11, 12 and 6 more); each record"))
      << manyReport;
  EXPECT_NE(std::string::npos, manyReport.find("perl -015 -pe 's/^(\\n?)-{5,} *(?=\\r?$)/$1" + closing + "/' log.txt"))
      << manyReport;
}

}  // namespace
}  // namespace kavelor
