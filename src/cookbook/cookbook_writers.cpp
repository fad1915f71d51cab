/*
 * Turns a recipe into the forms the cookbook holds: schema.org JSON, a web page and a Meal-Master
 * record. Recipe text stays UTF-8 until it is written out, where appendJsonString, appendHtml or
 * appendLine converts it for its target. The page embeds the JSON, so recipeJson runs first and
 * its result is handed to recipePage. The Meal-Master path measures and wraps text in characters
 * before appendLine encodes it. Everything is built in strings, with no state kept between calls;
 * writing them to disk is the caller's part.
 */
#include "cookbook/cookbook_writers.h"

#include <cstdio>

#include "cookbook/text_decode.h"

namespace kavelor {

namespace {

constexpr std::string_view kPageStyle =
    "body{font-family:sans-serif;max-width:46em;margin:2em auto;padding:0 1em;line-height:1.45;color:#222}"
    "h1{margin-bottom:.2em}.facts{color:#555}.recipe{border:1px solid #ccc;border-radius:8px;padding:1em 1.5em}"
    "h3{margin-bottom:.2em;font-size:1em;text-transform:uppercase;color:#555}.origin{color:#777;font-size:.9em}";

// Trailing blanks go first, so a field with no value leaves just its label, and an empty text
// gives a bare CR LF.
void appendLine(std::string_view text, std::string& out) {
  while (text.ends_with(' ')) text.remove_suffix(1);
  appendCp437(text, out);
  out += "\r\n";
}

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx): "½" is the two bytes C2 BD
// and counts as one.
std::size_t charactersIn(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Words wrapped into lines of at most `width` characters (a longer word
// stands alone); the words were made one blank apart when read. The width
// counts characters, as recipes.mmf holds one byte for each.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t characters = 0;
  while (!text.empty()) {
    std::size_t blank = text.find(' ');
    std::string_view word = text.substr(0, blank);
    text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    const std::size_t wordCharacters = charactersIn(word);
    // The 1 is the blank before the word. At width 70, a line of 64 characters still takes a word
    // of 5 (64 + 1 + 5 = 70), while one of 6 starts a new line. The test for an empty line keeps
    // an overlong word from pushing an empty line ahead of itself.
    if (!line.empty() && characters + 1 + wordCharacters > width) {
      lines.push_back(std::move(line));
      // A moved-from string has no specified content, so it is cleared before it is filled again.
      line.clear();
      characters = 0;
    }
    if (!line.empty()) {
      line += ' ';
      ++characters;
    }
    line += word;
    characters += wordCharacters;
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

void appendIngredient(const Ingredient& ingredient, std::string& out) {
  // A unit of one or two characters came from Meal-Master's own columns
  // ("x", "cl", "ct"), where it is a code already.
  std::string_view unit = mealMasterUnit(ingredient.unit);
  if (unit.empty() && ingredient.unit.size() <= 2) unit = ingredient.unit;
  const std::size_t amount = charactersIn(ingredient.amount);
  // With no text from column 12, a line of columns would read as no
  // ingredient, and the ingredients after it as directions.
  const bool columns = amount <= 7 && (ingredient.unit.empty() || !unit.empty()) && !ingredient.text.empty();
  std::string line;
  // What does not fit the columns is written as one phrase in the text column, so that an amount
  // over 7 characters or a unit without a code is kept.
  std::string text = columns ? ingredient.text : ingredientLine(ingredient);
  if (columns) {
    // Amount right-aligned in 7 columns, a blank, then the unit padded to 3: "1/2" and "c" give 4
    // blanks, "1/2", a blank, "c" and 2 blanks, 11 characters in all, and the text starts in
    // column 12. The padding is an unsigned subtraction, so the unit may have at most 3 bytes.
    line.append(7 - amount, ' ');
    line += ingredient.amount;
    line += ' ';
    line += unit;
    line.append(3 - unit.size(), ' ');
  } else {
    line.assign(11, ' ');
  }
  // Text past column 81 goes on in continuation lines.
  std::vector<std::string> pieces = wrapped(text, 70);
  // Text without words wraps to no pieces; one empty piece makes the loop run once all the same.
  if (pieces.empty()) pieces.emplace_back();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    // A continuation has its "-" in column 12, where the text of a first line begins.
    std::string piece = (i == 0 ? line : std::string(11, ' ') + "-") + pieces[i];
    while (piece.ends_with(' ')) piece.pop_back();
    appendLine(piece, out);
  }
}

}  // namespace

// Writes the surrounding quotes too. "<", ">" and "&" are escaped because recipePage puts the JSON
// inside a script element, where a "</script>" in a recipe's text would end it early.
void appendJsonString(std::string_view text, std::string& out) {
  out += '"';
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", byte);
          out += code;
        } else if (byte == 0xE2 && text.substr(at, 2) == "\xe2\x80" && at + 2 < text.size() &&
                   (text[at + 2] == '\xa8' || text[at + 2] == '\xa9')) {
          // U+2028 and U+2029 end a line in older JavaScript.
          out += text[at + 2] == '\xa8' ? "\\u2028" : "\\u2029";
          at += 2;
        } else {
          out += text[at];
        }
    }
  }
  out += '"';
}

// Both kinds of quotes are replaced as well, so the result also fits attribute values such as
// data-search. Text must pass through just once: a second pass would turn "&amp;" into
// "&amp;amp;".
void appendHtml(std::string_view text, std::string& out) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
}

