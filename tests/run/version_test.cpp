// kavelor_version.h, generated in the build tree from project(kavelor
// VERSION ...), reaches whatever links kavelor_core; tests/package holds its
// text to the CMake version.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "kavelor_version.h"

namespace kavelor {
namespace {

static_assert(!kVersion.empty());

TEST(VersionTest, IsMajorMinorPatch) {
  EXPECT_TRUE(std::regex_match(std::string(kVersion), std::regex(R"([0-9]+\.[0-9]+\.[0-9]+)"))) << kVersion;
}

}  // namespace
}  // namespace kavelor
