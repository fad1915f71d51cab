// The machine's file system, and the other loops of reads and writes (the
// measure of a line too long, standard error, the transcript, the
// cookbook's files, its list and the export files it reads), and the
// cookbook's opens and folders made, when their calls are cut short with
// EINTR, as a network or FUSE file system's may be again and again:
// through stand-in system calls, each case in a child process, whose
// termination signal stays its own. Before a signal every cut call is made
// again; after one, a call that answers nothing but EINTR ends within the
// grace as the signal does (an open at once: the scratch file's trying no
// other folder), and one that goes on moving bytes is never given up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/record_markers.h"
#include "console/terminal.h"
#include "cookbook/cookbook_failure.h"
#include "cookbook/cookbook_file.h"
#include "cookbook/cookbook_folder.h"
#include "cookbook/cookbook_job.h"
#include "cookbook/record_stream.h"
#include "io/file_system.h"
#include "io/log_window.h"
#include "io/run_failure.h"
#include "io/signals.h"
#include "run/run_output.h"
#include "test_support.h"

namespace kavelor {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// What the stand-in calls do; set in the child before the call.
struct Script {
  int cuts = 0;            // the first calls that answer EINTR; -1: every one
  bool alternate = false;  // every other call answers EINTR, the others move one byte
  int takesMilliseconds = 0;
  std::size_t firstMoves = 0;  // when not 0: the first call moves this many bytes, and the cuts follow it
  // When set, only the cookbook's opens and folders made of this name (the
  // last part of the path; "*" any) are cut, the first `cuts` tries of
  // each; no read or write is. A case after a signal then has the signal
  // come at the first cut, as one that cuts a waiting open short: the job
  // would otherwise end on it between two records, before the call.
  const char* named = nullptr;
};
Script gScript;
int gCalls = 0;
std::vector<std::string> gTried;         // the folders and patterns that the scratch file's opens named
std::map<std::string, int> gNamedCalls;  // the tries of each open and folder made, by call and name
bool gSignalAtCut = false;

// Whether this call is cut short, after it has taken its time (asleep
// to the end, as the wake signal cuts a sleep short).
bool cutNow() {
  ++gCalls;
  struct timespec until;
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_nsec += gScript.takesMilliseconds * 1000000L;
  until.tv_sec += until.tv_nsec / 1000000000L;
  until.tv_nsec %= 1000000000L;
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
  const int call = gScript.firstMoves > 0 ? gCalls - 1 : gCalls;
  const bool cut = call > 0 && (gScript.alternate ? call % 2 == 1 : gScript.cuts < 0 || call <= gScript.cuts);
  if (cut) errno = EINTR;
  return cut;
}

std::size_t moved(std::size_t size) {
  if (gScript.firstMoves > 0 && gCalls == 1) return std::min(size, gScript.firstMoves);
  return gScript.alternate ? 1 : size;
}

// Whether the cookbook's call on `name` is cut short; `call` tells an open
// from a folder made.
bool cutNamed(const char* call, const char* name) {
  if (gScript.named == nullptr) return false;
  const std::string base = std::filesystem::path(name).filename();
  if (std::string_view(gScript.named) != "*" && base != gScript.named) return false;
  const int tries = ++gNamedCalls[std::string(call) + " " + base];
  if (gScript.cuts >= 0 && tries > gScript.cuts) return false;
  if (gSignalAtCut) ::raise(SIGTERM);  // the first one counts
  errno = EINTR;
  return true;
}

int cutOpen(const char* name, int flags, mode_t mode) {
  gTried.emplace_back(name);
  return cutNow() ? -1 : ::open(name, flags, mode);
}
int cutOpenAt(int folder, const char* name, int flags, mode_t mode) {
  return cutNamed("open", name) ? -1 : ::openat(folder, name, flags, mode);
}
int cutMakeFolderAt(int folder, const char* name, mode_t mode) {
  return cutNamed("mkdir", name) ? -1 : ::mkdirat(folder, name, mode);
}
bool cutUnnamed() { return gScript.named == nullptr && cutNow(); }
int cutMakeTemporary(char* pattern) {
  gTried.emplace_back(pattern);
  return cutNow() ? -1 : ::mkstemp(pattern);
}
ssize_t cutRead(int descriptor, void* buffer, std::size_t size) {
  return cutUnnamed() ? -1 : ::read(descriptor, buffer, moved(size));
}
ssize_t cutPread(int descriptor, void* buffer, std::size_t size, off_t offset) {
  return cutUnnamed() ? -1 : ::pread(descriptor, buffer, moved(size), offset);
}
ssize_t cutPwrite(int descriptor, const void* data, std::size_t size, off_t offset) {
  return cutUnnamed() ? -1 : ::pwrite(descriptor, data, moved(size), offset);
}
ssize_t cutWrite(int descriptor, const void* data, std::size_t size) {
  return cutUnnamed() ? -1 : ::write(descriptor, data, moved(size));
}
const SystemCalls kCutCalls{cutOpen,   cutMakeTemporary, cutRead,   cutPread,
                            cutPwrite, cutWrite,         cutOpenAt, cutMakeFolderAt};

enum class Call {
  kReadAt,
  kReadUpTo,
  kWriteToFile,
  kWriteToDevice,
  kOpenScratch,
  kMeasureRead,       // the read on past the window of a line too long
  kStandardError,     // the report, standard error a regular file
  kTranscript,        // the transcript, standard output a regular file
  kCookbookFile,      // a page of the cookbook
  kCookbookList,      // a new entry of its list, and then its file
  kCookbookListRead,  // the list of a cookbook written before
  kExportRecordRead,  // an export file that the cookbook reads
  kCookbookJob,       // a whole cookbook of one record into a folder not made yet
};

const char* answerName(IoError error) {
  switch (error) {
    case IoError::kNone: return "done";
    case IoError::kInterrupted: return "interrupted";
    default: return "failed";
  }
}

// The answer of a call that ended the run or the job by throwing.
std::string thrownAnswer(const RunInterrupted& interrupted) {
  return interrupted.signalNumber == SIGTERM ? "interrupted"
                                             : "interrupted by " + std::to_string(interrupted.signalNumber);
}

// The names in `folder`, in order, each after ", ".
std::string entriesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  std::string told;
  for (const std::string& name : names) told += ", " + name;
  return told;
}

