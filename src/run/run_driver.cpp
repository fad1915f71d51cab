#include "run/run_driver.h"

#include <optional>

#include "console/screens.h"
#include "io/export_file.h"
#include "io/input_log.h"
#include "io/run_failure.h"
#include "io/signals.h"
#include "run/cookbook_run.h"
#include "run/failure_report.h"
#include "run/output_order.h"
#include "run/report_lines.h"
#include "run/scan_loop.h"

namespace kavelor {

namespace {

constexpr std::string_view kPrompt = "file name:";
constexpr std::string_view kRedoFromStart = "Redo from start";
// Standard input's file in the words of a cause.
constexpr std::string_view kStandardInputFile = "the file on standard input";

// Asks for the input log's name until a typed line is accepted.
std::string namePrompt(Display& display) {
  for (;;) {
    display.print(kPrompt);
    display.print("? ");
    std::string typed;
    if (!display.readLine(typed)) {
      if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
      display.lineEnd();
      throw RunFailure(kInputPastEndOfFile, kStandardInputName);
    }
    std::string name;
    if (takeNameField(typed, name)) return name;
    display.printLine(kRedoFromStart);
  }
}

// Refuses a standard stream that is the regular file `identity`, the log
// or an export file under `name`: the transcript or the report would be
// written into that file. The stream is refused at once, so that nothing
// more reaches it; `called` is the file in the cause's words.
void refuseStreamsThatAre(RunOutput& output, const FileIdentity& identity, std::string_view name,
                          std::string_view called, StreamsOfFile& refused) {
  refused = streamsThatAre(output, identity);
  if (!refused.any()) return;
  if (refused.output) output.refuse(StandardStream::kOutput);
  if (refused.error) output.refuse(StandardStream::kError);
  throw RunFailure(kFileAlreadyOpen, name, 0, streamsCause(refused, called));
}

}  // namespace

std::string commandTail(const std::vector<std::string>& arguments) {
  std::string tail;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) tail += ' ';
    tail += arguments[i];
  }
  std::size_t first = tail.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  std::size_t last = tail.find_last_not_of(' ');
  return tail.substr(first, last - first + 1);
}

