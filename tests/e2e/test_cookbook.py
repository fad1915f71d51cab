"""kavelor --cookbook DIR: the export files of the current folder made into
pages, recipes.mmf and recipe.json files; what DIR may hold; the report."""
import fcntl
import json
import os
import shutil
import signal
import subprocess
import textwrap
import time
import unittest

import harness
from e2e import cookbook_support as support

crlf = harness.crlf
HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING = "-" * 77


def heading(name, side):
    return "MMMMM" + "-" * side + name + "-" * side


def words(text):
    return " ".join(text.split())


# Six records of the archive, written out by hand from their lines: the
# recipe each one holds, and its ingredient lines in recipes.mmf (one
# ingredient a line, left column first, a continuation joined, groups
# as "MMMMM-----NAME-----" with the empty one left out).
ARCHIVE = [
    {
        "name": "Hearty Vegetable Beef Soup", "keywords": "Soup Main dish Beef", "yield": "8",
        "mmf": ["      2 lb stew beef, cubed", "  3 1/2 qt water", "      1 ea onion, chopped", "      1 T  salt",
                "    1/2 t  thyme", "    1/2 c  split peas", "      6 ea carrots, sliced", "      3 c  celery, diced",
                "      1 ea green pepper, diced", "      3 ea medium tomatoes, cubed", "  1 1/2 c  corn",
                "      2 ea onions, sliced", "      1 ea large potato, cubed", "      1 c  spinach, chopped",
                "      1 c  green beans, chopped", "      1 c  green peas", "      1 c  lima beans",
                "      1 c  ketchup", "      2 T  parsley, chopped"],
        "steps": ["In  large  kettle,  cover beef with water and add chopped  onion,  salt, thyme.   Bring to boil."
                  "   Skim fat from surface.   Add split peas, cover and  simmer over low heat,  3-4 hours."
                  "   Add all remaining  ingredients. Cover and simmer 30 minutes.  Adjust seasoning."],
    },
    {
        "name": "Marides Marinates (Marinated Smelts)", "keywords": "Greek, Fish, Appetizers", "yield": "30",
        "mmf": ["      2 lb Smelts; cleaned & drained", "      1    Lemon (juice only)", "           Flour for dredging",
                "           Oil for frying (pref. olive)", "    1/2 c  Dry white wine", "    1/4 c  Wine vinegar",
                "      2 tb Chopped fresh parsley", "      1 tb Chopped fresh thyme; *OR*", "      1 ts -Dried oregano",
                "    1/2 ts Dry mustard mixed with:", "      1 tb Cold water", "      2 tb Olive oil",
                "           Salt & freshly ground pepper"],
        "steps": ["Sprinkle each smelt with lemon juice, roll in flour, and fry in hot oil about a half-inch deep."
                  "  Drain on absorbent paper.",
                  "Meanwhile, in a small saucepan combine the wine, vinegar, parsley, thyme or oregano, diluted"
                  " mustard, oil, salt, and pepper.  Simmer 8 minutes, then add the smelts.  Bring to a boil and"
                  " remove from the heat.  Cool, then chill before serving.  Serve cold.",
                  "Note: The smelts will keep several days in the refrigerator.  Sliced garlic, shallot, or onion may"
                  " also be added to the marinade.",
                  "Source: The Food of Greece by Vilma Liacouras Chantiles.  Avenel Books, New York.",
                  "Typed for you by Karen Mintzias"],
    },
    {
        "name": "Mexican Rice Tart", "keywords": "Chicken, Cheese, Rice, Mexican", "yield": "6 servings",
        "mmf": [heading("CRUST", 30), "  1 1/4 c  Long-grain rice", "      2 tb Green onion: sliced",
                "      2    Egg whites", heading("FILLING", 29), "    1/3 c  Jack Cheese; shredded",
                "      1 c  Chicken Breast; cooked", "      2 tb Green onion; sliced", "    2/3 c  Picante Sauce; bottled",
                heading("OPTIONAL TOPPINGS", 24), "           Sour cream", "           Green onions; sliced"],
        "steps": ["Prepare Crust: Cook rice following package directions, salt optional. Drain to remove any excess"
                  " liquid. Cool slightly. Lightly beat egg whites in small bowl; stir green onions. Stir egg-white"
                  " mixture into rice. Coat inside of 10-inch tart pan with removable bottom with nonstick"
                  " vegetable-oil cooking spray. Spoon the rice into the pan to cover the bottom evenly and make a"
                  " high rim. Prepare the filling: Scatter half the cheese over the crust. Shred the cooked chicken"
                  " breast and combine with green onion and picante sauce in a medium-size bowl. Spread on the"
                  " crust. Preheat oven to 350~. Bake tart for 20 minutes. Scatter the remaining cheese over top and"
                  " bake for another 10-15 minutes or until the cheese is melted. Let stand for 10 minutes. Remove"
                  " the pan sides; place the tart on a serving dish. Garnish with dairy sour cream and serve with"
                  " additional picante sauce."],
    },
    {
        "name": "GRILLED CORN WITH SPICY BUTTERS", "keywords": "Vegetables, Mexican, Side dishes",
        "yield": "6 servings",
        "mmf": ["      6    Ears Of Fresh Corn/Husks", heading("CHILE LIME SPREAD", 24),
                "    1/2 c  Margarine Or Butter;Softened", "    1/2 ts Grated Lime Peel", "      3 tb Lime Juice",
                "           Red Chiles; Ground, To Taste", heading("PESTO BUTTER", 27),
                "    1/2 c  Margarine Or Butter;Softened", "      1 c  Fresh Basil Leaves;LoosePack",
                "      1 tb Scallion; Chopped", "      1 ts Lemon Juice", "    1/4 ts Salt",
                heading("HORSERADISH BUTTER", 24), "    1/2 c  Margarine Or Butter;Softened",
                "           Prepared Red Horseradish; *", "    1/4 ts Salt"],
        "steps": ["*    Use 2 to 3 tablespoonfuls of the red horseradish or to taste. Remove the large outer husks"
                  " from the corn turning back the inner husks, remove the silks.  Spread each ear with about 2 tb"
                  " of the butter mixture of your choice.  Pull the inner husks back over the corn and butter and"
                  " secure with fine wire so that the husks are tight against the ear. Grill the corn 3 inches from"
                  " medium coals, turning frequently, until done, about 20 to 30 minutes.  Serve with the remaining"
                  " butter of your choice.",
                  "FLAVORED BUTTERS:",
                  "Combine all ingredients for each butter in a work bowl of a food processor or blender and"
                  " process until very smooth.  Scrape into a small dish and serve with the corn.",
                  "OVEN ROASTED CORN:",
                  "Heat the oven to 475 degrees F.  Prepare the corn as above, but place in an ungreased jelly roll"
                  " pan 15 1/2 X 10 1/2 X 1-inch.  Turn frequently until done, about 30 to 35 minutes."],
    },
    {
        "name": "Taramosalata", "keywords": "Greek, Appetizers", "yield": "8",
        "mmf": ["      3 sl French/Italian bread; -OR-", "      2 md -Potatoes, boiled & peeled",
                "      5 oz Tarama (fish roe)", "      1 c  Olive oil", "      1    Lemon's juice (or more)",
                "      2 tb Vinegar", "      1 tb Water (more if necessary)", "    1/2    Onion, (optional); grated"],
        "steps": ["Soak the tarama in warm water a few minutes, then rinse and drain. If using bread slices, discard"
                  " crusts, soak bread in water, then squeeze dry. Using an electric blender or electric mixer (or"
                  " old-fashioned mortar and pestle), thoroughly blend the bread or potatoes and the tarama. Add the"
                  " olive oil as slowly as possible, blending at medium speed, plus a little water if the mixture"
                  " forms peaks. Add the grated onion, if desired, then whip at high speed for a few minutes.",
                  "Note: The flavor may be mitigated to suit taste by adding more bread or potato; a too-salty taste"
                  " may be adjusted by dropping in a few tablespoons of sour cream while blending. Leftover"
                  " taramasalata can be stored in a covered jar in the refrigerator for 7 to 10 days.",
                  "From: \"The Food of Greece\" by Vilma Liacouras Chantiles.  Avenel Books, NY.",
                  "Typed for you by Karen Mintzias"],
    },
    {
        # Its bytes are UTF-8 (EF BF BD is U+FFFD), so it is read as UTF-8;
        # recipes.mmf has no such glyph and writes '?'.
        "name": "Patates Yiahni", "keywords": "Greek, Vegetables, Side dish", "yield": "5",
        "mmf": ["      5 md Potatoes", "      4 tb Olive or vegetable oil", "      1 md Onion; chopped",
                "      2    Garlic cloves; minced", "  1 1/2 c  Italian plum tomatoes; drained",
                "      3 tb Chopped fresh parsley", "           Salt & freshly ground pepper"],
        "steps": ["Peel, quarter, and soak the potatoes in cold water.  Meanwhile, heat the oil in a medium frying pan"
                  " and saut\ufffd the onions until soft.  Add the garlic and stir in the drained potatoes, stirring"
                  " over medium heat for a minute.  Pour in the tomatoes and enough water to almost cover the"
                  " potatoes, if necessary.  Sprinkle in the parsley and season with salt and pepper.  Cover and"
                  " simmer over low heat for 30 minutes, then uncover and continue cooking over low heat until the"
                  " potatoes are tender and the sauce is thick, turning the potatoes occasionally.  Transfer to a"
                  " warm bowl and serve warm.",
                  "Source: The Food of Greece - by Vilma Liacouras Chantiles ISBN: 0-517-27888-X",
                  "Typed for you by Karen Mintzias"],
    },
]


