// Lines kept in order to be read back later, such as a Compu-Chef
// recipe's body until its trailer. Up to a few MiB they stay in memory; beyond that they
// move to an unnamed scratch file, so that a recipe of long lines costs
// disk, not memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "io/file_system.h"

namespace kavelor {

class HeldLines {
 public:
  static constexpr std::size_t kMemoryLimit = 4 * 1024 * 1024;

  explicit HeldLines(FileSystem& fileSystem) : fileSystem_(fileSystem) {}
  ~HeldLines();
  HeldLines(const HeldLines&) = delete;
  HeldLines& operator=(const HeldLines&) = delete;

  // Runs before every write to the scratch file, which may take room on a
  // disk that export files share: the run writes out their held bytes.
  void setBeforeWrite(std::function<void()> beforeWrite) { beforeWrite_ = std::move(beforeWrite); }

  std::size_t count() const { return lengths_.size(); }
  void clear();
  // Keeps one more line; throws RunFailure when the scratch file fails.
  void add(std::string_view line);
  // Hands every kept line to `visit`, in order.
  void replay(const std::function<void(std::string_view)>& visit);

 private:
  void spill();

  FileSystem& fileSystem_;
  std::string bytes_;                   // the lines not yet spilled, end to end
  std::vector<std::uint16_t> lengths_;  // every line is at most 32,766 bytes
  std::uint64_t spilled_ = 0;           // bytes in the scratch file
  AppendTarget scratch_;
  std::function<void()> beforeWrite_;
  std::string line_;  // a spilled line read back
};

}  // namespace kavelor
