#include "console/console.h"

#include <gtest/gtest.h>

TEST(ConsoleTest, Placeholder) { kavelor::Console console; EXPECT_EQ(console.rows(), 25); }