// Makes one of the loops beyond the file system's calls, through the
// stand-in calls in `dir`, and tells what came of it: the answer, and the
// bytes that arrived.
std::string makeLoop(Call call, const TempDir& dir, const std::string& bytes) {
  const std::string path = dir / "file";
  try {
    switch (call) {
      case Call::kMeasureRead: {
        writeFile(path, bytes);
        PosixFileSystem fileSystem(kCutCalls);
        LogWindow window(fileSystem, 1 << 16, 1 << 16);
        window.attach(::open(path.c_str(), O_RDONLY), false);
        LogBytes read;
        if (!window.readOn(read)) return "failed, ";
        return "done, " + std::string(read.data, read.size);
      }
      case Call::kStandardError:
      case Call::kTranscript: {
        const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::string answer = "done";
        if (call == Call::kStandardError) {
          ::dup2(descriptor, 2);
          PosixRunOutput output(kCutCalls);
          output.standardError(bytes);
        } else {
          ::dup2(descriptor, 1);
          PosixTerminal terminal(cutWrite);
          if (!terminal.write(bytes.data(), bytes.size()))
            answer = terminal.lostWriteError() == 0 ? "given up" : "failed";
        }
        return answer + ", " + readFile(path);
      }
      case Call::kCookbookFile: {
        CookbookFile file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), path, kCutCalls);
        file.buffer() = bytes;
        try {
          file.close();
        } catch (const RunInterrupted& interrupted) {
          return thrownAnswer(interrupted) + ", " + readFile(path);
        }
        return "done, " + readFile(path);
      }
      case Call::kCookbookList: {
        const std::string book = dir / "book";
        std::string answer = "done";
        try {
          CookbookFolder folder(book, kCutCalls);
          folder.write("index.html", bytes);
        } catch (const RunInterrupted& interrupted) {
          answer = thrownAnswer(interrupted);
        }
        const std::string page = book + "/index.html";
        return answer + ", list " + readFile(book + "/.kavelor-cookbook") + ", page " +
               (fileExists(page) ? readFile(page) : "none");
      }
      case Call::kCookbookListRead: {
        // A cookbook written before: its list names the one page, which is
        // removed once the list has been read whole.
        const std::string book = dir / "book";
        std::filesystem::create_directory(book);
        writeFile(book + "/.kavelor-cookbook", "index.html\n");
        writeFile(book + "/index.html", bytes);
        std::string answer = "done";
        try {
          CookbookFolder folder(book, kCutCalls);
        } catch (const RunInterrupted& interrupted) {
          answer = thrownAnswer(interrupted);
        }
        return answer + entriesIn(book);
      }
      case Call::kCookbookJob: {
        // The export file and the folder in the current folder, as the
        // program has them.
        if (::chdir(dir.operator/("").c_str()) != 0) return "no folder";
        writeFile(std::string(kFreeFormFile), std::string(kBeginMarker) + "\r\nTitle: Soup\r\n" + bytes + "\r\n" +
                                                  std::string(kEndMarker) + "\r\n");
        std::string answer = "done";
        try {
          makeCookbook("book", kCutCalls);
        } catch (const RunInterrupted& interrupted) {
          answer = thrownAnswer(interrupted);
        }
        if (!fileExists("book")) return answer + ", no book";
        const std::string list = "book/.kavelor-cookbook";
        return answer + ", list " + (fileExists(list) ? readFile(list) : "none");
      }
      case Call::kExportRecordRead: {
        writeFile(path, std::string(kBeginMarker) + "\r\n" + bytes + "\r\n" + std::string(kEndMarker) + "\r\n");
        const int descriptor = ::open(path.c_str(), O_RDONLY);
        RecordStream stream(descriptor, RecordForm::kExportForm, "file", kCutCalls);
        RawRecord record;
        if (!stream.next(record)) return "no record, ";
        return "done, " + record.bytes;
      }
      default: return "no such loop";
    }
  } catch (const RunInterrupted& interrupted) {
    return thrownAnswer(interrupted) + ", ";
  } catch (const CookbookFailure& failure) {
    return "failed, " + failure.message + ": " + failure.cause;
  }
}

