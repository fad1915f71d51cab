#include "cookbook/cookbook_job.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/formats.h"
#include "cookbook/cookbook_failure.h"
#include "cookbook/cookbook_file.h"
#include "cookbook/cookbook_folder.h"
#include "cookbook/record_stream.h"
#include "io/run_failure.h"
#include "io/signals.h"

namespace kavelor {

namespace {

struct ExportSource {
  std::string_view name;
  RecordForm form;
  int descriptor = -1;
};

// The export files in the order their recipes are numbered, the table of
// formats' order.
std::array<ExportSource, kExportKinds> exportSources() {
  std::array<ExportSource, kExportKinds> sources;
  for (std::size_t index = 0; index < kExportKinds; ++index)
    sources[index] = {kFormats[index].file, kFormats[index].form};
  return sources;
}

// Opens an export file for reading with a shared lock; a run that writes
// it holds it locked. -1 when it does not exist.
int openExport(std::string_view name, const SystemCalls& calls) {
  const std::string path(name);
  // Without O_NONBLOCK, the open of a FIFO would wait for a writer.
  int descriptor = openIn(AT_FDCWD, path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0, calls);
  if (descriptor < 0) {
    const int error = errno;
    if (error == ENOENT) return -1;
    throw CookbookFailure{path, std::string(kPathFileAccessError), "cannot read " + path + " (" + causeOf(error) + ")"};
  }
  struct stat info;
  if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(descriptor);
    throw CookbookFailure{path, std::string(kPathFileAccessError), path + " is not a regular file"};
  }
  ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
  if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      ::close(descriptor);
      throw CookbookFailure{path, std::string(kPermissionDenied), "a run writing " + path + " holds a lock on it"};
    }
    // A file system without locks is read without one, as the log is.
  }
  return descriptor;
}

// Two independent 64-bit hashes of a record's lines and its file: records
// that stood before are known by them.
struct RecordKey {
  std::uint64_t first;
  std::uint64_t second;
  bool operator==(const RecordKey&) const = default;
};
struct RecordKeyHash {
  std::size_t operator()(const RecordKey& key) const { return static_cast<std::size_t>(key.first); }
};

RecordKey keyOf(std::size_t file, const RawRecord& record) {
  std::uint64_t first = 0xcbf29ce484222325ULL ^ file;
  std::uint64_t second = 0x9e3779b97f4a7c15ULL + file;
  auto mix = [&](unsigned char byte) {
    first = (first ^ byte) * 0x100000001b3ULL;
    second = (second + byte + 1) * 0xff51afd7ed558ccdULL;
    second ^= second >> 29;
  };
  std::size_t from = 0;
  for (std::size_t end : record.ends) {
    for (std::size_t at = from; at < end; ++at) mix(static_cast<unsigned char>(record.bytes[at]));
    mix('\r');
    from = end;
  }
  return {first, second};
}

std::string warningOf(std::string_view file, std::size_t number, RawRecord::End end) {
  const std::string record = std::string(file) + ": record " + std::to_string(number);
  switch (end) {
    case RawRecord::End::kEndOfFile:
      return record + " has no closing line at the end of the file; it still became a recipe";
    case RawRecord::End::kNextHeader: return record + " has no closing line and ends at the next header";
    case RawRecord::End::kTooLong: return record + " is longer than 1 MiB; its lines past that are left out";
    case RawRecord::End::kClosed: break;
  }
  return record;
}

// The records of one export file that did not read whole: the first few
// get a line each, the rest are counted by how they ended, so that the
// report's memory does not grow with the file.
class EndNotes {
 public:
  static constexpr std::size_t kLines = 10;

  void note(std::string_view file, std::size_t number, RawRecord::End end, std::vector<std::string>& warnings) {
    if (told_ < kLines) {
      warnings.push_back(warningOf(file, number, end));
      ++told_;
      return;
    }
    ++more_[static_cast<std::size_t>(end)];
  }

  // "and 812 more records of log-mm.exp did not read whole: ...", or
  // nothing when every one had its line.
  void finish(std::string_view file, std::vector<std::string>& warnings) const {
    const std::size_t nextHeader = more_[static_cast<std::size_t>(RawRecord::End::kNextHeader)];
    const std::size_t endOfFile = more_[static_cast<std::size_t>(RawRecord::End::kEndOfFile)];
    const std::size_t tooLong = more_[static_cast<std::size_t>(RawRecord::End::kTooLong)];
    const std::size_t all = nextHeader + endOfFile + tooLong;
    if (all == 0) return;
    std::string text = "and " + std::to_string(all) + (all == 1 ? " more record of " : " more records of ") +
                       std::string(file) + " did not read whole:";
    const char* separator = " ";
    auto kind = [&](std::size_t count, std::string_view one, std::string_view many) {
      if (count == 0) return;
      text += separator;
      text += std::to_string(count);
      text += count == 1 ? one : many;
      separator = ", ";
    };
    kind(nextHeader, " has no closing line and ends at the next header",
         " have no closing line and end at the next header");
    kind(endOfFile, " has no closing line at the end of the file", " have no closing line at the end of the file");
    kind(tooLong, " is longer than 1 MiB", " are longer than 1 MiB");
    text += "; each still became a recipe";
    warnings.push_back(std::move(text));
  }

