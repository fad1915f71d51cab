/*
 * Translates file-system refusals into the fixed failure messages, one mapping per operation,
 * since the same IoError can read differently: kDevice is an access error for the log but a device
 * error for an export file.
 */
#include "io/run_failure.h"

namespace kavelor {

std::string_view inputOpenMessage(IoError error) {
  switch (error) {
    case IoError::kNotFound: return kFileNotFound;
    case IoError::kPathNotFound: return kPathNotFound;
    case IoError::kBadName: return kBadFileName;
    case IoError::kLocked: return kPermissionDenied;
    default: return kPathFileAccessError;
  }
}

std::string_view exportOpenMessage(IoError error) {
  switch (error) {
    case IoError::kLocked: return kPermissionDenied;
    case IoError::kNoRoom: return kTooManyFiles;
    case IoError::kPathNotFound: return kPathNotFound;
    case IoError::kBadName: return kBadFileName;
    case IoError::kDevice: return kDeviceIoError;
    default: return kPathFileAccessError;
  }
}

// Expects a real failure: kNone would come out as a device error too.
std::string_view writeMessage(IoError error) { return error == IoError::kNoSpace ? kDiskFull : kDeviceIoError; }

}  // namespace kavelor
