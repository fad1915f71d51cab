/*
 * Drives an append-only text stream through real files in temporary directories, and through a
 * file system that refuses calls or runs out of room on request, then compares exact bytes,
 * failure texts and locks. Most tests follow one path: open a name, write lines or pieces, close
 * the record, then closeAll. A close ends the record but keeps the descriptor, its lock and what
 * is known of the file's end for the next open; closeAll gives them up. Failures arrive as thrown
 * RunFailure objects, so tests that expect one catch it, then call closeAll(true) before they look
 * at the files.
 */
#include "io/export_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_markers.h"
#include "faulty_file_system.h"
#include "io/run_failure.h"
#include "test_support.h"

namespace kavelor {
namespace {

using namespace std::string_literals;
using testing::FaultyFileSystem;
using Call = FaultyFileSystem::Call;
using testing::fileExists;
using testing::readFile;
using testing::TempDir;
using testing::visible;
using testing::writeFile;

using testing::failureOf;

// Opens `path` on a fresh ExportFile, writes the lines and closes it.
void appendLines(const std::string& path, const std::vector<std::string>& lines) {
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  file.openForAppending(path);
  for (const std::string& line : lines) file.writeLine(line);
  file.close();
  // A close alone would keep the descriptor and its lock. Giving them up makes each call here a
  // separate open, which lets RepeatedOpensMatchSeparateOpens use this helper as its reference.
  file.closeAll();
}

// An append starts at the first 1Ah within the last 128 bytes, or at the end when there is none,
// and old text beyond the new bytes is not cut off. In "old", 1Ah, "ABCDEFGHIJ" the mark is at
// offset 3; the five bytes of "NEW" and CR LF cover it and "ABCD", so "EFGHIJ" stays.
TEST(ExportFileTest, AppendRules) {
  // Sets the edge of the searched tail. 1Ah plus these 128 bytes makes 129, so the tail starts at
  // offset 1 and misses the mark at offset 0. With "p", 1Ah and 127 x the length is again 129, but
  // the mark sits at offset 1 and is found; four x are overwritten with it and 123 remain.
  const std::string x128(128, 'x');
  const struct {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file
    std::string after;                  // after writing the line "NEW"
  } cases[] = {
      {"no file: created", std::nullopt, "NEW\r\n"},
      {"an empty file", "", "NEW\r\n"},
      {"no 1Ah: at the end", "old\r\n", "old\r\nNEW\r\n"},
      {"1Ah as the last byte is overwritten", "old\r\n\x1a", "old\r\nNEW\r\n"},
      {"1Ah followed by longer old text",
       "old\x1a"
       "ABCDEFGHIJ",
       "oldNEW\r\nEFGHIJ"},
      {"1Ah followed by old text of the same length",
       "old\x1a"
       "ABCD",
       "oldNEW\r\n"},
      {"1Ah followed by shorter old text",
       "old\x1a"
       "AB",
       "oldNEW\r\n"},
      {"1Ah as the first byte",
       "\x1a"
       "remainder",
       "NEW\r\ninder"},
      {"several 1Ah: the first one",
       "a\x1a"
       "bbbbbbb\x1a"
       "cc",
       "aNEW\r\nbbb\x1a"
       "cc"},
      {"1Ah just before the last 128 bytes stays", "\x1a" + x128, "\x1a" + x128 + "NEW\r\n"},
      {"1Ah as the first of the last 128 bytes", "p\x1a" + std::string(127, 'x'), "pNEW\r\n" + std::string(123, 'x')},
      {"1Ah as the last of 128 bytes of a longer file", std::string(300, 'x') + "\x1a",
       std::string(300, 'x') + "NEW\r\n"},
      {"1Ah both before and inside the last 128 bytes",
       "\x1a" + x128 +
           "\x1a"
           "zz",
       "\x1a" + x128 + "NEW\r\n"},
      {"a file shorter than 128 bytes with 1Ah",
       "short\x1a"
       "\r\n",
       "shortNEW\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "log-mm.exp";
    // A missing file and an empty one are separate cases: with nullopt nothing is made here, so
    // the stream itself must create the file.
    if (c.before) writeFile(path, *c.before);
    appendLines(path, {"NEW"});
    ASSERT_TRUE(fileExists(path)) << c.what;
    EXPECT_EQ(visible(c.after), visible(readFile(path))) << c.what;
  }
}

// writeLine adds CR LF and changes nothing else, so a line feed, a carriage return or a NUL inside
// the text goes out as it is. The s suffix on the NUL strings keeps their full length; a plain
// literal would be cut at the NUL.
TEST(ExportFileTest, LineForms) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::string after;
  } cases[] = {
      {"an empty line is CR LF alone", {""}, "\r\n"},
      {"bytes are written unchanged", {"\xc9\t\"a,b\"\n\r\x7f\xff "}, "\xc9\t\"a,b\"\n\r\x7f\xff \r\n"},
      {"NUL bytes are written too", {"a\0b"s}, "a\0b\r\n"s},
      {"a line of 300 characters", {std::string(300, 'q')}, std::string(300, 'q') + "\r\n"},
      {"several lines", {"one", "", "three"}, "one\r\n\r\nthree\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    appendLines(dir / "free-log.exp", c.lines);
    EXPECT_EQ(visible(c.after), visible(readFile(dir / "free-log.exp"))) << c.what;
  }
}

// writePiece adds no line end, so the three pieces and " hot" make up one line, ended by the CR LF
// of writeLine.
TEST(ExportFileTest, PiecesJoinTheNextLine) {
  TempDir dir;
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  file.openForAppending(dir / "Compu-QB.exp");
  file.writePiece("Keywords:");
  file.writePiece("");
  file.writePiece("soup");
  file.writeLine(" hot");
  file.writePiece("last");
  file.close();
  // No line end of its own, and no 1Ah at the close.
  EXPECT_EQ("Keywords:soup hot\r\nlast", readFile(dir / "Compu-QB.exp"));
}

// The sizes lie on both sides of 65536 bytes once CR LF is counted: 65534 becomes 65536, 65536
// becomes 65538 and 65537 becomes 65539. They test these edges only while kBuffer equals the size
// of the stream's own buffer, so change the two together.
TEST(ExportFileTest, LinesLargerThanTheBuffer) {
  constexpr std::size_t kBuffer = 64 * 1024;
  std::vector<std::string> lines;
  lines.push_back("small first");
  lines.push_back(std::string(kBuffer - 2, 'a'));  // fills the buffer exactly with its CR LF
  lines.push_back(std::string(kBuffer, 'b'));
  lines.push_back(std::string(kBuffer + 1, 'c'));
  lines.push_back("small between");
  lines.push_back(std::string(3 * kBuffer + 17, 'd'));
  for (int i = 0; i < 5000; ++i) lines.push_back("line " + std::to_string(i));  // many flushes
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";

  TempDir dir;
  appendLines(dir / "vit-log.exp", lines);
  const std::string written = readFile(dir / "vit-log.exp");
  EXPECT_EQ(expected.size(), written.size());
  // Compared with EXPECT_TRUE because EXPECT_EQ would print both strings, several hundred
  // kilobytes each, on a mismatch.
  EXPECT_TRUE(expected == written) << "the bytes differ";

  // Over an old tail with a 1Ah, a large line overwrites from the 1Ah on.
  writeFile(dir / "log-mm.exp", "old\x1a" + std::string(100, 'o'));
  // The old file has 104 bytes with the 1Ah at offset 3. The new line takes 65543 bytes from
  // there, so nothing of the old tail is left behind it.
  appendLines(dir / "log-mm.exp", {std::string(kBuffer + 5, 'e')});
  EXPECT_TRUE("old" + std::string(kBuffer + 5, 'e') + "\r\n" == readFile(dir / "log-mm.exp"));
}

// One ExportFile keeps a file's descriptor and last 128 bytes between a
// close and the next open; what it writes must be what separate opens give.
TEST(ExportFileTest, RepeatedOpensMatchSeparateOpens) {
  // Each open has to search the tail as it stands after the previous record, not go on where that
  // record stopped. In the second 1Ah case the marks are at offsets 100 and 121 of 128 bytes. "A"
  // with CR LF covers 100 to 102; the next open finds the mark at 121 and its 22 bytes run to 142;
  // the third finds no mark and appends at 143.
  const struct {
    const char* what;
    std::optional<std::string> before;
    std::vector<std::vector<std::string>> opens;  // the lines written on each open
  } cases[] = {
      {"a new file", std::nullopt, {{"one"}, {"two", ""}, {"three"}}},
      {"1Ah with longer old text", "old\x1a" + std::string(20, 'X'), {{"ab"}, {"cd"}, {"ef"}}},
      {"a shorter line leaves a second 1Ah to be found",
       std::string(100, 'x') + "\x1a" + std::string(20, 'y') + "\x1a" + std::string(6, 'z'),
       {{"A"}, {std::string(20, 't')}, {"end"}}},
      {"the 1Ah moves out of the last 128 bytes",
       std::string(50, 'p') + "\x1a" + std::string(70, 'q') + "\x1a" + std::string(7, 'r'),
       {{"s"}, {std::string(150, 'u')}, {"v"}}},
      {"1Ah as the last byte", "end\x1a", {{"1"}, {"2"}}},
      {"empty opens in between",
       "a\x1a"
       "bcdefgh",
       {{}, {"w"}, {}, {"v"}}},
      {"pieces",
       "k\x1a"
       "lmnopqrstu",
       {{"p1"}, {"p2", "p3"}}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string kept = dir / "kept.exp";
    const std::string separate = dir / "separate.exp";
    if (c.before) {
      writeFile(kept, *c.before);
      writeFile(separate, *c.before);
    }
    PosixFileSystem fileSystem;
    ExportFile file(fileSystem);
    for (const auto& lines : c.opens) {
      file.openForAppending(kept);
      for (const std::string& line : lines) file.writeLine(line);
      file.close();
      // The same lines go through a new ExportFile, which has nothing remembered from earlier
      // opens, so a wrong remembered tail in the kept stream shows up as a difference.
      appendLines(separate, lines);
      // Each close puts every byte into the file.
      EXPECT_EQ(visible(readFile(separate)), visible(readFile(kept))) << c.what;
    }
    file.closeAll();
    // Compared once more because closeAll must add nothing to what the closes have already put
    // into the file.
    EXPECT_EQ(visible(readFile(separate)), visible(readFile(kept))) << c.what;
  }
}

// Each file is opened again only after three others have been used, so what is remembered of one
// file's end must not be mixed with another's.
TEST(ExportFileTest, RepeatedOpensOfSeveralFiles) {
  TempDir dir;
  writeFile(dir / "log-mm.exp",
            "mm\x1a"
            "0123456789");
  writeFile(dir / "vit-log.exp", "vit\r\n");
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  for (int round = 0; round < 3; ++round) {
    for (std::string_view name : {kMealMasterFile, kFreeFormFile, kCompuChefFile, kVittlesFile}) {
      file.openForAppending(dir / std::string(name));
      // The text tells file and round, as in "lo1". In log-mm.exp the first record's five bytes
      // replace the 1Ah and "0123", which leaves "456789" between the records of round 0 and round
      // 1.
      file.writeLine(std::string(name.substr(0, 2)) + std::to_string(round));
      file.close();
    }
  }
  file.closeAll();
  EXPECT_EQ("mmlo0\r\n456789lo1\r\nlo2\r\n", readFile(dir / "log-mm.exp"));
  EXPECT_EQ("fr0\r\nfr1\r\nfr2\r\n", readFile(dir / "free-log.exp"));
  EXPECT_EQ("Co0\r\nCo1\r\nCo2\r\n", readFile(dir / "Compu-QB.exp"));
  EXPECT_EQ("vit\r\nvi0\r\nvi1\r\nvi2\r\n", readFile(dir / "vit-log.exp"));
}

// One stream has at most one record open. A second open is refused for the same name and for
// another one, and so is an open that reaches the input log.
TEST(ExportFileTest, FileAlreadyOpen) {
  TempDir dir;
  PosixFileSystem fileSystem;
  {
    ExportFile file(fileSystem);
    file.openForAppending(dir / "log-mm.exp");
    file.writeLine("first");
    EXPECT_EQ(kFileAlreadyOpen, failureOf([&] { file.openForAppending(dir / "vit-log.exp"); }));
    EXPECT_EQ(kFileAlreadyOpen, failureOf([&] { file.openForAppending(dir / "log-mm.exp"); }));
    // The refused opens must leave the open record usable: closeAll ends it without a close before
    // it, and its line still reaches the file.
    file.closeAll();
    EXPECT_EQ("first\r\n", readFile(dir / "log-mm.exp"));
    // The refusal comes before anything is created under the new name.
    EXPECT_FALSE(fileExists(dir / "vit-log.exp"));
  }

  // The input log under any name that reaches it.
  const std::string input = dir / "free-log.exp";
  writeFile(input, "log\r\n");
  std::filesystem::create_symlink(input, dir / "link.exp");
  FileIdentity identity;
  // The identity stands for the file and not for its spelling, so the plain path, the path with
  // "./" and the symbolic link must all be recognised.
  ASSERT_TRUE(fileSystem.identityOf(input, identity));
  const std::string names[] = {input, dir / "./free-log.exp", dir / "link.exp"};
  for (const std::string& name : names) {
    ExportFile file(fileSystem);
    file.setInputIdentity(identity);
    EXPECT_EQ(kFileAlreadyOpen, failureOf([&] { file.openForAppending(name); })) << name;
    // After a refusal no record is open, or the next open would fail for that reason instead.
    EXPECT_FALSE(file.isOpen());
    // Another file is still open to it.
    EXPECT_EQ("", failureOf([&] { file.openForAppending(dir / "other.exp"); })) << name;
    file.closeAll();
  }
  EXPECT_EQ("log\r\n", readFile(input));
}

TEST(ExportFileTest, DiskFullKeepsEveryByteWrittenBefore) {
  constexpr std::size_t kBuffer = 64 * 1024;
  // Lines that need several writes: the buffer fills after about 65 lines.
  std::vector<std::string> lines;
  // Each line takes 1003 to 1005 bytes with CR LF, about 301,000 in all. That needs at least five
  // writes of 64 KiB or less, so the case that fails the fourth write does reach it.
  for (int i = 0; i < 300; ++i) lines.push_back(std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26)));
  std::string all;
  for (const std::string& line : lines) all += line + "\r\n";