bool takeNameField(std::string_view typed, std::string& name) {
  std::size_t at = typed.find_first_not_of(" \t\n");
  if (at == std::string_view::npos) {
    name.clear();
    return true;
  }
  std::string_view rest;
  if (typed[at] == '"') {
    std::size_t close = typed.find('"', at + 1);
    if (close == std::string_view::npos) {
      name = typed.substr(at + 1);
      return true;
    }
    name = typed.substr(at + 1, close - at - 1);
    rest = typed.substr(close + 1);
  } else {
    std::size_t comma = typed.find(',', at);
    std::string_view field = typed.substr(at, comma == std::string_view::npos ? typed.npos : comma - at);
    std::size_t last = field.find_last_not_of(' ');
    name = field.substr(0, last == std::string_view::npos ? 0 : last + 1);
    rest = comma == std::string_view::npos ? std::string_view() : typed.substr(comma);
  }
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

int RunDriver(const std::vector<std::string>& arguments, FileSystem& fileSystem, Display& display,
              ExportFile::Writes writes, RunOutput* output) {
  const std::string tail = commandTail(arguments);
  if (output != nullptr) {
    if (std::optional<std::string> answer = optionAnswer(tail, fileSystem)) {
      output->standardOutput(*answer);
      return kExitNormal;
    }
    if (std::optional<std::string> folder = cookbookFolderOf(tail, fileSystem)) return CookbookRun(*folder, *output);
  }
  InputLog input(fileSystem);
  // A converter that opens its file once per output line would otherwise
  // cost a write per line; held bytes go out before every read of the log.
  ExportFile exportFile(fileSystem, writes);
  ScanState state;
  RunState runState = RunState::kStart;
  // What ended the run early: a failure, or a signal.
  std::optional<RunFailure> failure;
  int signalNumber = 0;
  RunSummary summary;
  ScanTally tally;
  // What is shown waits behind the export files' held bytes.
  OutputOrder order(input, exportFile, display, tally);
  // The report goes out after the last screen, whichever way the run ends.
  auto reported = [&](RunEnd end, int status) {
    summary.end = end;
    summary.tally = tally.counts;
    if (output != nullptr) writeRunReport(*output, summary, input, exportFile);
    return status;
  };

  // The standard streams that are a file of the run, and so get nothing.
  StreamsOfFile refused;

  try {
    // Start sequence: run twice, steered by runState; the end sequence
    // re-enters it after the title box step's test.
    display.console().keyLabelsOff();
    // Before anything is shown: the log that the tail names (for "-",
    // standard input's file, where /dev/stdin tells it) and the export
    // files as they stand. The log's open looks again.
    if (output != nullptr) {
      FileIdentity identity;
      if (fileSystem.identityOf(tail, identity))
        refuseStreamsThatAre(*output, identity, tail, tail, refused);
      else if (tail == kStandardInputTail && fileSystem.identityOf("/dev/stdin", identity))
        refuseStreamsThatAre(*output, identity, kStandardInputName, kStandardInputFile, refused);
      for (std::size_t kind = 0; kind < kExportKinds; ++kind) {
        const std::string name(fileOf(static_cast<ExportKind>(kind)));
        if (fileSystem.identityOf(name, identity)) refuseStreamsThatAre(*output, identity, name, name, refused);
      }
    }
    for (;;) {
      if (runState == RunState::kFinished) TitleBox(display);
      BannerScreen(display);
      if (runState == RunState::kFinished) {
        display.finish();
        // Every file is closed by now; a signal during the end screens
        // still ends the run as a signal does.
        if (pendingSignal() != 0) {
          summary.signalNumber = pendingSignal();
          return reported(RunEnd::kSignal, 128 + pendingSignal());
        }
        return reported(RunEnd::kNormal, kExitNormal);
      }
      runState = RunState::kScanning;
      summary.namePrompted = tail.empty();
      // "-" is standard input, unless a file of that name exists.
      FileIdentity named;
      const bool standardInput = tail == kStandardInputTail && !fileSystem.identityOf(tail, named);
      summary.logName = standardInput ? std::string(kStandardInputName) : tail.empty() ? namePrompt(display) : tail;
      summary.logIsStandardInput = standardInput;
      input.open(summary.logName, standardInput);
      if (output != nullptr)
        refuseStreamsThatAre(*output, input.identity(), summary.logName,
                             standardInput ? kStandardInputFile : std::string_view(summary.logName), refused);
      summary.logOpened = true;
      summary.logIsPipe = input.readsMayWait();
      exportFile.setInputIdentity(input.identity());
      state.lineIndex = 0;
      state.recipePhase = RecipePhase::kOutside;
      ScanContext context{state, input, exportFile, display, tally};
      ScanLoop(context);
      // A log of one line: its text is still where the reader handed it out.
      if (input.linesHanded() == 1) tally.noteOnlyLine(state.currentLine());
      summary.logReadToItsEnd = true;

      // End sequence. With every file written, nothing is held any more.
      exportFile.closeAll();
      // Only now is a record still open left open by the end of the log: a
      // write that fails while the files are closed ends the run first.
      tally.runEnded(LeftOpen::kEndOfLog);
      order.showAll();
      input.close();
      EndOfFileNotice(display);
      runState = RunState::kFinished;
    }
  } catch (const RunFailure& met) {
    failure = met;
  } catch (const RunInterrupted& interrupted) {
    signalNumber = interrupted.signalNumber;
  }

  // Bytes held over a close were written before whatever ended the run; if
  // they cannot be written out, theirs is the failure to report. A held
  // write's failure, met now or before, takes the screen back to where it
  // stood at that close, and the report to the lines handled then.
  if (!failure || !failure->writeMark)
    if (std::optional<RunFailure> held = exportFile.tryWriteOut()) failure = std::move(held);
  if (failure && failure->writeMark) {
    order.cutBack(*failure->writeMark);
    summary.linesHandedAtFailure = failure->line;
  }
  order.showAll();
  if (failure) {
    tally.runEnded(LeftOpen::kFailure);
    takeFailure(summary, *failure, input.linesHanded());
    // A signal that came before the report was met by the failure first,
    // as writes at every close would have met it, and so is one that comes
    // while a report with no key wait is written; one that comes while the
    // report waits for a key ends the run as a signal.
    const bool signalledBefore = pendingSignal() != 0;
    const bool waitsForKey = display.interactive();
    failureReport(display, input, exportFile, failure->what(), refused.output ? output : nullptr);
    const bool signalledDuringWait = waitsForKey && !signalledBefore && pendingSignal() != 0;
    return reported(RunEnd::kFailure, signalledDuringWait ? 128 + pendingSignal() : kExitFailure);
  }
  tally.runEnded(LeftOpen::kSignal);
  exportFile.closeAll(true);
  input.close();
  display.finish();
  summary.signalNumber = signalNumber;
  return reported(RunEnd::kSignal, 128 + signalNumber);
}

}  // namespace kavelor
