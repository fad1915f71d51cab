"""The cookbook's pages as recipe managers read them: python3-recipe-scrapers
reads every page and finds the recipe's title, ingredients, instructions and
yield. Skipped where no Python has recipe_scrapers (Debian's
python3-recipe-scrapers is for the system's python3)."""
import html
import json
import os
import re
import subprocess
import sys
import unittest

import harness
from e2e import cookbook_support as support

SCRAPE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "scrape_pages.py")


def scraping_python():
    for python in (sys.executable, "/usr/bin/python3"):
        if os.path.exists(python) and subprocess.run([python, "-c", "import recipe_scrapers"],
                                                     stdout=subprocess.DEVNULL,
                                                     stderr=subprocess.DEVNULL).returncode == 0:
            return python
    return None


PYTHON = scraping_python()


def read_as_scrapers_do(text):
    """What recipe-scrapers makes of a text: entities unescaped, blanks made
    one, and then anything in angle brackets taken for a tag and dropped
    (an e-mail address "<a@b.c>" is lost to it; recipe.json and
    recipes.mmf keep it)."""
    text = re.sub(r"\s+", " ", html.unescape(text).replace("\xa0", " ")).strip()
    return re.sub(r"<[^>]*>", "", text)


@unittest.skipIf(PYTHON is None, "recipe_scrapers is not installed (python3-recipe-scrapers)")
class Scrapers(harness.Case):
    def scraped(self, log, recipes_expected, directory=None):
        if directory is None:
            directory = self.folder()
            support.scan(directory, log)
        status, stderr = support.cookbook(directory)
        self.assertEqual(0, status, stderr)
        self.assertIn("kavelor: cookbook: %d recipes written: " % recipes_expected, stderr)
        book = os.path.join(directory, "book")
        found = json.loads(subprocess.run([PYTHON, SCRAPE, book], stdout=subprocess.PIPE, check=True,
                                          timeout=harness.PATIENCE * 5).stdout)
        recipes = support.recipes_json(book)
        self.assertEqual(recipes_expected, len(found))
        self.assertEqual([name + ".html" for name in recipes], [page["page"] for page in found])
        for page, recipe in zip(found, recipes.values()):
            with self.subTest(page=page["page"]):
                self.assertEqual(read_as_scrapers_do(recipe["name"]).casefold(), page["title"].casefold())
                self.assertEqual([read_as_scrapers_do(item) for item in recipe["recipeIngredient"]],
                                 page["ingredients"])
                self.assertEqual("\n".join(read_as_scrapers_do(step["text"]) for step in recipe["recipeInstructions"]),
                                 page["instructions"])
                number = re.search(r"\d+", recipe["recipeYield"])
                if number is not None:
                    self.assertIn(number.group(0), page["yields"])
        return recipes

    def test_the_archive(self):
        self.scraped(support.cured_archive(), 1024)

    def test_the_sample_log(self):
        recipes = self.scraped(support.sample_log(), 4)
        self.assertEqual(["log-mm.exp, record 1", "free-log.exp, record 1", "Compu-QB.exp, record 1",
                          "vit-log.exp, record 1"], [recipe["isBasedOn"] for recipe in recipes.values()])

    def test_a_generated_mixed_log(self):
        log = subprocess.run([sys.executable, os.path.join(harness.SOURCE_DIR, "bench", "mklog"), "--kind", "mixed",
                              "--size", "256K", "--seed", "3", "/dev/stdout"], stdout=subprocess.PIPE,
                             check=True).stdout
        directory = self.folder()
        support.scan(directory, log)
        exports = sorted(name for name in os.listdir(directory) if name.endswith(".exp"))
        self.assertEqual(["Compu-QB.exp", "free-log.exp", "log-mm.exp", "vit-log.exp"], exports)
        records = [line for name in exports for line in harness.read(os.path.join(directory, name)).split(b"\r\n")
                   if line.startswith(b"-Begin Recipe Export-") or line.startswith(b"------------- Recipe Extracted")]
        # The generator draws its recipes from a pool: most stand more than
        # once in their export file and are merged.
        status, stderr = support.cookbook(directory, "count")
        merged = int(re.search(r"cookbook: (\d+) records? stood", stderr).group(1))
        self.assertGreater(merged, 0)
        self.scraped(log, len(records) - merged, directory)


if __name__ == "__main__":
    unittest.main()
