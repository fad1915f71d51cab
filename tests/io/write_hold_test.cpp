// The held export writes after one of them was given up on a termination
// signal: a file's later writes are given up too, so that none leaves a
// hole where the given-up bytes belonged; a device's go on in sequence.
#include "io/write_hold.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "faulty_file_system.h"
#include "test_support.h"

namespace kavelor {
namespace {

using testing::FaultyFileSystem;
using testing::readFile;
using testing::TempDir;
using Call = FaultyFileSystem::Call;

TEST(WriteHoldTest, AWriteGivenUpOnTheSignalLeavesNoHole) {
  const struct {
    bool isDevice;
    std::string first;  // what the first file ends with
  } cases[] = {
      {false, "aaa"},
      {true, "aaacccc"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    FaultyFileSystem fileSystem;
    // The first write stores 3 of its bytes, then answers nothing but
    // EINTR for the grace after the signal.
    fileSystem.failCall(Call::kWrite, 1, IoError::kInterrupted, 3);
    AppendTarget first;
    AppendTarget second;
    first.descriptor = ::open((dir / "first").c_str(), O_RDWR | O_CREAT, 0600);
    second.descriptor = ::open((dir / "second").c_str(), O_RDWR | O_CREAT, 0600);
    first.isDevice = second.isDevice = c.isDevice;
    {
      WriteHold hold(fileSystem);
      hold.add(first, 0, "aaaaaa", 6);
      hold.endWrite(1);
      hold.add(second, 0, "bbbb", 4);
      hold.endWrite(2);
      hold.add(first, 6, "cccc", 4);
      hold.endWrite(3);
      EXPECT_FALSE(hold.tryWriteOut().has_value()) << "a given-up write is no failure";
    }
    ::close(first.descriptor);
    ::close(second.descriptor);
    const std::string what = c.isDevice ? "a device" : "a file";
    EXPECT_EQ(c.first, readFile(dir / "first")) << what;
    EXPECT_EQ("bbbb", readFile(dir / "second")) << what;
  }
}

}  // namespace
}  // namespace kavelor
