// A terminal for the console tests: records every write, types the lines it
// is given, and never waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "console/terminal.h"

namespace kavelor::testing {

class FakeTerminal : public Terminal {
 public:
  explicit FakeTerminal(bool isTerminal = false) : isTerminal_(isTerminal) {}

  bool screenIsTerminal() override { return isTerminal_; }
  bool keyboardIsTerminal() override { return isTerminal_; }
  bool size(int& rows, int& columns) override {
    rows = rows_;
    columns = 80;
    return true;
  }
  bool utf8() override { return true; }
  bool write(const char* data, std::size_t size) override {
    output.append(data, size);
    writes.push_back(size);
    return true;
  }
  bool readLine(std::string& line) override {
    if (typed.empty()) return false;
    line = typed.front();
    typed.pop_front();
    return true;
  }
  void waitForKey() override { ++keyWaits; }
  void sleepMilliseconds(int) override { ++sleeps; }
  std::uint64_t nowMilliseconds() override { return now_++; }
  bool resized() override { return false; }

  std::string output;               // every byte written, in order
  std::vector<std::size_t> writes;  // the size of each write
  std::deque<std::string> typed;    // lines the keyboard gives
  int keyWaits = 0;
  int sleeps = 0;

 private:
  bool isTerminal_;
  int rows_ = 25;
  std::uint64_t now_ = 0;
};

}  // namespace kavelor::testing