def ingredient_of(mmf_line):
    """The ingredient that a recipes.mmf line shows, as the page lists it."""
    return words(mmf_line[:7] + " " + mmf_line[8:10] + " " + mmf_line[11:])


def expected_mmf(recipe):
    lines = ["MMMMM----- Recipe via Meal-Master (tm) v8.05", "", "      Title: " + recipe["name"],
             " Categories: " + recipe["keywords"], "      Yield: " + recipe["yield"], ""]
    lines += recipe["mmf"] + [""]
    for i, step in enumerate(recipe["steps"]):
        if i > 0:
            lines.append("")
        lines += ["  " + line for line in textwrap.wrap(words(step), 75, break_long_words=False,
                                                       break_on_hyphens=False)]
    lines += ["", "MMMMM"]
    return crlf(*[line.encode("cp437", "replace") for line in lines])


class ArchiveRecords(harness.Case):
    """Six records of the archive against what was written out by hand."""

    @classmethod
    def setUpClass(cls):
        cls.directory = harness.folder()
        harness.write(os.path.join(cls.directory, "log-mm.exp"), harness.fixture("cookbook-archive-six.exp"))
        cls.status, cls.stderr = support.cookbook(cls.directory)
        cls.book = os.path.join(cls.directory, "book")

    def test_recipes_mmf_bytes(self):
        self.assertEqual(0, self.status, self.stderr)
        self.assertEqual(b"".join(expected_mmf(recipe) for recipe in ARCHIVE),
                         harness.read(os.path.join(self.book, "recipes.mmf")))

    def test_pages_and_recipe_json(self):
        folders = list(support.recipes_json(self.book))
        self.assertEqual(["0001-hearty-vegetable-beef-soup", "0002-marides-marinates-marinated-smelts",
                          "0003-mexican-rice-tart", "0004-grilled-corn-with-spicy-butters", "0005-taramosalata",
                          "0006-patates-yiahni"], folders)
        for number, (folder, recipe) in enumerate(zip(folders, ARCHIVE), 1):
            with self.subTest(recipe=recipe["name"]):
                ingredients = [ingredient_of(line) for line in recipe["mmf"] if not line.startswith("MMMMM")]
                steps = [words(step) for step in recipe["steps"]]
                page = os.path.join(self.book, "recipes", folder + ".html")
                for data in (support.page_json(page), support.recipes_json(self.book)[folder]):
                    self.assertEqual(recipe["name"], data["name"])
                    self.assertEqual(recipe["keywords"].split(", ")[0], data["recipeCategory"])
                    self.assertEqual(recipe["yield"], data["recipeYield"])
                    self.assertEqual(ingredients, data["recipeIngredient"])
                    self.assertEqual([{"@type": "HowToStep", "text": step} for step in steps],
                                     data["recipeInstructions"])
                    self.assertEqual("log-mm.exp, record %d" % number, data["isBasedOn"])
                parts = support.card(page)
                self.assertIn(("h1", recipe["name"]), parts)
                self.assertIn(("p", "Yield: " + recipe["yield"]), parts)
                self.assertEqual(ingredients, [text for tag, text in parts if tag == "li"])
                self.assertEqual([heading_line.strip("M-") for heading_line in recipe["mmf"]
                                  if heading_line.startswith("MMMMM")],
                                 [text for tag, text in parts if tag == "h3"])
                paragraphs = [text for tag, text in parts if tag == "p"]
                self.assertEqual(steps, paragraphs[paragraphs.index("Categories: " + recipe["keywords"]) + 1:-1])

    def test_report(self):
        self.assertEqual("kavelor: log-mm.exp: 6 records\n"
                         "kavelor: cookbook: 0 records stood more than once (a log run twice)\n"
                         "kavelor: cookbook: 6 recipes written: %s\n" % os.path.join(
                             os.path.realpath(self.book), "index.html"), self.stderr)


