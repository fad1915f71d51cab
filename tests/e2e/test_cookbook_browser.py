"""index.html in a real browser: headless Chromium loads index.html?q=WORDS
from the disk and the filter leaves the rows that match every word, and
shows a title that looks like markup as text. Skipped where Chromium is
not installed (Debian's chromium)."""
import html.parser
import os
import shutil
import subprocess
import unittest
import urllib.parse

import harness
from e2e import cookbook_support as support

CHROMIUM = shutil.which("chromium") or shutil.which("chromium-browser")


class Rows(html.parser.HTMLParser):
    """The recipe rows of a dumped index.html: (title, hidden)."""

    def __init__(self):
        super().__init__()
        self.rows = []
        self.images = 0
        self.shown = ""
        self._in = None

    def handle_starttag(self, tag, attrs):
        attributes = dict(attrs)
        if tag == "tr" and "data-search" in attributes:
            self.rows.append(["", "hidden" in attributes])
        elif tag == "a" and self.rows and self.rows[-1][0] == "":
            self._in = "title"
        elif tag == "span" and attributes.get("id") == "shown":
            self._in = "shown"
        elif tag == "img":
            self.images += 1

    def handle_endtag(self, tag):
        if tag in ("a", "span"):
            self._in = None

    def handle_data(self, data):
        if self._in == "title":
            self.rows[-1][0] += data
        elif self._in == "shown":
            self.shown += data


@unittest.skipIf(CHROMIUM is None, "chromium is not installed")
class Browser(harness.Case):
    @classmethod
    def setUpClass(cls):
        cls.directory = harness.folder()
        support.scan(cls.directory, support.sample_log())
        with open(os.path.join(cls.directory, "free-log.exp"), "ab") as exports:
            exports.write(harness.crlf("-Begin Recipe Export-", "Title: <img src=x onerror=alert(1)> Pie",
                                       "1 cup flour", "-End Recipe Export-"))
        status, stderr = support.cookbook(cls.directory)
        assert status == 0, stderr

    def dumped(self, query):
        url = "file://" + urllib.parse.quote(os.path.join(self.directory, "book", "index.html"))
        if query is not None:
            url += "?q=" + urllib.parse.quote(query)
        command = [CHROMIUM, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--user-data-dir=" + self.folder(), "--dump-dom", url]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        completed = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=harness.PATIENCE)
        self.assertEqual(0, completed.returncode, completed.stderr.decode(errors="replace")[-2000:])
        rows = Rows()
        rows.feed(completed.stdout.decode("utf-8"))
        return rows

    def test_filter_from_the_address(self):
        everything = ["Barley Soup", "Quick Toast", "<img src=x onerror=alert(1)> Pie", "Tomato Soup", "Barley soup"]
        cases = [
            (None, everything),
            ("soup", ["Barley Soup", "Tomato Soup", "Barley soup"]),
            ("BARLEY grains", ["Barley soup"]),  # a title's word and a category's
            ("pearl", ["Barley Soup", "Barley soup"]),  # an ingredient's
            ("<img", ["<img src=x onerror=alert(1)> Pie"]),
            ("nothing-like-it", []),
        ]
        for query, titles in cases:
            with self.subTest(query=query):
                rows = self.dumped(query)
                self.assertEqual(everything, [title for title, _ in rows.rows])
                self.assertEqual(titles, [title for title, hidden in rows.rows if not hidden])
                self.assertEqual("%d of %d shown" % (len(titles), len(everything)), rows.shown)
                self.assertEqual(0, rows.images)


if __name__ == "__main__":
    unittest.main()
