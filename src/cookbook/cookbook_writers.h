// What the cookbook writes of a recipe: its schema.org Recipe as JSON, its
// page, its row in index.html and its record in recipes.mmf.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "cookbook/recipe.h"

namespace kavelor {

// Appends `text` as a JSON string, quotes included; '<', '>' and '&' are
// written as \u003c, \u003e and \u0026, so that the text may stand inside a
// script element.
void appendJsonString(std::string_view text, std::string& out);
// Appends `text` escaped for HTML text and attribute values.
void appendHtml(std::string_view text, std::string& out);

// The recipe's schema.org Recipe, one JSON object.
std::string recipeJson(const Recipe& recipe);
// The recipe's page: a card and the same recipe in JSON-LD.
std::string recipePage(const Recipe& recipe, std::string_view json);

// Appends the recipe's record in Meal-Master's later form, code page 437,
// CR LF line ends.
void appendMealMasterRecord(const Recipe& recipe, std::string& out);

struct FileCount {
  std::string_view file;
  std::size_t records = 0;
};
// index.html in three pieces: what comes before the rows (the counts by
// export file), one row, and what comes after them (the filter).
std::string indexHead(const std::vector<FileCount>& counts, std::size_t recipes, std::size_t merged);
void appendIndexRow(const Recipe& recipe, std::string_view page, std::string& out);
std::string indexTail();

}  // namespace kavelor