  const struct {
    int failingCall;
    std::size_t stored;
    IoError error;
    std::string_view message;
  } cases[] = {
      {1, 0, IoError::kNoSpace, kDiskFull},     {1, 1000, IoError::kNoSpace, kDiskFull},
      {3, 17, IoError::kNoSpace, kDiskFull},    {4, 0, IoError::kDevice, kDeviceIoError},
      {2, 5, IoError::kDevice, kDeviceIoError},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir / "log-mm.exp";
    writeFile(path,
              "old\x1a"
              "zzz");
    FaultyFileSystem fileSystem;
    fileSystem.failCall(Call::kWrite, c.failingCall, c.error, c.stored);
    ExportFile file(fileSystem);
    file.openForAppending(path);
    std::string failure = failureOf([&] {
      for (const std::string& line : lines) file.writeLine(line);
      file.close();
    });
    EXPECT_EQ(c.message, failure) << "write " << c.failingCall;
    EXPECT_EQ(c.failingCall, fileSystem.calls(Call::kWrite)) << "nothing is written after the failure";
    // With true, closeAll gives the files up without throwing the earlier failure again. A plain
    // closeAll would throw it, as FailuresNameTheFile expects.
    file.closeAll(true);
    const std::vector<std::size_t> stored = fileSystem.stored();
    ASSERT_EQ(static_cast<std::size_t>(c.failingCall), stored.size());
    // stored holds the byte count of each write, the failing one last, so the sum without the last
    // entry is what went out before the failure. The std::size_t start value keeps the sum from
    // being done in int.
    const std::size_t before = std::accumulate(stored.begin(), stored.end() - 1, std::size_t{0});
    // Each write before the failing one was close to a full buffer.
    EXPECT_GE(before, static_cast<std::size_t>(c.failingCall - 1) * (kBuffer - 1100));
    EXPECT_EQ(c.stored, stored.back());
    const std::size_t kept = before + stored.back();
    std::string expected = "old" + all.substr(0, kept);
    // The old file has seven bytes, and the new ones start at offset 3. If the failing first write
    // stored nothing, expected is just "old", and the four bytes from the 1Ah on must still be
    // there. With 1000 bytes stored the old tail is covered completely.
    if (expected.size() < 7)
      expected += std::string(
                      "old\x1a"
                      "zzz")
                      .substr(expected.size());
    const std::string got = readFile(path);
    EXPECT_EQ(expected.size(), got.size()) << "write " << c.failingCall;
    EXPECT_TRUE(expected == got) << "write " << c.failingCall;
  }
}

// A write that takes fewer bytes than it was given counts as a full disk even when no error comes
// with it. Here 4 of the 12 bytes are stored, and the failure shows at the close because the short
// line was only buffered before.
TEST(ExportFileTest, ShortWriteWithoutAnErrorIsDiskFull) {
  TempDir dir;
  FaultyFileSystem fileSystem;
  fileSystem.failCall(Call::kWrite, 1, IoError::kNone, 4);
  ExportFile file(fileSystem);
  file.openForAppending(dir / "log-mm.exp");
  file.writeLine("0123456789");
  std::string failure = failureOf([&] { file.close(); });
  file.closeAll(true);
  EXPECT_EQ(kDiskFull, failure);
  EXPECT_EQ("0123", readFile(dir / "log-mm.exp"));
}

// A write to /dev/full fails for lack of space, yet the expected text is the device error: on a
// device, no space is not reported as a full disk.
TEST(ExportFileTest, DeviceStandingInForAFile) {
  if (!fileExists("/dev/full")) GTEST_SKIP() << "no full device";
  TempDir dir;
  std::filesystem::create_symlink("/dev/full", dir / "log-mm.exp");
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  file.openForAppending(dir / "log-mm.exp");
  file.writeLine("text");
  EXPECT_EQ(kDeviceIoError, failureOf([&] { file.close(); }));
  file.closeAll(true);
}

// A network file system may tell only at the close that bytes written
// before never reached the file: the close fails as that write would have,
// at the end of the run and where a file moved away between records is
// given up. An interrupted close has closed the file and is no failure,
// nor is a close after a write has failed already. Every other file is
// closed all the same.
TEST(ExportFileTest, FailedCloses) {
  const struct {
    const char* what;
    int error;  // the close's errno
    bool device = false;
    bool writeFails = false;
    std::string_view message = {};  // "": no failure
  } cases[] = {
      {"no space", ENOSPC, false, false, kDiskFull},
      {"over the quota", EDQUOT, false, false, kDiskFull},
      {"an I/O error", EIO, false, false, kDeviceIoError},
      {"a device with no space", ENOSPC, true, false, kDeviceIoError},
      {"interrupted", EINTR},
      {"after a failed write, the write's failure", ENOSPC, false, true, kDeviceIoError},
  };
  for (const auto& c : cases) {
    for (bool betweenRecords : {false, true}) {
      for (ExportFile::Writes writes : {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeldOnThread}) {
        const std::string where = std::string(c.what) + (betweenRecords ? ", between records" : ", at the end") +
                                  ", writes " + std::to_string(static_cast<int>(writes));
        TempDir dir;
        // /dev/null accepts the bytes, so in this case the close is the only call that fails.
        if (c.device) std::filesystem::create_symlink("/dev/null", dir / "vit-log.exp");
        FaultyFileSystem fileSystem;
        fileSystem.failClose(1, c.error);
        // The write fails with a device error while the close is set to fail with ENOSPC. A disk
        // full message would therefore show that the close's error had replaced the write's.
        if (c.writeFails) fileSystem.failCall(Call::kWrite, 1, IoError::kDevice);
        ExportFile file(fileSystem, writes);
        std::optional<RunFailure> failure;
        try {
          for (const char* name : {"vit-log.exp", "log-mm.exp"}) {
            file.openForAppending(dir / name);
            file.writeLine("first");
            file.close();
          }
          if (betweenRecords) {
            file.beforeRead(true);  // every name is looked at again
            // The kept descriptor follows the file to its new name. The next open of vit-log.exp
            // finds that the name no longer leads there and gives the old descriptor up, which is
            // where the failing close is met.
            std::filesystem::rename(dir / "vit-log.exp", dir / "moved.exp");
            file.openForAppending(dir / "vit-log.exp");
            file.writeLine("second");
            file.close();
            file.writeOut();
          }
          file.closeAll();
        } catch (const RunFailure& met) {
          failure = met;
        }
        // Kept outside the try so that it also runs after a throw; the checks below need the
        // remaining files closed.
        file.closeAll(true);
        ASSERT_EQ(!c.message.empty(), failure.has_value()) << where;
        if (failure) {
          EXPECT_EQ(c.message, std::string_view(failure->what())) << where;
          EXPECT_EQ(dir / "vit-log.exp", failure->file) << where;
          // Only a failed write carries a write mark; a failure met at a close has none.
          EXPECT_EQ(c.writeFails, failure->writeMark.has_value()) << where;
        }
        // After a failed write the run stops, so the other file need not have its record and the
        // checks below do not apply.
        if (c.writeFails) continue;
        // The other file is closed, its lock given up, and has its bytes.
        const int other = ::open((dir / "log-mm.exp").c_str(), O_RDWR);
        // flock locks belong to the open descriptor, so this new one conflicts with a lock the
        // stream still has, even within one process. LOCK_NB makes that a failed check instead of
        // a test that hangs.
        EXPECT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB)) << where;
        ::close(other);
        EXPECT_EQ("first\r\n", readFile(dir / "log-mm.exp")) << where;
        // /dev/null stores nothing, so there are no bytes to compare.
        if (c.device) continue;
        EXPECT_EQ("first\r\n", readFile(dir / (betweenRecords ? "moved.exp" : "vit-log.exp"))) << where;
        // A failed close between records stops the run before the record
        // that would have made the file anew.
        if (betweenRecords) {
          // With no failure, as for the interrupted close, the second record makes vit-log.exp
          // anew; otherwise the name must stay absent after the rename.
          EXPECT_EQ(!failure, fileExists(dir / "vit-log.exp")) << where;
        }
      }
    }
  }
}

