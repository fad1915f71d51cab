// One recipe as the cookbook reads it from an export file's record: every
// text in UTF-8 with runs of blanks made one, and where it came from.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kavelor {

// An ingredient: Meal-Master's columns where the record has them (the
// unit as it stands there, a code or a word), or only its text.
struct Ingredient {
  std::string amount;
  std::string unit;
  std::string text;
};

struct IngredientGroup {
  std::string heading;  // empty for the ingredients before the first heading
  std::vector<Ingredient> items;
};

struct Recipe {
  std::string title;
  std::vector<std::string> categories;
  std::string yield;
  std::vector<IngredientGroup> groups;  // none of them empty
  std::vector<std::string> directions;  // paragraphs
  std::string source;                   // a "Source:" line or the program that wrote it
  std::string file;                     // the export file
  std::size_t record = 0;               // its record there, from 1
};

bool operator==(const Ingredient& a, const Ingredient& b);
bool operator==(const IngredientGroup& a, const IngredientGroup& b);

// The ingredient as one line of text: amount, unit and text with one blank
// between those present.
std::string ingredientLine(const Ingredient& ingredient);

// The two-letter (or one-letter) Meal-Master code of a unit word, such as
// "c" for "cups"; a code maps to itself; empty when Meal-Master has none.
std::string_view mealMasterUnit(std::string_view word);

// The parts with `between` after each but the last, such as categories
// joined by ", ".
std::string joined(const std::vector<std::string>& parts, std::string_view between);

// Where the recipe came from: "log-mm.exp, record 17".
std::string originOf(const Recipe& recipe);

// The page's name part: the title in [a-z0-9-], at most 60 characters,
// "untitled" when nothing is left.
std::string slugOf(std::string_view title);

}  // namespace kavelor