// Makes `call` through the stand-in calls in `dir` and tells what came of
// it: the answer, and the bytes moved or the folders tried.
std::string make(Call call, const TempDir& dir) {
  PosixFileSystem fileSystem(kCutCalls);
  const std::string bytes = "0123456789abcdefghijklmnopqrstuv";  // 32 bytes
  if (call >= Call::kMeasureRead) return makeLoop(call, dir, bytes);
  const std::string path = dir / "file";
  if (call == Call::kOpenScratch) {
    ::setenv("TMPDIR", (dir / "tmp").c_str(), 1);
    AppendTarget target;
    std::string folder;
    const IoError error = fileSystem.openScratch(target, folder);
    std::string told = answerName(error);
    for (const std::string& tried : gTried) told += ", " + tried.substr(dir.operator/("").size());
    return told;
  }
  if (call == Call::kReadAt || call == Call::kReadUpTo) writeFile(path, bytes);
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
  std::string buffer(bytes.size(), '.');
  std::size_t done = 0;
  IoError error;
  switch (call) {
    case Call::kReadAt:
      error = fileSystem.readAt(descriptor, buffer.data(), bytes.size(), 0);
      done = error == IoError::kNone ? bytes.size() : 0;
      break;
    case Call::kReadUpTo: error = fileSystem.readUpTo(descriptor, buffer.data(), bytes.size(), 0, done); break;
    default: {
      AppendTarget target;
      target.descriptor = descriptor;
      target.isDevice = call == Call::kWriteToDevice;
      error = fileSystem.writeAt(target, bytes.data(), bytes.size(), 0, done);
      buffer = readFile(path);
    }
  }
  ::close(descriptor);
  return std::string(answerName(error)) + ", " + buffer.substr(0, done);
}