// Pairs each refusal with its text. A locked file gives the permission text, while kNotFound
// shares the access error with kAccess and does not get the path text.
TEST(ExportFileTest, OpenRefusals) {
  const struct {
    IoError error;
    std::string_view message;
  } cases[] = {
      {IoError::kLocked, kPermissionDenied},      {IoError::kAccess, kPathFileAccessError},
      {IoError::kNoRoom, kTooManyFiles},          {IoError::kPathNotFound, kPathNotFound},
      {IoError::kNotFound, kPathFileAccessError},
  };
  TempDir dir;
  for (const auto& c : cases) {
    FaultyFileSystem fileSystem;
    fileSystem.failFrom(Call::kOpenForAppending, 1, c.error);
    ExportFile file(fileSystem);
    EXPECT_EQ(c.message, failureOf([&] { file.openForAppending(dir / "log-mm.exp"); })) << static_cast<int>(c.error);
    EXPECT_FALSE(file.isOpen());
  }
}

// Real counterparts of the table above: a directory in the file's place is an access error, and a
// missing parent directory is a path not found.
TEST(ExportFileTest, RealOpenRefusals) {
  TempDir dir;
  std::filesystem::create_directory(dir / "log-mm.exp");
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  EXPECT_EQ(kPathFileAccessError, failureOf([&] { file.openForAppending(dir / "log-mm.exp"); }));
  EXPECT_EQ(kPathNotFound, failureOf([&] { file.openForAppending(dir / "nowhere/vit-log.exp"); }));
  EXPECT_FALSE(file.isOpen());
}