class WholeArchive(harness.Case):
    def test_every_record_and_recipes_mmf_read_back(self):
        directory = self.folder()
        support.scan(directory, support.cured_archive())
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertTrue(stderr.startswith("kavelor: log-mm.exp: 1024 records\n"), stderr)
        book = os.path.join(directory, "book")
        self.assertEqual(1024, len(os.listdir(os.path.join(book, "recipes"))))
        recipes = support.recipes_json(book)
        self.assertEqual(1024, len(recipes))

        # recipes.mmf, taken as log-mm.exp, gives the same recipes again.
        again = self.folder()
        shutil.copy(os.path.join(book, "recipes.mmf"), os.path.join(again, "log-mm.exp"))
        status, stderr = support.cookbook(again)
        self.assertEqual(0, status, stderr)
        back = support.recipes_json(os.path.join(again, "book"))
        self.assertEqual(list(recipes), list(back))
        fields = ["name", "recipeCategory", "keywords", "recipeYield", "recipeIngredient", "recipeInstructions"]

        def in_cp437(value):
            # recipes.mmf is code page 437: a character it lacks is "?".
            return json.loads(json.dumps(value, ensure_ascii=False).encode("cp437", "replace").decode("cp437"))

        for folder, recipe in recipes.items():
            self.assertEqual({field: in_cp437(recipe[field]) for field in fields},
                             {field: back[folder][field] for field in fields}, folder)


