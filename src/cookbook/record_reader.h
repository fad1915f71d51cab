// Reads one record of an export file into a recipe. Every record becomes
// one: a record that fits no layout keeps its lines as directions.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "base/formats.h"
#include "cookbook/recipe.h"

namespace kavelor {

// Which form an export file's records are in (RecordForm) is the table
// of formats' Format::form.

// `lines` are the record's lines between its header (or begin marker) and
// its closing line, as bytes without their line ends. `file` and `record`
// say where it came from; Compu-QB.exp's line after "Keywords:" is its
// yield.
Recipe readRecord(RecordForm form, const std::vector<std::string_view>& lines, std::string_view file,
                  std::size_t record);

// The parts of the two forms' readers (meal_master_reader.cpp,
// export_form_reader.cpp); `text` turns a piece of a line into tidied UTF-8.
struct RecordText {
  bool utf8 = false;
  std::string text(std::string_view bytes) const;
};
void readMealMaster(const std::vector<std::string_view>& lines, const RecordText& text, Recipe& recipe);
void readExportForm(const std::vector<std::string_view>& lines, const RecordText& text, bool compuChef, Recipe& recipe);

}  // namespace kavelor
