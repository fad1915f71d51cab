/*
 * Table-driven checks of how a log's name is taken, either from command arguments joined into one
 * text or from a typed field that may be quoted. Each row is judged on its own with EXPECT, so one
 * failing row does not hide the rest.
 */
#include "run/run_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../io/test_support.h"

namespace kavelor {
namespace {

using testing::visible;

// Arguments are joined with one blank each, and only then are the ends trimmed: "a " and " b" keep
// three blanks between them, while two empty arguments leave nothing.
TEST(RunDriverTest, CommandTail) {
  const struct {
    std::vector<std::string> arguments;
    std::string tail;
  } cases[] = {
      {{}, ""},
      {{"log.txt"}, "log.txt"},
      {{" log.txt"}, "log.txt"},
      {{"   "}, ""},
      {{"", ""}, ""},
      {{"log.txt  "}, "log.txt"},
      {{"  my  log.txt  "}, "my  log.txt"},
      {{"a", "b", "c"}, "a b c"},
      {{"my", "log.txt"}, "my log.txt"},
      {{"", "log.txt"}, "log.txt"},
      {{"log.txt", ""}, "log.txt"},
      {{"a", "", "b"}, "a  b"},
      {{"a ", " b"}, "a   b"},
      {{"\tlog.txt\t"}, "\tlog.txt\t"},  // only blanks are trimmed
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets keep the argument boundaries visible in a failure message: two empty arguments show
    // as [][], three blanks as [   ].
    for (const std::string& argument : c.arguments) shown += "[" + argument + "]";
    EXPECT_EQ(c.tail, commandTail(c.arguments)) << visible(shown);
  }
}

// An opening quote makes commas and inner blanks part of the name; after the closing quote only
// blanks may follow, so even a tab refuses the field.
TEST(RunDriverTest, TakeNameField) {
  const struct {
    std::string typed;
    bool accepted;
    std::string name;  // when accepted
  } cases[] = {
      {"log.txt", true, "log.txt"},
      {"  log.txt  ", true, "log.txt"},
      {"  \"my log.txt\"  ", true, "my log.txt"},
      {"\"  padded  \"", true, "  padded  "},
      {"\"a,b\"", true, "a,b"},
      {"\"\"", true, ""},
      {"\"unterminated", true, "unterminated"},
      {"\"unterminated, with blanks  ", true, "unterminated, with blanks  "},
      {"log.txt, more", false, ""},
      {"log.txt,", false, ""},
      {",", false, ""},
      {"\"log.txt\", more", false, ""},
      {"\"log.txt\"x", false, ""},
      {"\"log.txt\"\t", false, ""},
      {"", true, ""},
      {"     ", true, ""},
      {"\t\n log.txt", true, "log.txt"},
      {"\t\"quoted\"", true, "quoted"},
      {"my log.txt", true, "my log.txt"},
      {"na\"me", true, "na\"me"},
      {"log.txt\t", true, "log.txt\t"},  // only blanks are removed at the end
  };
  for (const auto& c : cases) {
    // A non-empty start value proves that an accepted empty field really clears the name.
    std::string name = "left over";
    const bool accepted = takeNameField(c.typed, name);
    EXPECT_EQ(c.accepted, accepted) << visible(c.typed);
    // After a refusal the name's content is left unchecked.
    if (c.accepted && accepted) {
      EXPECT_EQ(c.name, name) << visible(c.typed);
    }
  }
}

}  // namespace
}  // namespace kavelor
