// The Meal-Master records of log-mm.exp (and of recipes.mmf): labels at any
// indent, ingredients in one or two columns with their continuation lines
// and group headings, then the directions.
#include <cctype>
#include <optional>
#include <string>

#include "cookbook/record_reader.h"
#include "cookbook/text_decode.h"

namespace kavelor {

namespace {

bool isBlankLine(std::string_view line) { return line.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view trimmed(std::string_view line) {
  const std::size_t first = line.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

// An ingredient in Meal-Master's columns: amount in 1-7, unit in 9-10, text
// from 12; or amount and unit empty and text from 12.
std::optional<Ingredient> columnIngredient(std::string_view line, const RecordText& text) {
  if (line.size() < 12 || line[7] != ' ' || line[10] != ' ' || line[11] == ' ') return std::nullopt;
  const std::string_view amount = line.substr(0, 7);
  const std::string_view unit = line.substr(8, 2);
  for (char c : amount)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == ' ' || c == '/' || c == '.' || c == '-'))
      return std::nullopt;
  for (char c : unit)
    if (!(std::isalpha(static_cast<unsigned char>(c)) || c == ' ')) return std::nullopt;
  return Ingredient{text.text(amount), text.text(unit), text.text(line.substr(11))};
}

// The name of a group heading: a bar of hyphens with a name inside, or
// Meal-Master's later "MMMMM-----NAME-----"; nullopt for any other line.
std::optional<std::string_view> headingName(std::string_view line) {
  line = trimmed(line);
  std::size_t start = 0;
  if (line.starts_with("MMMMM-----")) {
    start = 5;
  } else if (!line.starts_with("----")) {
    return std::nullopt;
  }
  std::size_t first = line.find_first_not_of('-', start);
  std::size_t last = line.find_last_not_of('-');
  if (first == std::string_view::npos || last < first) return std::nullopt;
  if (!line.ends_with("----") && start == 0) return std::nullopt;
  std::string_view name = trimmed(line.substr(first, last - first + 1));
  if (name.empty()) return std::nullopt;
  return name;
}

// A poster's tag in a heading's form, such as "PATTI - VDRJ67A": its last
// word mixes letters and digits, as no group's name does.
bool isPosterTag(std::string_view name) {
  const std::size_t blank = name.find_last_of(' ');
  const std::string_view word = blank == std::string_view::npos ? name : name.substr(blank + 1);
  bool letter = false;
  bool digit = false;
  for (char c : word) {
    letter = letter || std::isalpha(static_cast<unsigned char>(c));
    digit = digit || std::isdigit(static_cast<unsigned char>(c));
  }
  return letter && digit;
}

constexpr std::string_view kLabels[] = {"Title:", "Categories:", "Category:", "Servings:", "Yield:", "Makes:"};

class MealMasterReader {
 public:
  MealMasterReader(const RecordText& text, Recipe& recipe) : text_(text), recipe_(recipe) {
    recipe_.groups.push_back({});
  }

  void line(std::string_view line) {
    if (labels_ && label(line)) {
      labelSeen_ = true;
      return;
    }
    // The empty line after the labels ends them: a direction of a recipe
    // without ingredients may begin "Title:" or "Yield:".
    if (labels_ && isBlankLine(line)) {
      labels_ = !labelSeen_;
      return;
    }
    labels_ = false;
    if (isBlankLine(line)) {
      endParagraph();
      endBlock();
      return;
    }
    if (!titleSeen_ && recipe_.title.empty()) recipe_.title = text_.text(line);
    if (std::optional<std::string_view> name = headingName(line)) {
      // A poster's tag, and any heading among the directions, goes with
      // the directions as a paragraph of its own; the ingredients go on.
      if (!directions_ && !isPosterTag(*name)) {
        endBlock();
        recipe_.groups.push_back({text_.text(*name), {}});
        return;
      }
      endParagraph();
      recipe_.directions.push_back(text_.text(*name));
      return;
    }
    if (!directions_) {
      if (ingredientLine(line)) return;
      directions_ = true;
    }
    const std::string words = text_.text(line);
    if (!paragraph_.empty()) paragraph_ += ' ';
    paragraph_ += words;
  }