def sample_exports(directory, times=1):
    for _ in range(times):
        support.scan(directory, support.sample_log())


def listing(book):
    found = []
    for folder, folders, files in os.walk(book):
        for name in folders + files:
            found.append(os.path.relpath(os.path.join(folder, name), book))
    return sorted(found)


class FolderRules(harness.Case):
    def test_absent_then_again_over_the_same_folder(self):
        directory = self.folder()
        sample_exports(directory)
        status, first = support.cookbook(directory, "my book")
        self.assertEqual(0, status, first)
        book = os.path.join(directory, "my book")
        before = {name: harness.read(os.path.join(book, name)) for name in listing(book)
                  if os.path.isfile(os.path.join(book, name))}
        self.assertEqual(["0001-barley-soup.html", "0002-quick-toast.html", "0003-tomato-soup.html",
                          "0004-barley-soup.html"], sorted(os.listdir(os.path.join(book, "recipes"))))
        listed = harness.read(os.path.join(book, ".kavelor-cookbook")).decode().splitlines()
        self.assertEqual(sorted(listed + [".kavelor-cookbook"]),
                         sorted(name + "/" if os.path.isdir(os.path.join(book, name)) else name
                                for name in listing(book)))
        status, second = support.cookbook(directory, "my book")
        self.assertEqual((0, first), (status, second))
        after = {name: harness.read(os.path.join(book, name)) for name in listing(book)
                 if os.path.isfile(os.path.join(book, name))}
        self.assertEqual(before, after)
        # The export files are read, never changed.
        self.assertEqual(4, len([name for name in os.listdir(directory) if name.endswith(".exp")]))

    def test_a_log_run_twice_is_merged(self):
        directory = self.folder()
        sample_exports(directory, times=2)
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertEqual(
            "kavelor: log-mm.exp: 2 records\nkavelor: free-log.exp: 2 records\n"
            "kavelor: Compu-QB.exp: 2 records\nkavelor: vit-log.exp: 2 records\n"
            "kavelor: cookbook: 4 records stood more than once (a log run twice) and were merged into one recipe\n"
            "kavelor: cookbook: 4 recipes written: %s/book/index.html\n" % os.path.realpath(directory), stderr)
        self.assertEqual(["0001-barley-soup", "0002-quick-toast", "0003-tomato-soup", "0004-barley-soup"],
                         list(support.recipes_json(os.path.join(directory, "book"))))

    def test_refusals(self):
        cases = [
            ("a folder with other files and no list",
             lambda book: (shutil.rmtree(book), os.mkdir(book), harness.write(os.path.join(book, "notes.txt"), b""),
                           os.mkdir(os.path.join(book, "recipes"))),
             "Path/File access error: book holds other files and is no cookbook (notes.txt)"),
            ("a cookbook with another file", lambda book: harness.write(os.path.join(book, "notes.txt"), b"mine"),
             "Path/File access error: book holds other files than the cookbook's (notes.txt)"),
            ("a cookbook with a file it did not list",
             lambda book: harness.write(os.path.join(book, "recipes", "mine.html"), b"mine"),
             "Path/File access error: book holds other files than the cookbook's (recipes/mine.html)"),
            ("a cookbook with a link in place of a page",
             lambda book: (os.remove(os.path.join(book, "recipes", "0001-barley-soup.html")),
                           os.symlink(os.path.join(os.path.dirname(book), "kept.txt"),
                                      os.path.join(book, "recipes", "0001-barley-soup.html"))),
             "Path/File access error: book holds a symbolic link (recipes/0001-barley-soup.html)"),
            ("a link in place of the recipes folder",
             lambda book: (shutil.rmtree(os.path.join(book, "recipes")),
                           os.symlink(os.path.dirname(book), os.path.join(book, "recipes"))),
             "Path/File access error: book holds a symbolic link (recipes)"),
            ("a list that names a file outside DIR",
             lambda book: open(os.path.join(book, ".kavelor-cookbook"), "a").write("recipes/../../kept.txt\n"),
             "Path/File access error: book/.kavelor-cookbook names a file that no cookbook writes "
             "(recipes/../../kept.txt)"),
            ("DIR a link", lambda book: (shutil.rmtree(book), os.symlink("elsewhere", book)),
             "Path/File access error: book is a symbolic link"),
            ("DIR a file", lambda book: (shutil.rmtree(book), harness.write(book, b"mine")),
             "Path/File access error: book is not a folder"),
        ]
        for what, change, message in cases:
            with self.subTest(what):
                directory = self.folder()
                sample_exports(directory)
                harness.write(os.path.join(directory, "kept.txt"), b"kept")
                os.mkdir(os.path.join(directory, "elsewhere"))
                self.assertEqual(0, support.cookbook(directory)[0])
                book = os.path.join(directory, "book")
                change(book)
                before = listing(directory)
                status, stderr = support.cookbook(directory)
                self.assertEqual((1, "kavelor: book: %s\n" % message), (status, stderr))
                self.assertEqual(before, listing(directory))
                self.assertEqual(b"kept", harness.read(os.path.join(directory, "kept.txt")))

    def test_nothing_followed_or_waited_for(self):
        # A slash after a link's name would follow it; an export file that
        # is a FIFO would hold the open until a writer came.
        cases = [
            ("DIR a link named with a slash at its end", "book/",
             lambda directory: os.symlink("elsewhere", os.path.join(directory, "book")),
             "kavelor: book: Path/File access error: book is a symbolic link\n"),
            ("an export file that is a FIFO", "book",
             lambda directory: (os.remove(os.path.join(directory, "vit-log.exp")),
                                os.mkfifo(os.path.join(directory, "vit-log.exp"))),
             "kavelor: vit-log.exp: Path/File access error: vit-log.exp is not a regular file\n"),
            ("a FIFO in the place of DIR's list", "book",
             lambda directory: (os.mkdir(os.path.join(directory, "book")),
                                os.mkfifo(os.path.join(directory, "book", ".kavelor-cookbook"))),
             "kavelor: book: Path/File access error: book/.kavelor-cookbook is not a regular file\n"),
        ]
        for what, name, change, report in cases:
            with self.subTest(what):
                directory = self.folder()
                sample_exports(directory)
                os.mkdir(os.path.join(directory, "elsewhere"))
                change(directory)
                before = listing(directory)
                self.assertEqual((1, report), support.cookbook(directory, name))
                self.assertEqual(before, listing(directory))

    def test_an_empty_folder_and_no_export_file(self):
        directory = self.folder()
        os.mkdir(os.path.join(directory, "book"))
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertTrue(stderr.startswith("kavelor: cookbook: no export file in the current folder"), stderr)
        self.assertEqual([".kavelor-cookbook", "index.html", "recipes.mmf"],
                         sorted(os.listdir(os.path.join(directory, "book"))))

    def test_a_locked_export_file(self):
        directory = self.folder()
        sample_exports(directory)
        with open(os.path.join(directory, "Compu-QB.exp"), "rb") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            status, stderr = support.cookbook(directory)
        self.assertEqual((1, "kavelor: Compu-QB.exp: Permission denied: a run writing Compu-QB.exp holds a lock "
                             "on it\n"), (status, stderr))
        self.assertFalse(os.path.exists(os.path.join(directory, "book")))

    def test_a_cookbook_being_written_into_the_same_folder(self):
        directory = self.folder()
        sample_exports(directory)
        self.assertEqual(0, support.cookbook(directory)[0])
        book = os.path.join(directory, "book")
        before = listing(book)
        held = os.open(book, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX)
            self.assertEqual((1, "kavelor: book: Permission denied: another cookbook is being written into book\n"),
                             support.cookbook(directory))
        finally:
            os.close(held)
        self.assertEqual(before, listing(book))

    def test_a_folder_that_cannot_be_made(self):
        directory = self.folder()
        sample_exports(directory)
        # A control byte of the name is shown escaped.
        for name, shown in [("missing/book", "missing/book"), ("missing\x1b[2J/book\n", "missing\\x1b[2J/book\\n")]:
            with self.subTest(name=name):
                self.assertEqual((1, "kavelor: %s: Path/File access error: cannot create %s "
                                     "(no such file or directory)\n" % (shown, shown)),
                                 support.cookbook(directory, name))


