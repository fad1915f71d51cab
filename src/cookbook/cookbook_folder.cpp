#include "cookbook/cookbook_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "cookbook/cookbook_failure.h"
#include "io/run_failure.h"

namespace kavelor {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kNewFileFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;

// The entries of the folder open at `descriptor`, "." and ".." left out.
std::vector<std::string> entriesOf(int descriptor, const std::string& name, const SystemCalls& calls) {
  int copy = openIn(descriptor, ".", kFolderFlags, 0, calls);
  DIR* folder = copy < 0 ? nullptr : ::fdopendir(copy);
  if (folder == nullptr) {
    const int error = errno;
    if (copy >= 0) ::close(copy);
    throw CookbookFailure{name, std::string(kPathFileAccessError), "cannot read " + name + " (" + causeOf(error) + ")"};
  }
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    std::string_view entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.emplace_back(entryName);
  }
  ::closedir(folder);
  return names;
}

// Whether `entry` is a name that a cookbook writes: index.html,
// recipes.mmf, recipes/ and a page in it, nextcloud/, a recipe's folder in
// it and its recipe.json. Nothing else of a list is ever removed, so that
// a list cannot name a file outside DIR ("../x").
bool isCookbookEntry(std::string_view entry) {
  auto isName = [](std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
  };
  if (entry == "index.html" || entry == "recipes.mmf" || entry == "recipes/" || entry == "nextcloud/") return true;
  if (entry.starts_with("recipes/")) return entry.ends_with(".html") && isName(entry.substr(8));
  if (!entry.starts_with("nextcloud/")) return false;
  entry.remove_prefix(10);
  const std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos || !isName(entry.substr(0, slash))) return false;
  const std::string_view rest = entry.substr(slash + 1);
  return rest.empty() || rest == "recipe.json";
}

}  // namespace