std::string recipeJson(const Recipe& recipe) {
  std::string out = "{\"@context\":\"https://schema.org\",\"@type\":\"Recipe\",\"name\":";
  appendJsonString(recipe.title, out);
  out += ",\"recipeCategory\":";
  // The first category alone goes here, or an empty string when there is none; the full list
  // follows as keywords.
  appendJsonString(recipe.categories.empty() ? std::string() : recipe.categories.front(), out);
  out += ",\"keywords\":";
  appendJsonString(joined(recipe.categories, ", "), out);
  out += ",\"recipeYield\":";
  appendJsonString(recipe.yield, out);
  out += ",\"recipeIngredient\":[";
  // Kept across the groups, since their ingredients join into one flat array: a comma is due
  // between the last item of one group and the first of the next, and an empty group adds none.
  // Group headings are left out.
  bool first = true;
  for (const IngredientGroup& group : recipe.groups) {
    for (const Ingredient& ingredient : group.items) {
      if (!first) out += ',';
      first = false;
      appendJsonString(ingredientLine(ingredient), out);
    }
  }
  out += "],\"recipeInstructions\":[";
  for (std::size_t i = 0; i < recipe.directions.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"@type\":\"HowToStep\",\"text\":";
    appendJsonString(recipe.directions[i], out);
    out += '}';
  }
  out += "],\"description\":";
  appendJsonString("From " + originOf(recipe) + (recipe.source.empty() ? "" : "; source: " + recipe.source), out);
  out += ",\"isBasedOn\":";
  appendJsonString(originOf(recipe), out);
  out += "}";
  return out;
}

// `json` goes in as it is and must come from recipeJson, whose strings are already escaped for a
// script element. The link back to "../index.html" expects the page to lie one folder below the
// index.
std::string recipePage(const Recipe& recipe, std::string_view json) {
  std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>";
  appendHtml(recipe.title, out);
  out += "</title>\n<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>";
  out += kPageStyle;
  out += "</style>\n<script type=\"application/ld+json\">";
  out += json;
  out +=
      "</script>\n</head>\n<body>\n<p><a href=\"../index.html\">All recipes</a></p>\n<article class=\"recipe\">\n<h1>";
  appendHtml(recipe.title, out);
  out += "</h1>\n";
  if (!recipe.yield.empty()) {
    out += "<p class=\"facts\">Yield: ";
    appendHtml(recipe.yield, out);
    out += "</p>\n";
  }
  if (!recipe.categories.empty()) {
    out += "<p class=\"facts\">Categories: ";
    appendHtml(joined(recipe.categories, ", "), out);
    out += "</p>\n";
  }
  if (!recipe.groups.empty()) out += "<h2>Ingredients</h2>\n";
  for (const IngredientGroup& group : recipe.groups) {
    if (!group.heading.empty()) {
      out += "<h3>";
      appendHtml(group.heading, out);
      out += "</h3>\n";
    }
    out += "<ul>\n";
    for (const Ingredient& ingredient : group.items) {
      out += "<li>";
      appendHtml(ingredientLine(ingredient), out);
      out += "</li>\n";
    }
    out += "</ul>\n";
  }
  if (!recipe.directions.empty()) out += "<h2>Directions</h2>\n";
  for (const std::string& paragraph : recipe.directions) {
    out += "<p>";
    appendHtml(paragraph, out);
    out += "</p>\n";
  }
  out += "<p class=\"origin\">From ";
  appendHtml(originOf(recipe), out);
  if (!recipe.source.empty()) {
    out += "; source: ";
    appendHtml(recipe.source, out);
  }
  out += "</p>\n</article>\n</body>\n</html>\n";
  return out;
}

void appendMealMasterRecord(const Recipe& recipe, std::string& out) {
  appendLine("MMMMM----- Recipe via Meal-Master (tm) v8.05", out);
  appendLine("", out);
  appendLine("      Title: " + recipe.title, out);
  appendLine(" Categories: " + joined(recipe.categories, ", "), out);
  appendLine("      Yield: " + recipe.yield, out);
  appendLine("", out);
  for (const IngredientGroup& group : recipe.groups) {
    if (group.items.empty()) continue;  // no importer takes an empty group
    if (!group.heading.empty()) {
      const std::size_t length = charactersIn(group.heading);
      // Centres the heading between dashes after "MMMMM": "Sauce" has 5 characters, so each side
      // gets (66 - 5) / 2 = 30 and the line is 70 long. From 61 characters on the sides stay at 3,
      // which also keeps the unsigned subtraction from wrapping past 66.
      const std::size_t side = length < 61 ? (66 - length) / 2 : 3;
      appendLine("MMMMM" + std::string(side, '-') + group.heading + std::string(side, '-'), out);
    }
    for (const Ingredient& ingredient : group.items) appendIngredient(ingredient, out);
  }
  appendLine("", out);
  for (std::size_t i = 0; i < recipe.directions.size(); ++i) {
    // An empty line between paragraphs keeps them apart, since wrapping breaks each one into lines
    // of its own.
    if (i > 0) appendLine("", out);
    for (const std::string& line : wrapped(recipe.directions[i], 75)) appendLine("  " + line, out);
  }
  appendLine("", out);
  appendLine("MMMMM", out);
}

}  // namespace kavelor