TEST(ExportFileTest, ReadOnlyFile) {
  // The superuser may write to a file whatever its mode says, so the open would succeed and the
  // test would prove nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "file modes do not bind the superuser";
  TempDir dir;
  writeFile(dir / "log-mm.exp", "old\r\n");
  std::filesystem::permissions(dir / "log-mm.exp", std::filesystem::perms::owner_read);
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  EXPECT_EQ(kPathFileAccessError, failureOf([&] { file.openForAppending(dir / "log-mm.exp"); }));
  EXPECT_EQ("old\r\n", readFile(dir / "log-mm.exp"));
}

// Running out of descriptors is reported as an access error, unlike kNoRoom in OpenRefusals, which
// gives too many files.
TEST(ExportFileTest, NoFreeDescriptor) {
  TempDir dir;
  writeFile(dir / "existing.exp", "old\r\n");
  rlimit saved;
  ASSERT_EQ(0, ::getrlimit(RLIMIT_NOFILE, &saved));
  // dup returns the lowest free descriptor number, and the limit must be set to exactly that. If 0
  // to 4 are in use it returns 5, and a limit of 5 allows only 0 to 4, so every further open
  // fails.
  int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit tight = saved;
  tight.rlim_cur = static_cast<rlim_t>(lowest);
  ASSERT_EQ(0, ::setrlimit(RLIMIT_NOFILE, &tight));
  PosixFileSystem fileSystem;
  // The results are only stored while the limit is low. Checking them after it is restored keeps a
  // failed check from leaving the process without descriptors.
  std::string onExisting, onNew;
  {
    ExportFile file(fileSystem);
    onExisting = failureOf([&] { file.openForAppending(dir / "existing.exp"); });
    onNew = failureOf([&] { file.openForAppending(dir / "new.exp"); });
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(kPathFileAccessError, onExisting);
  EXPECT_EQ(kPathFileAccessError, onNew);
  // A refused open must not leave an empty file behind under the new name.
  EXPECT_FALSE(fileExists(dir / "new.exp"));
}

TEST(ExportFileTest, LockHeldByAnotherDescriptor) {
  TempDir dir;
  const std::string path = dir / "free-log.exp";
  writeFile(path, "old\r\n");
  int holder = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(holder, 0);
  // The lock belongs to this descriptor and not to the process, so the stream's own open of the
  // same file conflicts with it as another program's would.
  ASSERT_EQ(0, ::flock(holder, LOCK_EX | LOCK_NB));
  PosixFileSystem fileSystem;
  {
    ExportFile file(fileSystem);
    EXPECT_EQ(kPermissionDenied, failureOf([&] { file.openForAppending(path); }));
  }
  ::close(holder);
  EXPECT_EQ("old\r\n", readFile(path));

  // While the stream uses the file, its own lock keeps others out, also
  // between a close and the next open.
  ExportFile file(fileSystem);
  file.openForAppending(path);
  // Ends the record without writing anything; the descriptor stays open and so does its lock,
  // which the next flock has to run into.
  file.close();
  int other = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  EXPECT_NE(0, ::flock(other, LOCK_EX | LOCK_NB));
  file.closeAll();
  EXPECT_EQ(0, ::flock(other, LOCK_EX | LOCK_NB)) << "closeAll gives the lock up";
  ::close(other);
}

// A close with no record open is harmless, both before the first open and when repeated. An open
// and close without a line still creates the file, empty.
TEST(ExportFileTest, CloseWhenClosedDoesNothing) {
  TempDir dir;
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem);
  file.close();
  file.closeAll();
  EXPECT_FALSE(file.isOpen());
  file.openForAppending(dir / "log-mm.exp");
  EXPECT_TRUE(file.isOpen());
  file.close();
  file.close();
  EXPECT_FALSE(file.isOpen());
  EXPECT_EQ("", readFile(dir / "log-mm.exp"));
}

