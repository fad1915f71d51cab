#include "cookbook/cookbook_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>

#include "../io/test_support.h"
#include "cookbook/cookbook_failure.h"
#include "io/file_system.h"

namespace kavelor {
namespace {

using testing::fileExists;
using testing::TempDir;
using testing::writeFile;

// The reads of the list: the first `pieces` take up to `pieceSize` bytes,
// the next one fails with EIO.
int gPieces = 0;
std::size_t gPieceSize = 0;
ssize_t readThenFail(int descriptor, void* buffer, std::size_t size) {
  if (gPieces-- > 0) return ::read(descriptor, buffer, std::min(size, gPieceSize));
  errno = EIO;
  return -1;
}

// A list that cannot be read is that failure, not a list that names too
// little: the walk would then refuse the folder as holding other files,
// or clear it by a list read in part.
TEST(CookbookFolderTest, FailedReadOfTheListIsReported) {
  const struct {
    const char* what;
    int pieces;
    std::size_t pieceSize;
  } cases[] = {
      {"the first read fails", 0, 0}, {"a read after a whole entry fails", 1, 11},  // "index.html\n"
  };
  SystemCalls calls = machineCalls();
  calls.read = readThenFail;
  for (const auto& c : cases) {
    TempDir dir;
    const std::string book = dir / "book";
    std::filesystem::create_directory(book);
    writeFile(book + "/.kavelor-cookbook", "index.html\nrecipes.mmf\n");
    writeFile(book + "/index.html", "page");
    writeFile(book + "/recipes.mmf", "records");
    gPieces = c.pieces;
    gPieceSize = c.pieceSize;
    try {
      CookbookFolder folder(book, calls);
      ADD_FAILURE() << c.what << ": the folder was taken";
    } catch (const CookbookFailure& failure) {
      const std::string list = book + "/.kavelor-cookbook";
      EXPECT_EQ(list, failure.name) << c.what;
      EXPECT_EQ("Device I/O error", failure.message) << c.what;
      EXPECT_EQ("cannot read " + list + " (an I/O error on the device)", failure.cause) << c.what;
    }
    EXPECT_TRUE(fileExists(book + "/.kavelor-cookbook") && fileExists(book + "/index.html") &&
                fileExists(book + "/recipes.mmf"))
        << c.what << ": the old cookbook was cleared";
  }
}

}  // namespace
}  // namespace kavelor