// A call made in a child process of its own, after a termination signal
// when `signalled`, which tells through a pipe what came of it.
class Child {
 public:
  Child(Call call, const Script& script, bool signalled) {
    std::filesystem::create_directory(dir_ / "tmp");
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      installSignalHandlers();
      gScript = script;
      gSignalAtCut = signalled && script.named != nullptr;
      if (signalled && !gSignalAtCut) ::raise(SIGTERM);  // taken by the handler before raise returns
      // Nothing may leave the child as an exception: the test would go on
      // in it, and its copies of the cases' folders would remove theirs.
      std::string told;
      try {
        told = make(call, dir_);
      } catch (const std::exception& thrown) {
        told = std::string("threw ") + thrown.what();
      }
      (void)::write(ends[1], told.data(), told.size());
      std::_Exit(0);
    }
    ::close(ends[1]);
    told_ = ends[0];
  }
  ~Child() {
    if (told_ >= 0) ::close(told_);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // What came of the call, or why nothing did. A call that never ends
  // keeps the child: it is ended here, after far longer than any loaded
  // machine needs.
  std::string outcome() {
    if (pid_ <= 0) return "no child";
    int waited = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(pid_, &waited, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &waited, 0);
        return "never ended";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string told;
    char piece[256];
    for (ssize_t count; (count = ::read(told_, piece, sizeof piece)) > 0;)
      told.append(piece, static_cast<std::size_t>(count));
    return told;
  }

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int told_ = -1;
};

