/*
 * Takes recipes through the whole round: lines of text are read into a Recipe, the writers append
 * Meal-Master records, JSON, HTML pages and index rows, and the results are compared with bytes
 * set down in the tests. For the way back, the written records go through a temporary file and a
 * RecordStream, which cuts them into raw records again and says how each one ended. The writers
 * append to the string they are given, so several records can stand one after another in one file.
 * Where a recipe is compared after the round, units are first brought to their Meal-Master codes
 * on both sides.
 */
#include "cookbook/cookbook_writers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cookbook/record_reader.h"
#include "cookbook/record_stream.h"

namespace kavelor {
namespace {

// The last line gets its CR LF too, and no lines give an empty string. A line may hold line ends
// of its own, which go in unchanged.
std::string crlf(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The reader gets views into `lines`, so the strings must live through the call; a braced list at
// the call lasts until the end of that statement. The record number is 1.
Recipe read(RecordForm form, const std::vector<std::string>& lines, std::string_view file) {
  return readRecord(form, {lines.begin(), lines.end()}, file, 1);
}

// Every record of `bytes` read as `form`, through a real file.
std::vector<Recipe> readBack(const std::string& bytes, RecordForm form, std::vector<RawRecord::End>* ends = nullptr) {
  std::FILE* file = std::tmpfile();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // The stream reads through the descriptor, past stdio's buffer. The flush puts the bytes into
  // the file, and the seek takes the shared offset back from the end to the start; without either,
  // the stream would find nothing or too little.
  std::fflush(file);
  ::lseek(fileno(file), 0, SEEK_SET);
  RecordStream stream(fileno(file), form, "recipes.mmf");
  std::vector<Recipe> recipes;
  RawRecord record;
  while (stream.next(record)) {
    // The lines are read before the next call to next() fills the same `record` again. The number
    // counts from 1, as the size is taken before the push.
    recipes.push_back(readRecord(form, record.lines(), "recipes.mmf", recipes.size() + 1));
    // One end is kept for each recipe, so ends[i] belongs to recipes[i].
    if (ends != nullptr) ends->push_back(record.end);
  }
  // The descriptor belongs to `file`, so it is closed only once the stream has read its last
  // record.
  std::fclose(file);
  return recipes;
}

// An ingredient as recipes.mmf shows it: the unit as its code when it
// stands in the columns.
std::vector<std::string> shownIngredients(const Recipe& recipe) {
  std::vector<std::string> shown;
  for (const IngredientGroup& group : recipe.groups) {
    for (const Ingredient& ingredient : group.items) {
      const std::string_view code = mealMasterUnit(ingredient.unit);
      // The columns hold an amount of at most 7 characters and a unit that is empty or has a code.
      // "1 1/2" with "cups" stands in them and is shown with "c"; "100000000" has 9 characters, so
      // its "g" is left as it was.
      const bool columns = ingredient.amount.size() <= 7 && (ingredient.unit.empty() || !code.empty());
      Ingredient coded = ingredient;
      if (columns) coded.unit = code;
      // The heading and ": " stand before each ingredient, so one in a group without a heading
      // begins with ": ".
      shown.push_back(group.heading + ": " + ingredientLine(coded));
    }
  }
  return shown;
}

// Whatever is no letter or digit becomes one hyphen per run, and none stands at either end: the
// two bytes of é and the blank after them give a single one. In the last case the letters end at
// 59 and the hyphen would be the 60th character, so the slug has 59.
TEST(CookbookWritersTest, Slugs) {
  const struct {
    std::string_view title;
    std::string_view slug;
  } cases[] = {
      {"Hearty Vegetable Beef Soup", "hearty-vegetable-beef-soup"},
      {"  --Chili Dip *", "chili-dip"},
      {"Caf\xc3\xa9 au lait", "caf-au-lait"},
      {"", "untitled"},
      {"***", "untitled"},
      // At most 60 characters, and no hyphen left at the cut.
      {"abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij abcdefghij",
       "abcdefghij-abcdefghij-abcdefghij-abcdefghij-abcdefghij-abcde"},
      {"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghi jk",
       "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghi"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.slug, slugOf(c.title)) << c.title;
}

TEST(CookbookWritersTest, JsonAndHtmlEscapes) {
  std::string json;
  appendJsonString("a\"b\\c</script>&\x01\n\xe2\x80\xa8\xc3\xa9", json);
  EXPECT_EQ("\"a\\\"b\\\\c\\u003c/script\\u003e\\u0026\\u0001\\n\\u2028\xc3\xa9\"", json);
  std::string html;
  appendHtml("<b>\"Tom's\" & Jerry</b>", html);
  EXPECT_EQ("&lt;b&gt;&quot;Tom&#39;s&quot; &amp; Jerry&lt;/b&gt;", html);

  const Recipe recipe =
      read(RecordForm::kExportForm, {"Title: <script>alert(1)</script>", "1 cup a<b"}, "free-log.exp");
  const std::string page = recipePage(recipe, recipeJson(recipe));
  // The title stands in the page twice, escaped for HTML in the heading and for JSON in the data.
  // The search includes "alert" because a bare script tag may be the page's own.
  EXPECT_EQ(std::string::npos, page.find("<script>alert")) << page;
  EXPECT_NE(std::string::npos, page.find("<h1>&lt;script&gt;alert(1)&lt;/script&gt;</h1>"));
  EXPECT_NE(std::string::npos, page.find("\"name\":\"\\u003cscript\\u003ealert(1)\\u003c/script\\u003e\""));
  EXPECT_NE(std::string::npos, page.find("<li>1 cup a&lt;b</li>"));
  std::string row;
  appendIndexRow(recipe, "recipes/0001-x.html", row);
  EXPECT_EQ(std::string::npos, row.find("<script")) << row;
  // Found at 0, the text is the very start of the row: the title is escaped inside the quoted
  // attribute as well.
  EXPECT_EQ(0u, row.find("<tr data-search=\"&lt;script&gt;alert(1)&lt;/script&gt; | "));
}

TEST(CookbookWritersTest, MealMasterRecordBytes) {
  // Written out by hand from what Meal-Master's later form asks: the amount
  // right-aligned in columns 1-7, the unit in 9-10, the text from 12; the
  // export form's units as their codes; a unit without one leaves the
  // line whole in the text column; text past column 81 goes on after "-".
  const Recipe recipe = read(RecordForm::kExportForm,
                             {"Title: Tomato Soup", "Keywords: Soups, Quick", "Serves 4", "2 cups tomatoes",
                              "1 1/2 tablespoons butter", "12345678 g salt",
                              "1 small onion, chopped very fine, "
                              "then fried slowly in the butter until it is golden brown and soft",
                              "", "Simmer for 20 minutes.", "", "Serve hot."},
                             "vit-log.exp");
  // "12345678" is one digit too long for the seven amount columns, so its line goes whole into the
  // text column behind 11 blanks. The onion line ends at column 80 with "is"; " golden" would take
  // it to 87, past the limit of 81.
  std::string out;
  appendMealMasterRecord(recipe, out);
  EXPECT_EQ(
      crlf({"MMMMM----- Recipe via Meal-Master (tm) v8.05", "", "      Title: Tomato Soup", " Categories: Soups, Quick",
            "      Yield: 4", "", "      2 c  tomatoes", "  1 1/2 T  butter", "           12345678 g salt",
            "      1 sm onion, chopped very fine, then fried slowly in the butter until it is",
            "           -golden brown and soft", "", "  Simmer for 20 minutes.", "", "  Serve hot.", "", "MMMMM"}),
      out);
}

TEST(CookbookWritersTest, MealMasterUnitCodesStayInTheirColumns) {
  // Codes that no export-form word stands for (per serving, centilitre,
  // carton) and a code written in another case: as the record has them.
  const Recipe recipe = read(RecordForm::kMealMaster,
                             {"     Title: Punch", "", "      1 x  Red Pepper; Dash", "      2 cl Rum",
                              "      1 ct Cream", "      3 Tb Sugar", "", "  Stir."},
                             "log-mm.exp");
  // The record names no categories and no yield, yet both labels are written, with no blank after
  // the colon.
  std::string out;
  appendMealMasterRecord(recipe, out);
  EXPECT_EQ(crlf({"MMMMM----- Recipe via Meal-Master (tm) v8.05", "", "      Title: Punch",
                  " Categories:", "      Yield:", "", "      1 x  Red Pepper; Dash", "      2 cl Rum",
                  "      1 ct Cream", "      3 Tb Sugar", "", "  Stir.", "", "MMMMM"}),
            out);
}

TEST(CookbookWritersTest, MealMasterRecordsReadBackAsTheyWere) {
  // The last long word has 88 characters and no blank to break at, more than a line's width, and
  // the paragraph must still come back as one direction with nothing put into the word.
  const std::string longWords =
      "Combine all ingredients for each butter in a work bowl of a food processor or blender and process "
      "until very smooth, then scrape into a small dish and serve with the corn; a-word-far-longer-than-a-"
      "line-of-the-record-can-hold-without-breaking-it-anywhere-at-all stands alone.";
  // These recipes hold what could mislead the reader on the way back: directions that look like a
  // closing line ("MMMMM", "-----"), a tag between hyphens that looks like a heading, an empty
  // title, an amount too long for its columns, and records without any label.
  const std::vector<Recipe> recipes = {
      read(RecordForm::kMealMaster,
           {"     Title: Grilled Corn", " Categories: Vegetables, Mexican", "      Servings: 6 servings", "",
            "      6    Ears Of Fresh Corn", "-------------------------------BUTTERS-------------------------------",
            "--------------------------CHILE LIME SPREAD--------------------------",
            "    1/2 c  Margarine                          3 tb Lime Juice", "           Red Chiles; Ground, To Taste",
            "           -and more", "", "  " + longWords, "",
            "---------------------------PATTI - VDRJ67A---------------------------", "  MMMMM", "", "  -----"},
           "log-mm.exp"),
      read(RecordForm::kMealMaster, {"     Title:", "", "           -Jim Kessler", "      1 c  Flour"}, "log-mm.exp"),
      read(RecordForm::kExportForm,
           {"Title: Caf\x82 <b>", "Keywords: A, B", "Serves 2", "1 1/2 cups milk", "2 cloves garlic",
            "100000000 g sugar", "", "Heat.   Stir."},
           "free-log.exp"),
      read(RecordForm::kExportForm, {"Toast bread, butter it."}, "free-log.exp"),
      read(RecordForm::kExportForm, {"Title: Omelette", "12", "1 cup milk", "", "Beat."}, "free-log.exp"),
  };
  std::string mmf;
  // All the records go into one string, so each must be parted from the next by its own closing
  // line alone.
  for (const Recipe& recipe : recipes) appendMealMasterRecord(recipe, mmf);
  std::vector<RawRecord::End> ends;
  const std::vector<Recipe> back = readBack(mmf, RecordForm::kMealMaster, &ends);
  ASSERT_EQ(recipes.size(), back.size());
  for (std::size_t i = 0; i < recipes.size(); ++i) {
    SCOPED_TRACE(recipes[i].title);
    // A direction taken for the closing line would end its record early, and the directions
    // compared below would then differ.
    EXPECT_EQ(RawRecord::End::kClosed, ends[i]);
    EXPECT_EQ(recipes[i].title, back[i].title);
    EXPECT_EQ(recipes[i].categories, back[i].categories);
    EXPECT_EQ(recipes[i].yield, back[i].yield);
    // The export form's words come back as codes, "cups" as "c", so the units are compared as
    // shown and not as stored.
    EXPECT_EQ(shownIngredients(recipes[i]), shownIngredients(back[i]));
    EXPECT_EQ(recipes[i].directions, back[i].directions);
  }
  // What the test rests on: the records hold what they were made from.
  EXPECT_EQ(std::vector<std::string>({": 6 Ears Of Fresh Corn", "CHILE LIME SPREAD: 1/2 c Margarine",
                                      "CHILE LIME SPREAD: Red Chiles; Ground, To Taste and more",
                                      "CHILE LIME SPREAD: 3 tb Lime Juice"}),
            shownIngredients(recipes[0]));
  // The four are the long paragraph, the poster's tag, "MMMMM" and "-----", parted by empty lines.
  EXPECT_EQ(4u, recipes[0].directions.size());
}

TEST(CookbookWritersTest, RecordsEndAtTheirClosingLineTheNextHeaderOrTheEndOfTheFile) {
  const std::string header = "------------- Recipe Extracted from Meal-Master (tm) Database --------------";
  // This row of 77 hyphens closes a record of the older form, whose header also begins with
  // hyphens.
  const std::string closing(77, '-');
  std::vector<RawRecord::End> ends;
  const std::vector<Recipe> recipes = readBack("chat\r\n" +
                                                   crlf({header, "     Title: A", closing, "between", header,
                                                         "     Title: B", header, "     Title: C\r\n\n     Title: D"}) +
                                                   "\x1a" + crlf({header, "     Title: E"}),
                                               RecordForm::kMealMaster, &ends);
  // Record E stands after the byte 1Ah, which ends the file for the stream, so it is not read and
  // C ends at the end of the file. "chat" and "between" lie outside the records and are passed
  // over.
  ASSERT_EQ(3u, recipes.size());
  EXPECT_EQ("A", recipes[0].title);
  EXPECT_EQ("B", recipes[1].title);
  EXPECT_EQ("C", recipes[2].title);  // an LF after a CR is the line end's; Title: D stands alone
  EXPECT_EQ(
      std::vector<RawRecord::End>({RawRecord::End::kClosed, RawRecord::End::kNextHeader, RawRecord::End::kEndOfFile}),
      ends);
}

TEST(CookbookWritersTest, ARecordPastItsLimitLeavesOutEveryLineFromTheFirstThatDoesNotFit) {
  // Lines of 60,000 bytes: the eighteenth passes 1 MiB; the short line
  // after it would still fit, but stands past the cut.
  const std::string header = "------------- Recipe Extracted from Meal-Master (tm) Database --------------";
  std::vector<std::string> lines = {header, "     Title: Big", ""};
  // Each line is 2 blanks and 59,998 letters. Seventeen make 1,020,000 bytes, below the 1,048,576
  // of 1 MiB; the eighteenth would make 1,080,000.
  for (int i = 0; i < 18; ++i) lines.push_back("  " + std::string(59998, 'a'));
  lines.insert(lines.end(), {"  after the cut", std::string(77, '-'), header, "     Title: Next", "  Eat."});
  std::vector<RawRecord::End> ends;
  const std::vector<Recipe> recipes = readBack(crlf(lines), RecordForm::kMealMaster, &ends);
  ASSERT_EQ(2u, recipes.size());
  // The first record has a closing line, but kTooLong is what is reported. The stream still reads
  // on to that record's end, so the next one begins at its own header.
  EXPECT_EQ(std::vector<RawRecord::End>({RawRecord::End::kTooLong, RawRecord::End::kEndOfFile}), ends);
  // No empty line parts the long lines, so those that were kept join into one direction.
  ASSERT_EQ(1u, recipes[0].directions.size());
  EXPECT_FALSE(recipes[0].directions[0].ends_with("after the cut"));
  EXPECT_EQ("Next", recipes[1].title);
}

}  // namespace
}  // namespace kavelor