// A name that is a link to a file the stream already holds: both names
// append to the one file, one record after the other, while another
// stream still meets the lock.
TEST(ExportFileTest, TwoNamesOfOneFile) {
  // The second name reaches a file that this stream has locked itself, so a plain new open would
  // be refused by its own lock. The first record's 12 bytes cover the 1Ah and all ten digits, so
  // the later records simply follow it.
  const struct {
    const char* what;
    bool symbolic;
  } cases[] = {{"a hard link", false}, {"a symbolic link", true}};
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "log-mm.exp",
              "old\x1a"
              "0123456789");
    if (c.symbolic)
      std::filesystem::create_symlink(dir / "log-mm.exp", dir / "free-log.exp");
    else
      std::filesystem::create_hard_link(dir / "log-mm.exp", dir / "free-log.exp");
    PosixFileSystem fileSystem;
    ExportFile file(fileSystem);
    for (const char* name : {"log-mm.exp", "free-log.exp", "log-mm.exp"}) {
      EXPECT_EQ("", failureOf([&] { file.openForAppending(dir / name); })) << c.what << ", " << name;
      file.writeLine(name);
      file.close();
    }
    ExportFile other(fileSystem);
    // The lock is still there although no record is open, because closeAll has not run yet.
    EXPECT_EQ(kPermissionDenied, failureOf([&] { other.openForAppending(dir / "free-log.exp"); })) << c.what;
    file.closeAll();
    EXPECT_EQ("oldlog-mm.exp\r\nfree-log.exp\r\nlog-mm.exp\r\n", readFile(dir / "log-mm.exp")) << c.what;
  }
}

