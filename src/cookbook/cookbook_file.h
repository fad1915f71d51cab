// A file that the cookbook writes, its bytes gathered into large writes,
// and the failures of a write in the cookbook's folder.
#pragma once

#include <string>
#include <string_view>

namespace kavelor {

// A file being written; closed by close() or, after a failure, by the
// destructor.
class CookbookFile {
 public:
  CookbookFile(int descriptor, std::string name) : descriptor_(descriptor), name_(std::move(name)) {}
  CookbookFile(CookbookFile&& other) noexcept;
  CookbookFile(const CookbookFile&) = delete;
  CookbookFile& operator=(const CookbookFile&) = delete;
  ~CookbookFile();

  std::string& buffer() { return buffer_; }  // bytes appended here go out at flush()
  void flushIfFull();
  void flush();
  void close();  // flushes; throws CookbookFailure when a write or the close fails

 private:
  int descriptor_;
  std::string name_;
  std::string buffer_;
};

// Writes all of `bytes`; throws CookbookFailure naming `name` when a write
// fails or stores nothing.
void writeAll(int descriptor, std::string_view bytes, const std::string& name);
// Throws the CookbookFailure of a failed write or create (errno `error`).
[[noreturn]] void failWrite(const std::string& name, int error);

}  // namespace kavelor
