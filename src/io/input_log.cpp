#include "io/input_log.h"

#include <algorithm>

#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

InputLog::InputLog(FileSystem& fileSystem, std::size_t memoryLimit, std::size_t readSize)
    : fileSystem_(fileSystem),
      window_(fileSystem, memoryLimit, readSize),
      reader_(window_, LineReader::Role::kScan),
      look_(window_, LineReader::Role::kLook),
      replay_(window_, LineReader::Role::kReplay) {}

InputLog::~InputLog() { close(); }

void InputLog::open(const std::string& name, bool standardInput) {
  name_ = name;
  if (name.empty()) throw RunFailure(kBadFileNameOrNumber);
  if (!standardInput && name.find_first_of("*?") != std::string::npos) throw RunFailure(kBadFileName, name);
  IoError error = standardInput ? fileSystem_.openStandardInput(descriptor_, identity_)
                                : fileSystem_.openForReading(name, descriptor_, identity_);
  if (error != IoError::kNone) {
    descriptor_ = -1;
    if (error == IoError::kInterrupted) throw RunInterrupted{pendingSignal()};
    throw RunFailure(inputOpenMessage(error), name);
  }
  window_.attach(descriptor_, fileSystem_.readsMayWait(descriptor_));
  reader_.moveTo(0);
  look_.moveTo(0);
}

void InputLog::close() {
  if (descriptor_ >= 0) fileSystem_.close(descriptor_);
  descriptor_ = -1;
  window_.detach();
}

bool InputLog::endMet(LineMet met) {
  // A failed read met where a line would start: that line fails.
  if (met == LineMet::kStop) throw RunFailure(reader_.stopMessage(), name_, linesHanded_ + 1);
  return true;
}

void InputLog::failRead(LineMet met) {
  if (met == LineMet::kEnd) throw RunFailure(kInputPastEndOfFile, name_);
  throw RunFailure(met == LineMet::kStop ? reader_.stopMessage() : kIllegalFunctionCall, name_, linesHanded_ + 1);
}

std::size_t InputLog::lookAhead(std::size_t count, const LineSought& sought) {
  if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
  const std::uint64_t at = reader_.position();
  window_.keepFrom(at);
  lookBounded_ = false;
  // What the last look found holds while the reader has not gone past it.
  const std::uint64_t lookAt = look_.position();
  if (lookAt < at || lookLine_ < linesHanded_ || (lookAt == at) != (lookLine_ == linesHanded_)) {
    lookLine_ = linesHanded_;
    lookStopped_ = false;
    foundBeyond_ = 0;
    look_.moveTo(at);
  } else if (foundBeyond_ > linesHanded_) {
    // The look stopped at a line sought below an earlier reach: the lines
    // above it hold none.
    const std::uint64_t below = foundBeyond_ - linesHanded_;
    return below <= count ? static_cast<std::size_t>(below) : 0;
  } else if (lookLine_ - linesHanded_ >= count) {
    // The lines within reach were all looked at already: nothing moves.
    return 0;
  } else {
    look_.refresh();
  }
  const std::uint64_t boundBytes = count * kLookLineBytes;
  look_.setBound(at + boundBytes);
  window_.boundScratch(boundBytes);
  auto isSought = [&sought](std::string_view line) {
    return line.size() - sought.shortest <= sought.longest - sought.shortest && sought.found(line);
  };
  std::size_t found = 0;
  std::size_t lines = static_cast<std::size_t>(lookLine_ - linesHanded_);
  while (lines < count && !lookStopped_) {
    // Most lines are taken in bulk where they lie; any other one by read.
    bool stopped = false;
    if (const std::size_t taken = look_.skim(count - lines, sought.ending, isSought, stopped); taken != 0) {
      lines += taken;
      lookLine_ += taken;
      if (stopped) {
        found = lines;
        break;
      }
      continue;
    }
    const std::uint64_t lineStart = look_.position();
    std::string_view line;
    const LineMet met = look_.read(line);
    if (met == LineMet::kTooLong) lookStopped_ = true;
    lookBounded_ = met == LineMet::kBound;
    if (met != LineMet::kLine) {
      // A failed read, the end or the bound: a later look tries again from
      // here (a later trigger's bound lies further down).
      look_.moveTo(lineStart);
      break;
    }
    // A last line without its line end is not taken for good: the log may
    // still grow, and a later look finds it again.
    if (look_.lastEndedByPhysicalEnd()) {
      look_.moveTo(lineStart);
      if (isSought(line)) found = lines + 1;
      break;
    }
    ++lines;
    ++lookLine_;
    if (isSought(line)) {
      found = lines;
      break;
    }
  }
  if (found == 0 && lines >= count && !lookStopped_) {
    // Most of the time the bytes at hand hold more lines below the reach:
    // the look takes those it can in bulk too, so that the triggers below
    // find their answer looked at already. Nothing more is read for them.
    bool stopped = false;
    lookLine_ += look_.skim(kLookPastReach, sought.ending, isSought, stopped);
    if (stopped) foundBeyond_ = lookLine_;
  }
  // The look may have read on, and moved the window's memory.
  reader_.refresh();
  return found;
}

void InputLog::keepFromHere() {
  keptFrom_ = reader_.position();
  keptLine_ = linesHanded_;
  window_.setMark(keptFrom_);
}

void InputLog::replayKept(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit) {
  replayKept(first, count, visit, nullptr);
}

void InputLog::replayKept(std::size_t first, std::size_t count, const std::function<void(std::string_view)>& visit,
                          const std::function<std::size_t(std::size_t)>& run) {
  const std::uint64_t kept = linesHanded_ - keptLine_;
  const std::uint64_t end = std::min<std::uint64_t>(first + count, kept);
  replay_.moveTo(keptFrom_);
  for (std::uint64_t number = 0; number < end; ++number) {
    if (run && number >= first) {
      number += run(static_cast<std::size_t>(end - number));
      if (number == end) break;
    }
    std::string_view line;
    const LineMet met = replay_.read(line);
    if (met == LineMet::kStop) throw RunFailure(replay_.stopMessage(), name_, keptLine_ + number + 1);
    if (met != LineMet::kLine) break;
    if (number >= first) visit(line);
  }
}

}  // namespace kavelor