// After a read of the log the names are looked at again at their next
// open: every one after a read that may have waited, one in turn after a
// read that did not.
TEST(ExportFileTest, NamesLookedAtAgainAfterReads) {
  using Writes = ExportFile::Writes;
  const char* const names[] = {"log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"};
  for (bool mayWait : {false, true}) {
    TempDir dir;
    FaultyFileSystem fileSystem;
    ExportFile file(fileSystem, Writes::kHeld);
    auto writeEach = [&] {
      for (const char* name : names) {
        file.openForAppending(dir / name);
        file.writeLine(name);
        file.close();
      }
    };
    // This round comes before any read and must make no probes; otherwise the totals below would
    // not start at 4 or 1.
    writeEach();
    std::vector<int> looks;
    for (int read = 0; read < 8; ++read) {
      file.beforeRead(mayWait);
      writeEach();
      // The count is a running total. Four names give 4, 8 and so on up to 32 when every name is
      // looked at after each read, and 1 to 8 when only one is.
      looks.push_back(fileSystem.calls(Call::kProbe));
    }
    file.closeAll();
    std::vector<int> expectedLooks;
    for (int read = 1; read <= 8; ++read) expectedLooks.push_back(mayWait ? 4 * read : read);
    EXPECT_EQ(expectedLooks, looks) << (mayWait ? "reads that may wait" : "reads that do not");
    for (const char* name : names) {
      std::string expected;
      // Nine rounds: the one before the first read and one after each of the eight reads. Looking
      // at a name again must neither lose nor repeat a record.
      for (int round = 0; round < 9; ++round) expected += std::string(name) + "\r\n";
      EXPECT_EQ(expected, readFile(dir / name)) << name;
    }
  }
}