 private:
  std::size_t told_ = 0;
  std::array<std::size_t, 4> more_{};
};

void rewind(const ExportSource& source) {
  if (::lseek(source.descriptor, 0, SEEK_SET) != 0)
    throw CookbookFailure{std::string(source.name), std::string(kDeviceIoError),
                          "cannot read " + std::string(source.name) + " (" + causeOf(errno) + ")"};
}

class Sources {
 public:
  explicit Sources(const SystemCalls& calls) : sources_(exportSources()) {
    // Those opened before a failure are closed: no destructor runs then.
    try {
      for (ExportSource& source : sources_) source.descriptor = openExport(source.name, calls);
    } catch (...) {
      closeAll();
      throw;
    }
  }
  ~Sources() { closeAll(); }
  std::array<ExportSource, kExportKinds>& all() { return sources_; }

 private:
  void closeAll() {
    for (ExportSource& source : sources_)
      if (source.descriptor >= 0) ::close(std::exchange(source.descriptor, -1));
  }

  std::array<ExportSource, kExportKinds> sources_;
};

}  // namespace

CookbookSummary makeCookbook(const std::string& folderPath, const SystemCalls& calls) {
  CookbookSummary summary;
  Sources sources(calls);

  // First pass: the records, which of them stood before, and so the width
  // of the recipes' numbers.
  std::vector<bool> firsts;
  {
    std::unordered_set<RecordKey, RecordKeyHash> seen;
    RawRecord record;
    for (std::size_t file = 0; file < sources.all().size(); ++file) {
      ExportSource& source = sources.all()[file];
      if (source.descriptor < 0) continue;
      FileCount count{source.name, 0};
      RecordStream stream(source.descriptor, source.form, source.name, calls);
      EndNotes ends;
      while (stream.next(record)) {
        ++count.records;
        const bool first = seen.insert(keyOf(file, record)).second;
        firsts.push_back(first);
        if (!first) ++summary.merged;
        if (first && record.end != RawRecord::End::kClosed)
          ends.note(source.name, count.records, record.end, summary.warnings);
        if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
      }
      ends.finish(source.name, summary.warnings);
      if (stream.heldNoCarriageReturn()) {
        const std::string name(source.name);
        summary.warnings.push_back(
            name +
            " holds no CR: its lines end in LF alone, and only a CR ends a line, so its"
            " records cannot be told apart; to give every line a CR LF end: sed 's/\\r*$/\\r/' " +
            name + " > " + name + ".crlf && mv " + name + ".crlf " + name);
      }
      summary.counts.push_back(count);
    }
  }
  summary.recipes = firsts.size() - summary.merged;
  std::size_t width = std::to_string(summary.recipes).size();
  if (width < 4) width = 4;

  CookbookFolder folder(folderPath, calls);
  CookbookFile index = folder.create("index.html");
  CookbookFile mmf = folder.create("recipes.mmf");
  index.buffer() = indexHead(summary.counts, summary.recipes, summary.merged);
  std::size_t recordIndex = 0;
  std::size_t number = 0;
  RawRecord record;
  for (ExportSource& source : sources.all()) {
    if (source.descriptor < 0) continue;
    rewind(source);
    RecordStream stream(source.descriptor, source.form, source.name, calls);
    std::size_t inFile = 0;
    while (stream.next(record)) {
      ++inFile;
      // The locks keep the files as the first pass saw them; where the file
      // system has none, records added since are left for the next run.
      if (recordIndex == firsts.size()) break;
      if (!firsts[recordIndex++]) continue;
      if (pendingSignal() != 0) throw RunInterrupted{pendingSignal()};
      const Recipe recipe = readRecord(source.form, record.lines(), source.name, inFile);
      std::string name = std::to_string(++number);
      name.insert(0, width - name.size(), '0');
      name += '-';
      name += slugOf(recipe.title);
      const std::string json = recipeJson(recipe);
      folder.write("recipes/" + name + ".html", recipePage(recipe, json));
      folder.write("nextcloud/" + name + "/recipe.json", json);
      appendIndexRow(recipe, "recipes/" + name + ".html", index.buffer());
      appendMealMasterRecord(recipe, mmf.buffer());
      index.flushIfFull();
      mmf.flushIfFull();
    }
  }
  index.buffer() += indexTail();
  index.close();
  mmf.close();

  char resolved[PATH_MAX];
  summary.index =
      (::realpath(folderPath.c_str(), resolved) != nullptr ? std::string(resolved) : folderPath) + "/index.html";
  return summary;
}

}  // namespace kavelor
