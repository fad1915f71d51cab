// The failures that end a run, with their fixed messages, and how the file
// system's refusals map onto them.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "io/file_system.h"

namespace kavelor {

inline constexpr std::string_view kBadFileNameOrNumber = "Bad file name or number";
inline constexpr std::string_view kFileNotFound = "File not found";
inline constexpr std::string_view kPathNotFound = "Path not found";
inline constexpr std::string_view kBadFileName = "Bad file name";
inline constexpr std::string_view kPermissionDenied = "Permission denied";
inline constexpr std::string_view kPathFileAccessError = "Path/File access error";
inline constexpr std::string_view kTooManyFiles = "Too many files";
inline constexpr std::string_view kFileAlreadyOpen = "File already open";
inline constexpr std::string_view kDiskFull = "Disk full";
inline constexpr std::string_view kDeviceIoError = "Device I/O error";
inline constexpr std::string_view kInputPastEndOfFile = "Input past end of file";
inline constexpr std::string_view kIllegalFunctionCall = "Illegal function call";

// Carries the fixed message of a failure; caught only by the run driver,
// which then runs the failure report. The screen shows the message alone;
// the report on standard error names the file and the line as well, and
// the cause when one is known.
struct RunFailure : std::runtime_error {
  explicit RunFailure(std::string_view message, std::string_view fileName = {}, std::uint64_t lineNumber = 0,
                      std::string_view why = {})
      : std::runtime_error(std::string(message)), file(fileName), line(lineNumber), cause(why) {}

  std::string file;        // the file it concerns, when the thrower knows it
  std::uint64_t line = 0;  // the log's line that caused it, from 1; 0 when none is known
  // Why, when only the thrower can tell; else the report looks for a cause
  // once the run has ended.
  std::string cause;
  // For an export write held over a close: the mark that write took, back
  // to which the output is cut (its line is the one handled when it was made).
  std::optional<std::uint64_t> writeMark;
};

// Thrown when a termination signal arrives; the run driver closes every
// file and ends with 128 plus the signal's number.
struct RunInterrupted {
  int signalNumber;
};

// The message for a refusal to open the input log.
std::string_view inputOpenMessage(IoError error);
// The message for a refusal to open an export file for appending.
std::string_view exportOpenMessage(IoError error);
// The message for a failed write to an export file.
std::string_view writeMessage(IoError error);

}  // namespace kavelor