// A file removed between two reads of a regular file is met again within
// as many reads as there are names: its next record makes it anew.
TEST(ExportFileTest, RemovedFileMetWithinAFewReads) {
  TempDir dir;
  PosixFileSystem fileSystem;
  ExportFile file(fileSystem, ExportFile::Writes::kHeld);
  const char* const names[] = {"log-mm.exp", "free-log.exp"};
  for (const char* name : names) {
    file.openForAppending(dir / name);
    file.writeLine("first");
    file.close();
  }
  // Puts the held first records into the files, so that the removal takes away a file that already
  // has its record.
  file.writeOut();
  std::filesystem::remove(dir / "free-log.exp");
  // Two reads for two names: with one name looked at after each read, both have had their turn by
  // the end.
  for (int read = 0; read < 2; ++read) {
    file.beforeRead(false);
    for (const char* name : names) {
      file.openForAppending(dir / name);
      file.writeLine("again");
      file.close();
    }
  }
  file.closeAll();
  EXPECT_EQ("first\r\nagain\r\nagain\r\n", readFile(dir / "log-mm.exp"));
  ASSERT_TRUE(fileExists(dir / "free-log.exp"));
  const std::string remade = readFile(dir / "free-log.exp");
  // Which name is looked at first is left open. If it is free-log.exp, both later records are in
  // the new file; if it comes second, the first "again" went to the removed file through the kept
  // descriptor, and only one is left.
  EXPECT_TRUE(remade == "again\r\nagain\r\n" || remade == "again\r\n") << visible(remade);
}

