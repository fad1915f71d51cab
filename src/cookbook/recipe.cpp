/*
 * Gives the readers and writers of recipes their common text rules: comparing ingredients, joining
 * their parts, finding Meal-Master unit codes and naming pages and origins. The functions keep no
 * state and share only a constant table of unit words, so they can be called in any order. Input
 * that yields nothing gives an empty result, except that a page name falls back to "untitled".
 */
#include "cookbook/recipe.h"

#include <array>
#include <cctype>

namespace kavelor {

namespace {

// Both views point at string literals, so a code returned by mealMasterUnit stays valid for the
// whole run.
struct UnitWord {
  std::string_view word;
  std::string_view code;
};

// Meal-Master's unit codes, each with the words that the export form
// writes for it; a code stands for itself.
constexpr std::array<UnitWord, 60> kUnitWords = {{
    {"c", "c"},         {"cup", "c"},     {"cups", "c"},       {"T", "T"},           {"tb", "tb"},
    {"tbsp", "T"},      {"tbs", "T"},     {"tablespoon", "T"}, {"tablespoons", "T"}, {"t", "t"},
    {"ts", "ts"},       {"tsp", "t"},     {"teaspoon", "t"},   {"teaspoons", "t"},   {"oz", "oz"},
    {"ounce", "oz"},    {"ounces", "oz"}, {"lb", "lb"},        {"lbs", "lb"},        {"pound", "lb"},
    {"pounds", "lb"},   {"pt", "pt"},     {"pint", "pt"},      {"pints", "pt"},      {"qt", "qt"},
    {"quart", "qt"},    {"quarts", "qt"}, {"ga", "ga"},        {"gallon", "ga"},     {"gallons", "ga"},
    {"cn", "cn"},       {"can", "cn"},    {"cans", "cn"},      {"pk", "pk"},         {"package", "pk"},
    {"packages", "pk"}, {"pn", "pn"},     {"pinch", "pn"},     {"ds", "ds"},         {"dash", "ds"},
    {"sl", "sl"},       {"slice", "sl"},  {"slices", "sl"},    {"sm", "sm"},         {"small", "sm"},
    {"md", "md"},       {"medium", "md"}, {"lg", "lg"},        {"large", "lg"},      {"ea", "ea"},
    {"g", "g"},         {"gram", "g"},    {"grams", "g"},      {"kg", "kg"},         {"ml", "ml"},
    {"l", "l"},         {"fl", "fl"},     {"bn", "bn"},        {"bunch", "bn"},      {"dr", "dr"},
}};

}  // namespace

bool operator==(const Ingredient& a, const Ingredient& b) {
  return a.amount == b.amount && a.unit == b.unit && a.text == b.text;
}

// The order of the items counts: the same ingredients in another order are not equal.
bool operator==(const IngredientGroup& a, const IngredientGroup& b) {
  return a.heading == b.heading && a.items == b.items;
}

std::string ingredientLine(const Ingredient& ingredient) {
  std::string line;
  for (const std::string* part : {&ingredient.amount, &ingredient.unit, &ingredient.text}) {
    if (part->empty()) continue;
    if (!line.empty()) line += ' ';
    line += *part;
  }
  return line;
}

// The exact pass comes first because case carries meaning in the short codes: "T" and "t" are
// different units. Only words of three letters or more get the second pass, so "Cups" gives "c",
// while "Oz" gives an empty view.
std::string_view mealMasterUnit(std::string_view word) {
  for (const UnitWord& entry : kUnitWords)
    if (entry.word == word) return entry.code;
  // Words are matched in lower case too ("Cups"), codes only as written.
  if (word.size() > 2) {
    std::string lower(word);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const UnitWord& entry : kUnitWords)
      if (entry.word.size() > 2 && entry.word == lower) return entry.code;
  }
  return {};
}

// Each run of other characters becomes one hyphen, with none at either end: "Mom's Best  Pie!"
// gives "mom-s-best-pie". Different titles can give the same slug.
std::string slugOf(std::string_view title) {
  std::string slug;
  for (char c : title) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up count as separators, whatever the locale says of them, so both UTF-8
    // bytes of the "è" in "Crème" make one hyphen: "cr-me".
    if (byte < 0x80 && std::isalnum(byte)) {
      if (slug.size() == 60) break;
      slug += static_cast<char>(std::tolower(byte));
    } else if (!slug.empty() && slug.back() != '-') {
      // A cut at 60 characters can leave a hyphen last; the trimming after the loop removes it.
      if (slug.size() == 60) break;
      slug += '-';
    }
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "untitled" : slug;
}

std::string joined(const std::vector<std::string>& parts, std::string_view between) {
  std::string out;
  for (const std::string& part : parts) {
    // The test looks at the output, not the position, so empty parts at the front add no
    // separator, but an empty part further on does: "a", "", "b" with ", " gives "a, , b".
    if (!out.empty()) out += between;
    out += part;
  }
  return out;
}

std::string originOf(const Recipe& recipe) { return recipe.file + ", record " + std::to_string(recipe.record); }

}  // namespace kavelor
