/*
 * Gives the reader the lines of single records in both forms, Meal-Master's and the export form,
 * and compares each part of the Recipe it returns. Most cases stand in tables: one loop reads each
 * entry's lines and checks the title, yield, categories, ingredients and directions against that
 * entry. Ingredients are flattened to short strings first, so that group, amount, unit and text
 * are compared at once. The last two tests are about bytes, not layout: which character set a
 * record is read in, and what control bytes turn into.
 */
#include "cookbook/record_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavelor {
namespace {

// The views point into the caller's strings and are good only while those live.
std::vector<std::string_view> viewsOf(const std::vector<std::string>& lines) { return {lines.begin(), lines.end()}; }

// The file name and the number 17 are what a recipe without any title is named by: "Untitled,
// log-mm.exp record 17".
Recipe read(RecordForm form, const std::vector<std::string>& lines, std::string_view file = "log-mm.exp") {
  return readRecord(form, viewsOf(lines), file, 17);
}

// A two-column line: `right` from the 0-based column `at` on.
std::string columns(std::string left, std::string_view right, std::size_t at) {
  // Blanks fill the left part up to `at`, and a longer left part would be cut there. With 40, the
  // right part begins at column 41 counted from 1.
  left.resize(at, ' ');
  return left + std::string(right);
}

using Items = std::vector<std::string>;

// Each ingredient becomes "amount|unit|text", after its group's heading if there is one. An empty
// field still leaves its bar, so "6||Ears of corn" shows that no unit was read, and "||Jim
// Kessler" neither amount nor unit.
Items ingredientsOf(const Recipe& recipe) {
  Items items;
  for (const IngredientGroup& group : recipe.groups)
    for (const Ingredient& ingredient : group.items)
      items.push_back((group.heading.empty() ? "" : group.heading + ": ") + ingredient.amount + "|" + ingredient.unit +
                      "|" + ingredient.text);
  return items;
}

// Labels count only at the head of the record, and the first yield found stays: "Servings:  4"
// before "Yield: 2 loaves" gives "4". Once the text has begun, "Title:" and "Yield:" are words of
// a direction.
TEST(RecordReaderTest, MealMasterLayouts) {
  const struct {
    const char* what;
    std::vector<std::string> lines;
    std::string title;
    std::string yield;
    Items categories;
    // In the order of reading: for a block of two columns that is the whole left column, then the
    // right. In case B "1 1/2 c corn" stands on the first line but comes fourth, after the three
    // on the left.
    Items ingredients;
    // One string for each paragraph: lines that follow each other are joined by a blank, and a run
    // of empty lines parts two paragraphs without making an empty one.
    Items directions;
  } cases[] = {
      {"labels at another indent, Servings with a word, one break for a run of empty lines",
       {"", "      Title: Pea  Soup", " Categories: Soups, Quick", "      Servings: 1 servings", " ", "      1 c  Peas",
        "", "", "  Boil the", "  peas.", " ", "", "  Serve."},
       "Pea Soup",
       "1 servings",
       {"Soups", "Quick"},
       {"1|c|Peas"},
       {"Boil the peas.", "Serve."}},
      {"Servings with blanks, Yield, categories without commas",
       {"     Title: A", "Categories: Soup Main dish", "  Servings:  4", "     Yield: 2 loaves", "", "      2 lb Beef"},
       "A",
       "4",
       {"Soup Main dish"},
       {"2|lb|Beef"},
       {}},
      {"two columns: down the left, then down the right",
       {"     Title: B", "", "      2 lb stew beef, cubed                1 1/2 c  corn",
        "  3 1/2 qt water                               2 ea onions, sliced", "      3 ea tomatoes, cubed"},
       "B",
       "",
       {},
       {"2|lb|stew beef, cubed", "3 1/2|qt|water", "3|ea|tomatoes, cubed", "1 1/2|c|corn", "2|ea|onions, sliced"},
       {}},
      {"the second column from column 41, and a right column alone",
       {"     Title: C", "", columns("      1 c  Sugar", "      2 t  Salt", 40), columns("", "      1 T  Oil", 40)},
       "C",
       "",
       {},
       {"1|c|Sugar", "2|t|Salt", "1|T|Oil"},
       {}},
      {"a continuation joins the ingredient above; an ingredient with an amount keeps its hyphen",
       {"     Title: D", "", "    1/2 ts Dry mustard", "           -mixed with:", "      2 md -Potatoes, boiled"},
       "D",
       "",
       {},
       {"1/2|ts|Dry mustard mixed with:", "2|md|-Potatoes, boiled"},
       {}},
      {"a continuation with no ingredient above is one of its own",
       {"     Title: E", "", "           -Jim Kessler", "      1 c  Flour"},
       "E",
       "",
       {},
       {"||Jim Kessler", "1|c|Flour"},
       {}},
      {"groups; of two headings in a row the empty one goes; a poster's tag is a direction",
       {"     Title: F", "", "---------------------------PATTI - VDRJ67A---------------------------",
        "      6    Ears of corn", "-------------------------------BUTTERS-------------------------------",
        "--------------------------CHILE LIME SPREAD--------------------------", "    1/2 c  Margarine",
        "MMMMM----------------------PESTO BUTTER----------------------", "      1 c  Basil", "", "  Grill the corn."},
       "F",
       "",
       {},
       {"6||Ears of corn", "CHILE LIME SPREAD: 1/2|c|Margarine", "PESTO BUTTER: 1|c|Basil"},
       {"PATTI - VDRJ67A", "Grill the corn."}},
      {"no Title: the first line of text names it, and every line stays",
       {"", "  A note about soup", "  and more"},
       "A note about soup",
       "",
       {},
       {},
       {"A note about soup and more"}},
      {"no ingredients, and a direction that begins with a label",
       {"      Title: Punch", " Categories:", "      Yield: 2", "", "", "  Title: of the bowl is the host's.", "",
        "  Yield: two bowls."},
       "Punch",
       "2",
       {},
       {},
       {"Title: of the bowl is the host's.", "Yield: two bowls."}},
      {"an empty title", {"     Title:", "  Text"}, "Untitled, log-mm.exp record 17", "", {}, {}, {"Text"}},
      {"nothing at all", {}, "Untitled, log-mm.exp record 17", "", {}, {}, {}},
  };
  for (const auto& c : cases) {
    // A failure inside the loop names the case by its `what`, as the checks themselves look alike
    // for each entry.
    SCOPED_TRACE(c.what);
    const Recipe recipe = read(RecordForm::kMealMaster, c.lines);
    EXPECT_EQ(c.title, recipe.title);
    EXPECT_EQ(c.yield, recipe.yield);
    EXPECT_EQ(c.categories, recipe.categories);
    EXPECT_EQ(c.ingredients, ingredientsOf(recipe));
    EXPECT_EQ(c.directions, recipe.directions);
  }
}

// This form has no columns, so a line's place and its first word decide what it is. Ingredients
// run until the first line without an amount; after "Simmer one hour." the line "2 more hours." is
// a direction although it begins with a number. The first yield stays here too: after "Makes 2
// dozen", the line "Yield: 3" goes to the directions.
TEST(RecordReaderTest, ExportFormLayouts) {
  const struct {
    const char* what;
    std::string file;
    std::vector<std::string> lines;
    std::string title;
    std::string yield;
    // Comes from a "Source:" line or from the trailer at the record's end, without the asterisks
    // around it; empty if the record has neither.
    std::string source;
    Items categories;
    // The unit loses its full stop, "tbsp." giving "tbsp", but is not turned into a code here. A
    // word that is no unit stays in the text, as in "3||cloves garlic".
    Items ingredients;
    Items directions;
  } cases[] = {
      {"Compu-QB.exp: the line after Keywords is the yield; the trailer names the source",
       "Compu-QB.exp",
       {"Title: Tomato Soup ", "Keywords:Soups, Quick", "   4 servings", "  2 cups tomatoes", "  1 small onion", "",
        "  Simmer for 20 minutes.", "    *** Recipe Via Compu-Chef (tm) ***"},
       "Tomato Soup",
       "4 servings",
       "Recipe Via Compu-Chef (tm)",
       {"Soups", "Quick"},
       {"2|cups|tomatoes", "1|small|onion"},
       {"Simmer for 20 minutes."}},
      {"Serves and Source; ingredients end at a line without an amount",
       "vit-log.exp",
       {"Title: Barley soup", "Keywords: Soups, Grains", "Source: Family cards", "Serves 4", "1 cup pearl barley",
        "1 1/2 tbsp. salt", "3 cloves garlic", "Simmer one hour.", "2 more hours."},
       "Barley soup",
       "4",
       "Family cards",
       {"Soups", "Grains"},
       {"1|cup|pearl barley", "1 1/2|tbsp|salt", "3||cloves garlic"},
       {"Simmer one hour. 2 more hours."}},
      {"Yield: and Makes",
       "free-log.exp",
       {"Title: X", "Makes 2 dozen", "Yield: 3"},
       "X",
       "2 dozen",
       "",
       {},
       {},
       {"Yield: 3"}},
      {"no label: the first line names it and stays a direction",
       "free-log.exp",
       {"Toast bread, butter it.", "", "Eat."},
       "Toast bread, butter it.",
       "",
       "",
       {},
       {},
       {"Toast bread, butter it.", "Eat."}},
      {"a second Title: line is a direction",
       "free-log.exp",
       {"Title: Punch", "1 c rum", "", "Title: of the bowl is the host's.", "Stir."},
       "Punch",
       "",
       "",
       {},
       {"1|c|rum"},
       {"Title: of the bowl is the host's. Stir."}},
      {"nothing", "free-log.exp", {}, "Untitled, free-log.exp record 17", "", "", {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case's own file name goes in, since the entry without lines expects to find it in its
    // title.
    const Recipe recipe = read(RecordForm::kExportForm, c.lines, c.file);
    EXPECT_EQ(c.title, recipe.title);
    EXPECT_EQ(c.yield, recipe.yield);
    EXPECT_EQ(c.source, recipe.source);
    EXPECT_EQ(c.categories, recipe.categories);
    EXPECT_EQ(c.ingredients, ingredientsOf(recipe));
    EXPECT_EQ(c.directions, recipe.directions);
  }
}

TEST(RecordReaderTest, TextIsCodePage437UnlessTheRecordIsUtf8) {
  // 82h is é in code page 437; EF BF BD is U+FFFD in UTF-8.
  EXPECT_EQ("Caf\xc3\xa9", read(RecordForm::kExportForm, {"Title: Caf\x82"}, "free-log.exp").title);
  // The bytes EF BF BD must come through unchanged: they are valid UTF-8, so the record is not
  // converted.
  EXPECT_EQ("saut\xef\xbf\xbd", read(RecordForm::kExportForm, {"Title: saut\xef\xbf\xbd"}, "free-log.exp").title);
  // One line that is not UTF-8 makes the whole record code page 437.
  const Recipe mixed = read(RecordForm::kExportForm, {"Title: saut\xef\xbf\xbd", "Caf\x82"}, "free-log.exp");
  // The title has the same bytes as the one above but now reads as ∩┐╜, one character for each
  // byte, because the 82h in the second line cannot stand alone in UTF-8. The choice is made over
  // all lines before any is converted.
  EXPECT_EQ("saut\xe2\x88\xa9\xe2\x94\x90\xe2\x95\x9c", mixed.title);
  // Overlong forms and surrogates are not UTF-8: C0h AFh is └», EDh A0h 80h is φáÇ.
  EXPECT_EQ("\xe2\x94\x94\xc2\xbb", read(RecordForm::kExportForm, {"Title: \xc0\xaf"}, "free-log.exp").title);
  // Taken by their bit pattern alone, these three bytes would give D800h, a surrogate, so a check
  // of lead and continuation bytes only would let them pass.
  EXPECT_EQ("\xcf\x86\xc3\xa1\xc3\x87", read(RecordForm::kExportForm, {"Title: \xed\xa0\x80"}, "free-log.exp").title);
}

TEST(RecordReaderTest, ControlBytesShowTheirGlyphsInEitherReading) {
  // 01h is \u263a, 1Bh \u2190 and 7Fh \u2302, in a code page 437 record and in
  // a UTF-8 one alike; a tab is a blank.
  const std::string glyphs = "\xe2\x98\xba\xe2\x86\x90\xe2\x8c\x82";
  // The 82h makes this record code page 437; the next check has the same title with é as C3 A9,
  // which makes it UTF-8, and expects the same result. The glyphs must therefore be put in on both
  // paths.
  EXPECT_EQ("Caf\xc3\xa9 " + glyphs + " x",
            read(RecordForm::kExportForm, {"Title: Caf\x82\t\x01\x1b\x7f x"}, "free-log.exp").title);
  EXPECT_EQ("Caf\xc3\xa9 " + glyphs + " x",
            read(RecordForm::kExportForm, {"Title: Caf\xc3\xa9\t\x01\x1b\x7f x"}, "free-log.exp").title);
  // The same holds for directions. The bytes 1Bh "[2J" would clear a terminal's screen if they
  // were passed on; here 1Bh becomes an arrow, "[2J" stays as plain text, and 07h becomes a
  // bullet.
  const Recipe utf8 =
      read(RecordForm::kMealMaster, {"     Title: Caf\xc3\xa9", "", "  Stir\x1b[2J \x07well."}, "log-mm.exp");
  EXPECT_EQ(std::vector<std::string>{"Stir\xe2\x86\x90[2J \xe2\x80\xa2well."}, utf8.directions);
}

}  // namespace
}  // namespace kavelor
