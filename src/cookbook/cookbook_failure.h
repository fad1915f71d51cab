// A failure of the cookbook: the file it concerns, the tool's fixed
// message, and its cause; written on standard error as
// "kavelor: NAME: message: cause".
#pragma once

#include <string>

namespace kavelor {

struct CookbookFailure {
  std::string name;
  std::string message;
  std::string cause;
};

// The cause of errno `error` in the report's words.
std::string causeOf(int error);

}  // namespace kavelor
