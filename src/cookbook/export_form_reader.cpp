// The export form of free-log.exp, Compu-QB.exp and vit-log.exp: labelled
// lines, a yield line, a run of ingredient lines that begin with an amount,
// and the directions; the Compu-Chef trailer names where it came from.
#include <cctype>
#include <string>

#include "cookbook/record_reader.h"
#include "cookbook/text_decode.h"

namespace kavelor {

namespace {

bool startsWithAmount(std::string_view text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
}

bool isAmountWord(std::string_view word) {
  if (word.empty() || !std::isdigit(static_cast<unsigned char>(word.front()))) return false;
  for (char c : word)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '-')) return false;
  return true;
}

// "1 1/2 cups flour": amount "1 1/2", unit "cups", text "flour". The unit
// is taken only when Meal-Master has a code for it.
Ingredient splitIngredient(const std::string& line) {
  Ingredient ingredient;
  std::size_t at = 0;
  // The caller must check that `from` lies inside the line: `at` can end one past the line's size
  // when a word closes it, and substr would throw there.
  auto nextWord = [&](std::size_t from) {
    std::size_t end = line.find(' ', from);
    return std::string_view(line).substr(from, (end == std::string::npos ? line.size() : end) - from);
  };
  for (int words = 0; words < 2 && at < line.size(); ++words) {
    std::string_view word = nextWord(at);
    if (!isAmountWord(word)) break;
    // A second number joins the amount only as a fraction, so "1 1/2 cups flour" gives "1 1/2",
    // while "2 14 oz cans tomatoes" keeps "2" and leaves "14 oz cans tomatoes" as text.
    if (words == 1 && word.find('/') == std::string_view::npos) break;
    if (!ingredient.amount.empty()) ingredient.amount += ' ';
    ingredient.amount += word;
    at += word.size() + 1;
  }
  if (at < line.size()) {
    std::string_view word = nextWord(at);
    std::string_view bare = word.ends_with('.') ? word.substr(0, word.size() - 1) : word;
    // The unit must have text after it: "2 cans" has no other word to name the ingredient, so
    // "cans" stays the text. The full stop of "tsp." is dropped for the lookup and from the stored
    // unit, but `at` moves by the whole word.
    if (!bare.empty() && !mealMasterUnit(bare).empty() && at + word.size() < line.size()) {
      ingredient.unit = bare;
      at += word.size() + 1;
    }
  }
  if (at < line.size()) ingredient.text = line.substr(at);
  return ingredient;
}

// Compares without regard to case and wants a word's end after the match, so "Makeshift" does not
// pass for "Makes", while "Makes:" and "makes 2" do.
bool startsWithWord(std::string_view line, std::string_view word) {
  if (line.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(line[i])) != std::tolower(static_cast<unsigned char>(word[i])))
      return false;
  return line.size() == word.size() || !std::isalpha(static_cast<unsigned char>(line[word.size()]));
}

// "Serves 4", "Servings: 6", "Yield: 1 loaf", "Makes 2 dozen": the words
// after the label.
bool yieldLine(std::string_view line, std::string& yield) {
  for (std::string_view word : {"Servings", "Serves", "Yield", "Makes"}) {
    if (!startsWithWord(line, word)) continue;
    std::string_view rest = line.substr(word.size());
    if (rest.starts_with(':')) rest.remove_prefix(1);
    while (rest.starts_with(' ')) rest.remove_prefix(1);
    // A label with nothing after it leaves the yield empty but still returns true. The line is
    // used up, and a later yield line can fill the field.
    yield = rest;
    return true;
  }
  return false;
}

bool isTrailer(std::string_view line) { return line.size() > 6 && line.starts_with("***") && line.ends_with("***"); }

}  // namespace

// Sorts each tidied line by the first test that fits it: labels, trailer, yield, ingredient, then
// directions. The order matters, since a yield such as "4 servings" would also pass as an
// ingredient. Whatever no test claims becomes directions, so text is kept even in a record without
// labels.
void readExportForm(const std::vector<std::string_view>& lines, const RecordText& text, bool compuChef,
                    Recipe& recipe) {
  // Moves forward only, so a record has one run of ingredients. Once it is done, a line such as
  // "350 degrees for 1 hour" is a direction although it begins with a digit.
  enum class Ingredients { kNotYet, kReading, kDone } ingredients = Ingredients::kNotYet;
  bool titleSeen = false;
  bool afterKeywords = false;
  std::string paragraph;
  std::string firstText;
  auto endParagraph = [&] {
    if (!paragraph.empty()) recipe.directions.push_back(std::move(paragraph));
    paragraph.clear();
  };
  // This form has no headings, so one group without a name takes all ingredients; readRecord
  // removes it if it stays empty.
  recipe.groups.push_back({});
  for (std::string_view raw : lines) {
    const std::string line = text.text(raw);
    // The flag holds for just the line after "Keywords:"; even an empty line there uses it up.
    const bool yieldAfterKeywords = compuChef && afterKeywords;
    afterKeywords = false;
    if (line.empty()) {
      endParagraph();
      if (ingredients == Ingredients::kReading) ingredients = Ingredients::kDone;
      continue;
    }
    // Kept for a record without "Title:". The line is still read as usual below, so it can be both
    // the title and a direction or ingredient.
    if (firstText.empty()) firstText = line;
    // Only the first "Title:" names the recipe; a later one is text.
    if (!titleSeen && startsWithWord(line, "Title") && line[5] == ':') {
      titleSeen = true;
      recipe.title = tidied(std::string_view(line).substr(6));
      continue;
    }
    // Reading line[8] is valid even when the line is just "Keywords", because a std::string gives
    // a null character at its size.
    if (startsWithWord(line, "Keywords") && line[8] == ':') {
      std::string_view value = std::string_view(line).substr(9);
      while (!value.empty()) {
        std::size_t comma = value.find(',');
        std::string category = tidied(value.substr(0, comma));
        if (!category.empty()) recipe.categories.push_back(category);
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
      }
      afterKeywords = true;
      continue;
    }
    // The first source that isn't empty wins; a later "Source:" line falls through to the text
    // below.
    if (startsWithWord(line, "Source") && line[6] == ':' && recipe.source.empty()) {
      recipe.source = tidied(std::string_view(line).substr(7));
      continue;
    }
    if (isTrailer(line)) {
      std::string name = line;
      while (name.starts_with('*')) name.erase(0, 1);
      while (name.ends_with('*')) name.pop_back();
      // The trailer never reaches the directions, but it gives the source only when no "Source:"
      // line came before it.
      if (recipe.source.empty()) recipe.source = tidied(name);
      continue;
    }
    if (recipe.yield.empty() && yieldAfterKeywords && startsWithAmount(line)) {
      recipe.yield = line;
      continue;
    }
    // Inside the ingredient run a line such as "Makes 2 dozen" is not taken as the yield; it ends
    // the run and begins the directions.
    if (recipe.yield.empty() && ingredients != Ingredients::kReading && yieldLine(line, recipe.yield)) continue;
    if (ingredients != Ingredients::kDone && startsWithAmount(line)) {
      ingredients = Ingredients::kReading;
      recipe.groups.back().items.push_back(splitIngredient(line));
      continue;
    }
    // Text before the first ingredient leaves the state at kNotYet, so an introduction does not
    // keep the ingredients below it from being read.
    if (ingredients == Ingredients::kReading) ingredients = Ingredients::kDone;
    if (!paragraph.empty()) paragraph += ' ';
    paragraph += line;
  }
  // The last paragraph may have no empty line after it.
  endParagraph();
  if (!titleSeen) recipe.title = firstText;
}

}  // namespace kavelor