class Records(harness.Case):
    def test_a_record_without_its_closing_line_still_becomes_a_recipe(self):
        directory = self.folder()
        harness.write(os.path.join(directory, "log-mm.exp"),
                      crlf(HEADER, "     Title: One", CLOSING, HEADER, "     Title: Two", HEADER, "     Title: Three"))
        harness.write(os.path.join(directory, "free-log.exp"), crlf("-Begin Recipe Export-", "Title: Four"))
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertEqual(
            "kavelor: log-mm.exp: 3 records\nkavelor: free-log.exp: 1 record\n"
            "kavelor: cookbook: 0 records stood more than once (a log run twice)\n"
            "kavelor: warning: log-mm.exp: record 2 has no closing line and ends at the next header\n"
            "kavelor: warning: log-mm.exp: record 3 has no closing line at the end of the file; it still became a "
            "recipe\n"
            "kavelor: warning: free-log.exp: record 1 has no closing line at the end of the file; it still became a "
            "recipe\n"
            "kavelor: cookbook: 4 recipes written: %s/book/index.html\n" % os.path.realpath(directory), stderr)
        self.assertEqual(["0001-one", "0002-two", "0003-three", "0004-four"],
                         list(support.recipes_json(os.path.join(directory, "book"))))


    def test_the_first_ten_records_not_read_whole_of_each_file_have_a_line_and_the_rest_are_counted(self):
        directory = self.folder()
        unclosed = [(HEADER, "     Title: Open %d" % number) for number in range(1, 13)]
        records = unclosed[:5] + [(HEADER, "     Title: Shut", CLOSING)] + unclosed[5:]
        # The second record again (merged, not told twice), one longer than
        # 1 MiB, and the last one open at the end of the file.
        records += [unclosed[1], (HEADER, "     Title: Long", "", *["  " + "x" * 70] * 15000, CLOSING),
                    (HEADER, "     Title: Last")]
        harness.write(os.path.join(directory, "log-mm.exp"), crlf(*[line for record in records for line in record]))
        harness.write(os.path.join(directory, "free-log.exp"), crlf("-Begin Recipe Export-", "Title: Four"))
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        # Records 1 to 5 and 7 to 13 are open; the sixth is shut.
        told = [1, 2, 3, 4, 5, 7, 8, 9, 10, 11]
        self.assertEqual(
            ["kavelor: log-mm.exp: 16 records", "kavelor: free-log.exp: 1 record",
             "kavelor: cookbook: 1 record stood more than once (a log run twice) and was merged into one recipe"] +
            ["kavelor: warning: log-mm.exp: record %d has no closing line and ends at the next header" % number
             for number in told] +
            ["kavelor: warning: and 4 more records of log-mm.exp did not read whole: 2 have no closing line and end "
             "at the next header, 1 has no closing line at the end of the file, 1 is longer than 1 MiB; each still "
             "became a recipe",
             "kavelor: warning: free-log.exp: record 1 has no closing line at the end of the file; it still became a "
             "recipe",
             "kavelor: cookbook: 16 recipes written: %s/book/index.html" % os.path.realpath(directory)],
            stderr.splitlines())

    def test_an_export_file_whose_lines_end_in_lf_alone(self):
        directory = self.folder()
        harness.write(os.path.join(directory, "log-mm.exp"),
                      crlf(HEADER, "     Title: One", "", "  Boil.", CLOSING).replace(b"\r", b""))
        harness.write(os.path.join(directory, "free-log.exp"),
                      crlf("-Begin Recipe Export-", "Title: Two", "-End Recipe Export-").replace(b"\r", b""))
        harness.write(os.path.join(directory, "vit-log.exp"), b"")
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        cures = ["sed 's/\\r*$/\\r/' %s > %s.crlf && mv %s.crlf %s" % ((name,) * 4)
                 for name in ("log-mm.exp", "free-log.exp")]
        self.assertEqual(
            "kavelor: log-mm.exp: 1 record\nkavelor: free-log.exp: 0 records\nkavelor: vit-log.exp: 0 records\n"
            "kavelor: cookbook: 0 records stood more than once (a log run twice)\n"
            "kavelor: warning: log-mm.exp: record 1 has no closing line at the end of the file; it still became a "
            "recipe\n"
            "kavelor: warning: log-mm.exp holds no CR: its lines end in LF alone, and only a CR ends a line, so its "
            "records cannot be told apart; to give every line a CR LF end: %s\n"
            "kavelor: warning: free-log.exp holds no CR: its lines end in LF alone, and only a CR ends a line, so "
            "its records cannot be told apart; to give every line a CR LF end: %s\n"
            "kavelor: cookbook: 1 recipe written: %s/book/index.html\n" % (cures[0], cures[1],
                                                                          os.path.realpath(directory)), stderr)
        # The cures as printed give each file its records.
        for cure in cures:
            subprocess.run(["sh", "-c", cure], cwd=directory, check=True)
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertNotIn("warning", stderr)
        self.assertEqual(["0001-one", "0002-two"], list(support.recipes_json(os.path.join(directory, "book"))))