CookbookFolder::CookbookFolder(const std::string& given, const SystemCalls& calls) : path_(given), calls_(calls) {
  // A slash at the end would make lstat and O_NOFOLLOW follow a link.
  while (path_.size() > 1 && path_.back() == '/') path_.pop_back();
  const std::string& path = path_;
  struct stat info;
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT)
      throw CookbookFailure{path, std::string(kPathFileAccessError),
                            "cannot read " + path + " (" + causeOf(errno) + ")"};
    if (makeFolderIn(AT_FDCWD, path, calls_) != 0)
      throw CookbookFailure{path, std::string(kPathFileAccessError),
                            "cannot create " + path + " (" + causeOf(errno) + ")"};
  } else if (S_ISLNK(info.st_mode)) {
    throw CookbookFailure{path, std::string(kPathFileAccessError), path + " is a symbolic link"};
  } else if (!S_ISDIR(info.st_mode)) {
    throw CookbookFailure{path, std::string(kPathFileAccessError), path + " is not a folder"};
  }
  folder_ = openIn(AT_FDCWD, path, kFolderFlags, 0, calls_);
  if (folder_ < 0) {
    const int error = errno;
    throw CookbookFailure{
        path, std::string(kPathFileAccessError),
        error == ELOOP ? path + " is a symbolic link" : "cannot read " + path + " (" + causeOf(error) + ")"};
  }
  // No destructor runs for a folder refused here.
  try {
    // Two cookbooks into one folder would remove each other's files.
    if (::flock(folder_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
      throw CookbookFailure{path, std::string(kPermissionDenied), "another cookbook is being written into " + path};
    takeExisting();
    list_ = openIn(folder_, std::string(kCookbookList), kNewFileFlags, 0666, calls_);
    if (list_ < 0) {
      const int error = errno;
      throw CookbookFailure{path, std::string(kPathFileAccessError),
                            "cannot write " + path + "/" + std::string(kCookbookList) + " (" + causeOf(error) + ")"};
    }
  } catch (...) {
    ::close(folder_);
    throw;
  }
}

CookbookFolder::~CookbookFolder() {
  for (int descriptor : {list_, nextcloud_, recipes_, folder_})
    if (descriptor >= 0) ::close(descriptor);
}

void CookbookFolder::takeExisting() {
  std::vector<std::string> top = entriesOf(folder_, path_, calls_);
  if (top.empty()) return;
  std::sort(top.begin(), top.end());
  if (std::find(top.begin(), top.end(), kCookbookList) == top.end())
    throw CookbookFailure{path_, std::string(kPathFileAccessError),
                          path_ + " holds other files and is no cookbook (" + top.front() + ")"};
  const std::string listName = path_ + "/" + std::string(kCookbookList);
  std::string list;
  {
    // O_NONBLOCK: a FIFO in the list's place would hold the open.
    int descriptor =
        openIn(folder_, std::string(kCookbookList), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0, calls_);
    if (descriptor < 0)
      throw CookbookFailure{path_, std::string(kPathFileAccessError),
                            errno == ELOOP ? path_ + " holds a symbolic link (" + std::string(kCookbookList) + ")"
                                           : "cannot read " + listName};
    struct stat info;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
      ::close(descriptor);
      throw CookbookFailure{path_, std::string(kPathFileAccessError), listName + " is not a regular file"};
    }
    char block[1 << 16];
    for (;;) {
      ssize_t count;
      try {
        count = readSome(descriptor, block, sizeof block, calls_);
      } catch (...) {
        ::close(descriptor);
        throw;
      }
      if (count == 0) break;
      // A list read in part would name too little, and the walk would
      // then take a listed file for another's.
      if (count < 0) {
        const int error = errno;
        ::close(descriptor);
        throw CookbookFailure{listName, std::string(kDeviceIoError),
                              "cannot read " + listName + " (" + causeOf(error) + ")"};
      }
      list.append(block, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
  }
  clearListed(list);
}

// Every entry of the folder, down to the recipe folders, must be listed;
// only then is anything removed, in the list's order backwards (a folder's
// files before the folder).
void CookbookFolder::clearListed(std::string& list) {
  std::vector<std::string_view> listed;
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find('\n', at);
    if (end == std::string::npos) end = list.size();
    if (end > at) {
      const std::string_view entry = std::string_view(list).substr(at, end - at);
      if (!isCookbookEntry(entry))
        throw CookbookFailure{path_, std::string(kPathFileAccessError),
                              path_ + "/" + std::string(kCookbookList) + " names a file that no cookbook writes (" +
                                  std::string(entry) + ")"};
      listed.push_back(entry);
    }
    at = end + 1;
  }
  std::vector<std::string_view> sorted = listed;
  std::sort(sorted.begin(), sorted.end());
  auto isListed = [&](const std::string& entry) { return std::binary_search(sorted.begin(), sorted.end(), entry); };

  // A walk over the folder, two levels down at most: every entry listed,
  // none a symbolic link.
  struct Pending {
    int descriptor;
    std::string prefix;
  };
  std::vector<Pending> pending{{::dup(folder_), ""}};
  while (!pending.empty()) {
    Pending at = std::move(pending.back());
    pending.pop_back();
    try {
      std::vector<std::string> names = entriesOf(at.descriptor, path_ + "/" + at.prefix, calls_);
      std::sort(names.begin(), names.end());
      for (const std::string& name : names) {
        const std::string relative = at.prefix + name;
        struct stat info;
        if (::fstatat(at.descriptor, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool folder = S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode))
          throw CookbookFailure{path_, std::string(kPathFileAccessError),
                                path_ + " holds a symbolic link (" + relative + ")"};
        if (relative != kCookbookList && !isListed(folder ? relative + "/" : relative))
          throw CookbookFailure{path_, std::string(kPathFileAccessError),
                                path_ + " holds other files than the cookbook's (" + relative + ")"};
        if (folder) {
          int inner = openIn(at.descriptor, name, kFolderFlags, 0, calls_);
          if (inner >= 0) pending.push_back({inner, relative + "/"});
        }
      }
    } catch (...) {
      ::close(at.descriptor);
      for (Pending& left : pending) ::close(left.descriptor);
      throw;
    }
    ::close(at.descriptor);
  }

  for (auto entry = listed.rbegin(); entry != listed.rend(); ++entry) {
    std::string_view relative = *entry;
    const bool folder = relative.ends_with('/');
    if (folder) relative.remove_suffix(1);
    std::string_view base;
    int parent = folderFor(relative, base);
    if (parent < 0) continue;  // its folder is gone already
    if (::unlinkat(parent, std::string(base).c_str(), folder ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      const int error = errno;
      if (parent != folder_) ::close(parent);
      throw CookbookFailure{path_, std::string(kPathFileAccessError),
                            "cannot remove " + path_ + "/" + std::string(relative) + " (" + causeOf(error) + ")"};
    }
    if (parent != folder_) ::close(parent);
  }
  if (::unlinkat(folder_, std::string(kCookbookList).c_str(), 0) != 0 && errno != ENOENT)
    throw CookbookFailure{path_, std::string(kPathFileAccessError),
                          "cannot remove " + path_ + "/" + std::string(kCookbookList) + " (" + causeOf(errno) + ")"};
}

// The folder that holds `relative`, opened without following a link, and
// the name within it; folder_ itself for a name at the top, else a
// descriptor the caller closes; -1 when a folder on the way is missing.
int CookbookFolder::folderFor(std::string_view relative, std::string_view& base) {
  int parent = folder_;
  for (;;) {
    const std::size_t slash = relative.find('/');
    if (slash == std::string_view::npos) {
      base = relative;
      return parent;
    }
    int inner;
    try {
      inner = openIn(parent, std::string(relative.substr(0, slash)), kFolderFlags, 0, calls_);
    } catch (...) {
      if (parent != folder_) ::close(parent);
      throw;
    }
    if (parent != folder_) ::close(parent);
    if (inner < 0) return -1;
    parent = inner;
    relative.remove_prefix(slash + 1);
  }
}

void CookbookFolder::addToList(std::string_view entries) {
  try {
    writeAll(list_, entries, path_ + "/" + std::string(kCookbookList), calls_);
  } catch (...) {
    // What the list stored of entries given up names nothing made yet, and
    // a piece of a name would keep the next cookbook out of the folder:
    // the list is cut back to its whole entries (the job ends here,
    // whatever the answer).
    [[maybe_unused]] const int cut = ::ftruncate(list_, static_cast<off_t>(listed_));
    ::lseek(list_, static_cast<off_t>(listed_), SEEK_SET);
    throw;
  }
  listed_ += entries.size();
}

CookbookFile CookbookFolder::create(std::string_view relative) {
  const std::string name = path_ + "/" + std::string(relative);
  std::string entries;
  // The recipes/ and nextcloud/ folders, and a recipe's folder in nextcloud/.
  const std::size_t slash = relative.find('/');
  const std::size_t second = slash == std::string_view::npos ? slash : relative.find('/', slash + 1);
  int parent = folder_;
  std::string_view base = relative;
  if (slash != std::string_view::npos) {
    int& top = relative.starts_with("recipes/") ? recipes_ : nextcloud_;
    if (top < 0) {
      const std::string topName(relative.substr(0, slash));
      addToList(topName + "/\n");
      if (makeFolderIn(folder_, topName, calls_) != 0 && errno != EEXIST) failWrite(path_ + "/" + topName, errno);
      top = openIn(folder_, topName, kFolderFlags, 0, calls_);
      if (top < 0) failWrite(path_ + "/" + topName, errno);
    }
    parent = top;
    base = relative.substr(slash + 1);
    if (second != std::string_view::npos) {
      const std::string inner(relative.substr(slash + 1, second - slash - 1));
      entries = std::string(relative.substr(0, second + 1)) + "\n";
      addToList(entries);
      if (makeFolderIn(top, inner, calls_) != 0)
        failWrite(path_ + "/" + std::string(relative.substr(0, second)), errno);
      parent = openIn(top, inner, kFolderFlags, 0, calls_);
      if (parent < 0) failWrite(path_ + "/" + std::string(relative.substr(0, second)), errno);
      base = relative.substr(second + 1);
    }
  }
  // A recipe's folder in nextcloud/ is open only for this file.
  auto closeParent = [&] {
    if (parent != folder_ && parent != recipes_ && parent != nextcloud_) ::close(parent);
  };
  int descriptor;
  int error;
  try {
    addToList(std::string(relative) + "\n");
    descriptor = openIn(parent, std::string(base), kNewFileFlags, 0666, calls_);
    error = errno;
  } catch (...) {
    closeParent();
    throw;
  }
  closeParent();
  if (descriptor < 0) failWrite(name, error);
  return CookbookFile(descriptor, name, calls_);
}

void CookbookFolder::write(std::string_view relative, std::string_view bytes) {
  CookbookFile file = create(relative);
  file.buffer().assign(bytes);
  file.close();
}

}  // namespace kavelor
