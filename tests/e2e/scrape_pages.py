"""Reads every page of a cookbook's recipes/ folder with recipe-scrapers, as
the recipe managers that import from an address do, and prints what it
found as one JSON list: python3 scrape_pages.py BOOK."""
import glob
import json
import os
import sys

from recipe_scrapers import scrape_html


def main():
    found = []
    for path in sorted(glob.glob(os.path.join(sys.argv[1], "recipes", "*.html"))):
        with open(path, encoding="utf-8") as page:
            scraper = scrape_html(page.read(), org_url="http://localhost/" + os.path.basename(path), wild_mode=True)
        found.append({"page": os.path.basename(path), "title": scraper.title(), "ingredients": scraper.ingredients(),
                      "instructions": scraper.instructions(), "yields": scraper.yields()})
    json.dump(found, sys.stdout)


if __name__ == "__main__":
    main()
