// index.html: the counts by export file, a row for every recipe and the
// filter, which takes its words from the field or from "?q=" in the address.
#include <string>

#include "base/formats.h"
#include "cookbook/cookbook_writers.h"

namespace kavelor {

namespace {

// The selectors here match names in the markup below: "#q" is the filter field and ".counts" the
// table by export file, whose last column holds numbers and is set to the right.
constexpr std::string_view kIndexStyle =
    "body{font-family:sans-serif;margin:2em;color:#222}table{border-collapse:collapse}"
    "td,th{text-align:left;padding:.25em .8em;border-bottom:1px solid #ddd}#q{font-size:1.1em;width:20em}"
    ".counts td:last-child{text-align:right}";

}  // namespace

// Ends inside the open tbody of the "recipes" table, so the rows of appendIndexRow must follow
// directly and indexTail must close it. The totals stand ahead of the rows, which is why they have
// to be known before the first recipe is written.
std::string indexHead(const std::vector<FileCount>& counts, std::size_t recipes, std::size_t merged) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>Cookbook</title>\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<style>";
  out += kIndexStyle;
  out += "</style>\n</head>\n<body>\n<h1>Cookbook</h1>\n<p>" + std::to_string(recipes) +
         (recipes == 1 ? " recipe" : " recipes");
  if (merged > 0) out += "; " + std::to_string(merged) + " records that stood more than once merged";
  out += "</p>\n<table class=\"counts\">\n<tr><th>Export file</th><th>Format</th><th>Records</th></tr>\n";
  for (const FileCount& count : counts) {
    std::string_view format;
    // The format's name is found by the export file's name; a file that matches no entry gets an
    // empty cell.
    for (const Format& each : kFormats)
      if (count.file == each.file) format = each.indexName;
    out += "<tr><td>" + std::string(count.file) + "</td><td>" + std::string(format) + "</td><td>" +
           std::to_string(count.records) + "</td></tr>\n";
  }
  out +=
      "</table>\n<p><label>Filter: <input id=\"q\" type=\"search\" placeholder=\"title, category or "
      "ingredient\"></label> <span id=\"shown\"></span></p>\n<table id=\"recipes\">\n<thead><tr><th>Recipe</th>"
      "<th>Categories</th><th>From</th></tr></thead>\n<tbody>\n";
  return out;
}

void appendIndexRow(const Recipe& recipe, std::string_view page, std::string& out) {
  // The text the filter searches: title, categories and each ingredient's text, without amounts,
  // units or group headings. A title "Plum Cake" in the categories "Cakes" and "Fruit" with the
  // ingredient "flour" gives "Plum Cake | Cakes Fruit | flour".
  std::string words = recipe.title + " | " + joined(recipe.categories, " ");
  for (const IngredientGroup& group : recipe.groups)
    for (const Ingredient& ingredient : group.items) words += " | " + ingredient.text;
  out += "<tr data-search=\"";
  appendHtml(words, out);
  out += "\"><td><a href=\"";
  // The link is relative to index.html, as in "recipes/0001-NAME.html".
  appendHtml(page, out);
  out += "\">";
  appendHtml(recipe.title, out);
  out += "</a></td><td>";
  appendHtml(joined(recipe.categories, ", "), out);
  out += "</td><td>";
  appendHtml(originOf(recipe), out);
  out += "</td></tr>\n";
}

// Closes what indexHead opened. The script stands after the table because it collects the rows as
// soon as it runs. A row stays visible when its search text holds all the typed words, in any
// order and also as parts of longer words; with no words typed, every row shows.
std::string indexTail() {
  // The filter only hides rows and sets the count's text: what it shows
  // is the page's own escaped text.
  return "</tbody>\n</table>\n<script>\n"
         "(function () {\n"
         "  var input = document.getElementById(\"q\");\n"
         "  var shown = document.getElementById(\"shown\");\n"
         "  var rows = Array.prototype.slice.call(document.querySelectorAll(\"#recipes tbody tr\"));\n"
         "  var keys = rows.map(function (row) { return row.getAttribute(\"data-search\").toLowerCase(); });\n"
         "  function filter() {\n"
         "    var words = input.value.toLowerCase().split(/\\s+/).filter(Boolean);\n"
         "    var count = 0;\n"
         "    rows.forEach(function (row, i) {\n"
         "      var match = words.every(function (word) { return keys[i].indexOf(word) !== -1; });\n"
         "      row.hidden = !match;\n"
         "      if (match) count++;\n"
         "    });\n"
         "    shown.textContent = count + \" of \" + rows.length + \" shown\";\n"
         "  }\n"
         "  var asked = new URLSearchParams(window.location.search).get(\"q\");\n"
         "  if (asked) input.value = asked;\n"
         "  input.addEventListener(\"input\", filter);\n"
         "  filter();\n"
         "})();\n"
         "</script>\n</body>\n</html>\n";
}

}  // namespace kavelor