TEST(InterruptedCallTest, CallsCutShortEndOnlyAfterTheSignal) {
  const std::string all = "0123456789abcdefghijklmnopqrstuv";
  const Script threeCuts{3, false, 0};
  const Script everyCall{-1, false, 0};
  // 64 calls of 20 ms: well past the grace, with a byte every 40 ms.
  const Script slowBytes{0, true, 20};
  // The cookbook's opens and folders made: each cut three times, or those
  // of one name for good.
  const Script threeCutsEach{.cuts = 3, .named = "*"};
  auto cutFor = [](const char* name) { return Script{.cuts = -1, .named = name}; };
  const std::string book =
      "index.html\nrecipes.mmf\nrecipes/\nrecipes/0001-soup.html\nnextcloud/\nnextcloud/0001-soup/\n"
      "nextcloud/0001-soup/recipe.json\n";
  const struct {
    const char* what;
    Call call;
    Script script;
    bool signalled;
    std::string outcome;
  } cases[] = {
      {"a read made again", Call::kReadAt, threeCuts, false, "done, " + all},
      {"a read that may end short made again", Call::kReadUpTo, threeCuts, false, "done, " + all},
      {"a file's write made again", Call::kWriteToFile, threeCuts, false, "done, " + all},
      {"a device's write made again", Call::kWriteToDevice, threeCuts, false, "done, " + all},
      {"a scratch file's open made again", Call::kOpenScratch, threeCuts, false, "done, tmp, tmp, tmp, tmp"},
      {"a read cut short for good", Call::kReadAt, everyCall, true, "interrupted, "},
      {"a read that may end short cut short for good", Call::kReadUpTo, everyCall, true, "interrupted, "},
      {"a file's write cut short for good", Call::kWriteToFile, everyCall, true, "interrupted, "},
      {"a device's write cut short for good", Call::kWriteToDevice, everyCall, true, "interrupted, "},
      // The next folders are not tried: the signal ends the run.
      {"a scratch file's open cut short", Call::kOpenScratch, everyCall, true, "interrupted, tmp"},
      {"a read that moves bytes", Call::kReadAt, slowBytes, true, "done, " + all},
      {"a file's write that stores bytes", Call::kWriteToFile, slowBytes, true, "done, " + all},
      {"a device's write that takes bytes", Call::kWriteToDevice, slowBytes, true, "done, " + all},

      {"a line too long measured on", Call::kMeasureRead, threeCuts, false, "done, " + all},
      {"standard error written whole", Call::kStandardError, threeCuts, false, "done, " + all},
      {"the transcript written whole", Call::kTranscript, threeCuts, false, "done, " + all},
      {"a cookbook's page written whole", Call::kCookbookFile, threeCuts, false, "done, " + all},
      {"a cookbook's list and page written whole", Call::kCookbookList, threeCuts, false,
       "done, list index.html\n, page " + all},
      {"a cookbook's list read whole", Call::kCookbookListRead, threeCuts, false, "done, .kavelor-cookbook"},
      {"an export file read whole", Call::kExportRecordRead, threeCuts, false, "done, " + all},
      {"a cookbook's opens and folders made again", Call::kCookbookJob, threeCutsEach, false, "done, list " + book},
      {"an old cookbook's opens made again", Call::kCookbookListRead, threeCutsEach, false, "done, .kavelor-cookbook"},
      // After the signal the run ends as the signal does, not as a failed
      // read that ends the measure.
      {"a line too long's measure cut short", Call::kMeasureRead, everyCall, true, "interrupted, "},
      {"standard error cut short for good", Call::kStandardError, everyCall, true, "done, "},
      // No failure: the run's end is the signal's.
      {"the transcript cut short for good", Call::kTranscript, everyCall, true, "given up, "},
      {"a cookbook's page cut short for good", Call::kCookbookFile, everyCall, true, "interrupted, "},
      // The piece of the entry is taken back, and the page is never made:
      // the next cookbook reads the list as it stood.
      {"a cookbook's list cut short in an entry",
       Call::kCookbookList,
       {.cuts = -1, .firstMoves = 3},
       true,
       "interrupted, list , page none"},
      // Nothing of the old cookbook is removed.
      {"a cookbook's list read cut short", Call::kCookbookListRead, everyCall, true,
       "interrupted, .kavelor-cookbook, index.html"},
      {"an export file's read cut short", Call::kExportRecordRead, everyCall, true, "interrupted, "},
      // The job ends as the signal does, not as a file that cannot be
      // made or read; the list names what was made or about to be.
      {"an export file's open cut short", Call::kCookbookJob, cutFor("free-log.exp"), true, "interrupted, no book"},
      {"the cookbook's folder made cut short", Call::kCookbookJob, cutFor("book"), true, "interrupted, no book"},
      {"the cookbook's list made cut short", Call::kCookbookJob, cutFor(".kavelor-cookbook"), true,
       "interrupted, list none"},
      {"the cookbook's recipes/ made cut short", Call::kCookbookJob, cutFor("recipes"), true,
       "interrupted, list index.html\nrecipes.mmf\nrecipes/\n"},
      {"a page's open cut short", Call::kCookbookJob, cutFor("0001-soup.html"), true,
       "interrupted, list index.html\nrecipes.mmf\nrecipes/\nrecipes/0001-soup.html\n"},
      {"a recipe's folder made cut short", Call::kCookbookJob, cutFor("0001-soup"), true,
       "interrupted, list "
       "index.html\nrecipes.mmf\nrecipes/\nrecipes/0001-soup.html\nnextcloud/\nnextcloud/0001-soup/\n"},
      {"an old cookbook's folder read cut short", Call::kCookbookListRead, cutFor("."), true,
       "interrupted, .kavelor-cookbook, index.html"},
      {"an old cookbook's list opened cut short", Call::kCookbookListRead, cutFor(".kavelor-cookbook"), true,
       "interrupted, .kavelor-cookbook, index.html"},
      {"standard error to a file that stores bytes", Call::kStandardError, slowBytes, true, "done, " + all},
      {"the transcript to a file that stores bytes", Call::kTranscript, slowBytes, true, "done, " + all},
      {"a cookbook's page to a file that stores bytes", Call::kCookbookFile, slowBytes, true, "done, " + all},
  };
  // The cases run side by side, each in its child.
  std::vector<std::unique_ptr<Child>> children;
  for (const auto& c : cases) children.push_back(std::make_unique<Child>(c.call, c.script, c.signalled));
  for (std::size_t at = 0; at < std::size(cases); ++at)
    EXPECT_EQ(cases[at].outcome, children[at]->outcome()) << cases[at].what;
}

}  // namespace
}  // namespace kavelor
