// The cookbook's folder: taken only when absent, empty, or a cookbook whose
// list (.kavelor-cookbook) names every file and folder in it; then the
// listed ones are removed and the new ones written. Nothing inside it is
// opened through a symbolic link.
#pragma once

#include <string>
#include <string_view>

#include "cookbook/cookbook_file.h"

namespace kavelor {

inline constexpr std::string_view kCookbookList = ".kavelor-cookbook";

class CookbookFolder {
 public:
  // Takes `path` as the cookbook's folder; throws CookbookFailure when it
  // is refused or cannot be made, read or cleared. Its files are read and
  // written through `calls`; a termination signal that cuts those calls
  // short for good ends the job (RunInterrupted).
  explicit CookbookFolder(const std::string& path, const SystemCalls& calls = machineCalls());
  ~CookbookFolder();
  CookbookFolder(const CookbookFolder&) = delete;
  CookbookFolder& operator=(const CookbookFolder&) = delete;

  // Creates the file `relative` (a name, "recipes/NAME" or
  // "nextcloud/FOLDER/NAME"), listing it first; its folder is made (and
  // listed) when `relative` names one not made yet.
  CookbookFile create(std::string_view relative);
  // Writes a whole file at once.
  void write(std::string_view relative, std::string_view bytes);

  const std::string& path() const { return path_; }

 private:
  void takeExisting();
  void clearListed(std::string& list);
  int folderFor(std::string_view relative, std::string_view& base);
  void addToList(std::string_view entries);

  std::string path_;
  const SystemCalls calls_;
  int folder_ = -1;
  int recipes_ = -1;
  int nextcloud_ = -1;
  int list_ = -1;
  std::size_t listed_ = 0;  // the bytes of whole entries in the list
};

}  // namespace kavelor
