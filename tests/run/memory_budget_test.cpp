// The program itself and the run's buffers, at their largest, leave room
// under its peak for the few lines it holds. test_peak_memory.py beside
// this measures the peaks of whole runs.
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
