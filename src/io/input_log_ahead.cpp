// The reader's look at the lines below it, and the lines it holds: those
// read ahead from a pipe and handed out before it reads on, and those kept
// to be handed out again (a Compu-Chef body).
#include "io/input_log.h"
#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

std::size_t InputLog::lookAhead(std::size_t count, const LineSought& sought) {
  if (canReadAgain()) {
    if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
    return look_.find(logOffset(), linesRead_, {buffer_.get() + begin_, end_ - begin_}, count, kMaxLineLength, sought);
  }
  return readAhead(count, sought) ? held_.waiting() : 0;
}

bool InputLog::readAhead(std::size_t count, const LineSought& sought) {
  if (!stopAhead_.empty()) return false;
  AheadScope scope(*this);
  while (held_.waiting() < count) {
    const std::uint64_t from = logOffset();
    std::string_view line;
    if (!readOneAhead(line)) return false;
    held_.add(line, from, logOffset(), inBuffer(line) ? bytesRead_ - end_ : HeldLines::kElsewhere);
    if (line.size() - sought.shortest <= sought.longest - sought.shortest && sought.found(line)) return true;
  }
  return false;
}

InputLog::AheadScope::AheadScope(InputLog& reader) : log(reader) {
  // A signal that comes while the look reads from the file system ends
  // the read there; one that came before it ends the run here.
  if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  log.held_.releaseTaken();
  log.ahead_ = false;  // so that atEnd and readLine read the log itself
  log.updateAside();
  log.readingAhead_ = true;
}

InputLog::AheadScope::~AheadScope() {
  log.readingAhead_ = false;
  log.ahead_ = log.held_.waiting() > 0 || !log.stopAhead_.empty();
  log.updateAside();
}

void InputLog::keep(bool on) {
  held_.releaseTaken();
  keepTaken_ = on;
  updateAside();
}

std::string_view InputLog::readLineAside() {
  // From a pipe the lines kept are the held lines taken.
  if (ahead_) return readLineAhead();
  // A log read again keeps each line where it stands in it.
  const std::uint64_t from = logOffset();
  std::string_view line = readLogLineInline();
  keepLineRead(line, from);
  return line;
}

void InputLog::keepLineRead(std::string_view line, std::uint64_t from) {
  held_.add(line, from, logOffset(), inBuffer(line) ? bytesRead_ - end_ : HeldLines::kElsewhere);
  held_.skip();
}

std::string_view InputLog::readLogLine() { return readLogLineInline(); }

bool InputLog::atEndAhead() {
  if (held_.waiting() > 0) return false;
  return stopAheadAtLineStart();
}

std::string_view InputLog::readLineAhead() {
  if (held_.waiting() == 0) meetStopAhead();
  std::string_view line = held_.take();
  ++linesHanded_;
  ahead_ = held_.waiting() > 0 || !stopAhead_.empty();
  updateAside();
  return line;
}

void InputLog::copyHeldOutOfBuffer() {
  // Lines taken are needed no more, unless they are kept.
  if (!keepTaken_) held_.releaseTaken();
  held_.copyOutOfReadBuffer();
}

bool InputLog::readOneAhead(std::string_view& line) {
  if (atEnd()) {
    stopAtLineStart_ = true;  // when a stop ended it
    return false;
  }
  line = readLogLine();
  --linesHanded_;  // it counts when it is handed out
  stopAtLineStart_ = false;
  return stopAhead_.empty();
}

bool InputLog::stopAheadAtLineStart() {
  if (stopAtLineStart_) meetStopAhead();
  return false;
}

void InputLog::meetStopAhead() {
  // Met where it stands: the line that failed is the next one.
  throw RunFailure(stopAhead_, name_, linesHanded_ + 1);
}

}  // namespace kavelor