  void end() {
    endParagraph();
    endBlock();
  }

 private:
  bool label(std::string_view line) {
    const std::string_view field = trimmed(line);
    for (std::string_view label : kLabels) {
      if (!field.starts_with(label)) continue;
      std::string value = text_.text(field.substr(label.size()));
      if (label == "Title:") {
        titleSeen_ = true;
        recipe_.title = value;
      } else if (label == "Categories:" || label == "Category:") {
        splitCategories(value);
      } else if (recipe_.yield.empty()) {
        recipe_.yield = value;
      }
      return true;
    }
    return false;
  }

  void splitCategories(const std::string& value) {
    std::size_t at = 0;
    while (at <= value.size()) {
      std::size_t comma = value.find(',', at);
      if (comma == std::string::npos) comma = value.size();
      std::string category(trimmed(std::string_view(value).substr(at, comma - at)));
      if (!category.empty()) recipe_.categories.push_back(category);
      at = comma + 1;
    }
  }

  // One or two columns. The second column's amount field begins after
  // column 41 (42 in the archive's records, 41 in others).
  bool ingredientLine(std::string_view line) {
    std::optional<Ingredient> right;
    std::size_t split = 0;
    for (std::size_t at : {std::size_t{41}, std::size_t{40}}) {
      if (line.size() <= at + 11 || line[at - 1] != ' ') continue;
      right = columnIngredient(line.substr(at), text_);
      if (right) {
        split = at;
        break;
      }
    }
    if (right && isBlankLine(line.substr(0, split))) {
      add(*right, right_);
      return true;
    }
    std::optional<Ingredient> left = columnIngredient(right ? line.substr(0, split) : line, text_);
    if (!left) return false;
    add(*left, left_);
    if (right) add(*right, right_);
    return true;
  }

  // A continuation ("-mixed with:") joins the ingredient above it in its
  // column; with none above, it is an ingredient of its own.
  void add(Ingredient ingredient, std::vector<Ingredient>& column) {
    if (ingredient.amount.empty() && ingredient.unit.empty() && ingredient.text.starts_with('-')) {
      std::string rest = tidied(std::string_view(ingredient.text).substr(1));
      std::vector<Ingredient>& items = recipe_.groups.back().items;
      Ingredient* above =
          !column.empty() ? &column.back() : (&column == &left_ && !items.empty() ? &items.back() : nullptr);
      if (above != nullptr) {
        if (!rest.empty()) above->text += (above->text.empty() ? "" : " ") + rest;
        return;
      }
      ingredient.text = rest;
      if (ingredient.text.empty()) return;
    }
    column.push_back(std::move(ingredient));
  }

  // A block of lines between headings or empty lines is read down the left
  // column, then down the right.
  void endBlock() {
    std::vector<Ingredient>& items = recipe_.groups.back().items;
    for (std::vector<Ingredient>* column : {&left_, &right_}) {
      for (Ingredient& ingredient : *column) items.push_back(std::move(ingredient));
      column->clear();
    }
  }

  void endParagraph() {
    if (!paragraph_.empty()) recipe_.directions.push_back(std::move(paragraph_));
    paragraph_.clear();
  }

  const RecordText& text_;
  Recipe& recipe_;
  bool labels_ = true;
  bool labelSeen_ = false;
  bool titleSeen_ = false;
  bool directions_ = false;
  std::vector<Ingredient> left_;
  std::vector<Ingredient> right_;
  std::string paragraph_;
};

}  // namespace

void readMealMaster(const std::vector<std::string_view>& lines, const RecordText& text, Recipe& recipe) {
  MealMasterReader reader(text, recipe);
  for (std::string_view line : lines) reader.line(line);
  reader.end();
}

}  // namespace kavelor
