// Writes the table of formats (src/base/formats.h) as a Python module for
// the Python tests: kavelor_formats.py in the build tree, beside the
// version header. Run by the build; its one argument is the module's path.
#include <cstdio>
#include <string>
#include <string_view>

#include "base/formats.h"

namespace {

// A name as a Python string; the table's names are printable ASCII.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char byte : text) {
    if (byte == '"' || byte == '\\') out += '\\';
    out += byte;
  }
  return out + "\"";
}

std::string listOf(std::string_view kavelor::Format::*field) {
  std::string out = "[";
  for (const kavelor::Format& format : kavelor::kFormats) {
    if (out.size() > 1) out += ", ";
    out += quoted(format.*field);
  }
  return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::FILE* module = std::fopen(argv[1], "w");
  if (module == nullptr) return 1;
  const std::string text =
      "\"\"\"The table of formats, generated at build time from src/base/formats.h:\n"
      "edit it there.\"\"\"\n\n"
      "# The export files, in the table's order.\n"
      "EXPORT_NAMES = " +
      listOf(&kavelor::Format::file) +
      "\n"
      "# Each format's name in the run report.\n"
      "FORMAT_NAMES = " +
      listOf(&kavelor::Format::name) +
      "\n"
      "# The lines that begin and end each record in its export file.\n"
      "RECORD_OPENINGS = " +
      listOf(&kavelor::Format::opening) +
      "\n"
      "RECORD_CLOSINGS = " +
      listOf(&kavelor::Format::closing) + "\n";
  const bool written = std::fputs(text.c_str(), module) >= 0;
  return std::fclose(module) == 0 && written ? 0 : 1;
}