class Signals(harness.Case):
    def test_a_signal_ends_the_cookbook_and_the_next_run_takes_what_it_left(self):
        directory = self.folder()
        harness.write(os.path.join(directory, "log-mm.exp"), b"".join(
            crlf(HEADER, "     Title: Soup %d" % number, "", "      1 c  Water", "", "  Boil.", CLOSING)
            for number in range(40000)))
        process = self.start(["--cookbook", "book"], cwd=directory, stdout=subprocess.DEVNULL)
        recipes = os.path.join(directory, "book", "recipes")
        deadline = time.monotonic() + harness.PATIENCE
        while not (os.path.isdir(recipes) and os.listdir(recipes)) and process.poll() is None:
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.01)
        process.send_signal(signal.SIGTERM)
        status, stderr = self.finish(process)
        self.assertEqual((128 + signal.SIGTERM, b"kavelor: cookbook: stopped by signal 15; book holds part of the "
                                                b"cookbook\n"), (status, stderr))
        self.assertLess(len(os.listdir(recipes)), 40000)
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertEqual(40000, len(os.listdir(recipes)))


class CommandTail(harness.Case):
    def test_bare_option_and_a_file_of_that_name(self):
        bare = harness.run(None, args=["--cookbook"])
        self.assertEqual(1, bare.status)
        self.assertEqual(b"kavelor: --cookbook: File not found\nkavelor: Try 'kavelor --help'\n", bare.stderr)
        named = harness.run(crlf("chat"), log_name="--cookbook book", args=["--cookbook", "book"])
        self.assertEqual(0, named.status, named.stderr)
        self.assertFalse(os.path.exists(os.path.join(named.directory, "book")))


if __name__ == "__main__":
    unittest.main()
