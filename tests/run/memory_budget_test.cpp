// The run's buffers, at their largest, leave room under its peak for the
// program itself and the few lines it holds.
#include "run/memory_budget.h"

#include <gtest/gtest.h>

#include <string>

namespace kavelor {
namespace {

TEST(MemoryBudgetTest, TheBuffersStayUnderThePeak) {
  const std::size_t sum = memoryBudgetSum();
  std::string table;
  for (const MemoryBound& bound : kMemoryBudget)
    table += std::string(bound.what) + ": " + std::to_string(bound.bytes) + "\n";
  EXPECT_LT(sum, kPeakMemory) << table << "sum: " << sum;
}

}  // namespace
}  // namespace kavelor
