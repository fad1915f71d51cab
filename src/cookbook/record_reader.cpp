/*
 * Turns one record's raw lines into a recipe: it settles the encoding over all lines first, hands
 * them to the reader for the record's form, then repairs what that reader may leave open, namely
 * empty groups and a missing title.
 */
#include "cookbook/record_reader.h"

#include <algorithm>

#include "base/record_markers.h"
#include "cookbook/text_decode.h"

namespace kavelor {

std::string RecordText::text(std::string_view bytes) const {
  std::string decoded;
  appendDecoded(bytes, utf8, decoded);
  return tidied(decoded);
}

Recipe readRecord(RecordForm form, const std::vector<std::string_view>& lines, std::string_view file,
                  std::size_t record) {
  Recipe recipe;
  recipe.file = file;
  recipe.record = record;
  // One reading for the whole record: UTF-8 only when every line is valid
  // UTF-8 and some line needs it.
  RecordText text;
  bool valid = true;
  bool high = false;
  for (std::string_view line : lines) {
    if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) continue;
    high = true;
    // One line that isn't valid UTF-8 decides for the whole record, even if the others are valid.
    valid = valid && isUtf8Text(line);
  }
  text.utf8 = high && valid;
  if (form == RecordForm::kMealMaster)
    readMealMaster(lines, text, recipe);
  else
    readExportForm(lines, text, file == kCompuChefFile, recipe);
  // The readers open a group before they know whether ingredients follow; Recipe promises that no
  // group is empty.
  std::erase_if(recipe.groups, [](const IngredientGroup& group) { return group.items.empty(); });
  if (recipe.title.empty()) recipe.title = "Untitled, " + std::string(file) + " record " + std::to_string(record);
  return recipe;
}

}  // namespace kavelor