// The failure of an open or a write names the file; a held write's failure
// tells the file it was for.
TEST(ExportFileTest, FailuresNameTheFile) {
  TempDir dir;
  const std::string path = dir / "vit-log.exp";
  auto fileOf = [](auto action) {
    try {
      action();
    } catch (const RunFailure& failure) {
      return failure.file;
    }
    // Cannot equal a path in the temporary directory, so an action that does not fail is reported
    // as a mismatch.
    return std::string("(no failure)");
  };
  FaultyFileSystem refusing;
  refusing.failCall(FaultyFileSystem::Call::kOpenForAppending, 1, IoError::kNoRoom);
  ExportFile refused(refusing);
  EXPECT_EQ(path, fileOf([&] { refused.openForAppending(path); }));

  for (ExportFile::Writes writes :
       {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread}) {
    TempDir other;
    FaultyFileSystem full;
    full.failCall(FaultyFileSystem::Call::kWrite, 1, IoError::kNoSpace, 3);
    ExportFile file(full, writes);
    file.openForAppending(other / "vit-log.exp");
    file.writeLine("held over the close");
    // The held write's failure names its file where it is met, and is the
    // same one when asked for again.
    EXPECT_EQ(other / "vit-log.exp", fileOf([&] {
                // Where the failure is thrown depends on the mode: at this close when writes are
                // made at every close, otherwise at the next open or at writeOut. It must name
                // vit-log.exp even when log-mm.exp is the file being opened.
                file.close();
                file.openForAppending(other / "log-mm.exp");
                file.writeOut();
              }))
        << static_cast<int>(writes);
    // tryWriteOut returns the failure instead of throwing it, and the failure is not used up:
    // closeAll below still throws the same one.
    std::optional<RunFailure> held = file.tryWriteOut();
    ASSERT_TRUE(held.has_value()) << static_cast<int>(writes);
    EXPECT_EQ(kDiskFull, std::string_view(held->what()));
    EXPECT_EQ(other / "vit-log.exp", held->file) << static_cast<int>(writes);
    EXPECT_TRUE(held->writeMark.has_value());
    EXPECT_EQ(other / "vit-log.exp", fileOf([&] { file.closeAll(); })) << static_cast<int>(writes);
  }

  PosixFileSystem fileSystem;
  ExportFile twice(fileSystem);
  twice.openForAppending(path);
  // The refusal names the file that was asked for, not the one already open.
  EXPECT_EQ(dir / "log-mm.exp", fileOf([&] { twice.openForAppending(dir / "log-mm.exp"); }));
  twice.closeAll();
}

// What the run did to each file, for its report: the size at the run's
// first open, and the bytes that reached the file, held writes and all.
TEST(ExportFileTest, CountsWhatEachFileGot) {
  for (ExportFile::Writes writes :
       {ExportFile::Writes::kAtClose, ExportFile::Writes::kHeld, ExportFile::Writes::kHeldOnThread}) {
    TempDir dir;
    writeFile(dir / "log-mm.exp", "old record\r\n");
    PosixFileSystem fileSystem;
    ExportFile file(fileSystem, writes);
    for (int record = 0; record < 3; ++record) {
      for (const char* name : {"log-mm.exp", "vit-log.exp"}) {
        file.openForAppending(dir / name);
        file.writeLine("line");
        file.close();
      }
    }
    // A record longer than a write goes out in several.
    file.openForAppending(dir / "vit-log.exp");
    file.writeLine(std::string(100000, 'v'));
    file.closeAll();
    // Read after closeAll, when no held bytes are left that would be missing from the counts. The
    // entries follow the order in which the files were first opened.
    const std::vector<KeptFiles::Counts> counts = file.counts();
    ASSERT_EQ(2u, counts.size());
    EXPECT_EQ(dir / "log-mm.exp", counts[0].name);
    EXPECT_EQ(12u, counts[0].sizeBefore);
    // Only the run's own bytes count: three times the six bytes of "line" with CR LF is 18, while
    // the 12 bytes that were there before are told apart as sizeBefore.
    EXPECT_EQ(18u, counts[0].bytesWritten) << static_cast<int>(writes);
    EXPECT_EQ(dir / "vit-log.exp", counts[1].name);
    EXPECT_EQ(0u, counts[1].sizeBefore);
    EXPECT_EQ(18u + 100002u, counts[1].bytesWritten) << static_cast<int>(writes);
    // This file started empty, so its size must equal the bytes counted, 100020, even though the
    // long record took more than one write.
    EXPECT_EQ(counts[1].bytesWritten, readFile(dir / "vit-log.exp").size());
  }

  // A full disk: the bytes that reached the file count, no more.
  TempDir dir;
  FaultyFileSystem full;
  full.limitDisk(5);
  ExportFile file(full);
  file.openForAppending(dir / "log-mm.exp");
  file.writeLine("0123456789");
  EXPECT_EQ(kDiskFull, failureOf([&] { file.close(); }));
  file.closeAll(true);
  ASSERT_EQ(1u, file.counts().size());
  // Of the 12 bytes in the line the disk took 5, and the count must show those and not the length
  // of the attempted write.
  EXPECT_EQ(5u, file.counts()[0].bytesWritten);
}

}  // namespace
}  // namespace kavelor
