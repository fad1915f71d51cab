"""What the cookbook's suites share: a run of `kavelor --cookbook DIR`, the
archive cured into log-mm.exp, the pages' JSON-LD, and a reading of a page's
card."""
import glob
import gzip
import html.parser
import json
import os
import re
import subprocess

import harness

CURE = [
    # The report's cure: the rules of 5 and of 45 hyphens become closing lines.
    (re.compile(rb"^(-{5}|-{45}) *(\r*)$", re.M), b"-" * 77 + rb"\2"),
    # Two headers stand one blank to the right.
    (re.compile(rb"^ (-{13} Recipe Extracted from Meal-Master)", re.M), rb"\1"),
]


def cookbook(directory, name="book", timeout=harness.PATIENCE):
    """Runs `kavelor --cookbook NAME` in `directory`: (status, stderr text)."""
    completed = subprocess.run([harness.BINARY, "--cookbook", name], cwd=directory, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    assert completed.stdout == b"", completed.stdout
    return completed.returncode, completed.stderr.decode("utf-8")


def scan(directory, log_bytes, name="log.txt"):
    """Runs the scan over `log_bytes` in `directory`, leaving its export files."""
    harness.write(os.path.join(directory, name), log_bytes)
    result = harness.run_in(directory, [name], transcript=False)
    assert result.status == 0, result.stderr
    os.remove(os.path.join(directory, name))


def sample_log():
    """A log with one recipe of each of the four formats, a copy of the
    sample log of the source tree: the cookbook's tests pin its recipes,
    so the sample itself can gain recipes without changing them."""
    return harness.fixture("cookbook-sample.log")


def cured_archive():
    """The archive, as CR LF lines, with the report's cures applied."""
    log = gzip.decompress(harness.fixture("mm-ffts-1k-crlf.txt.gz"))
    for pattern, replacement in CURE:
        log = pattern.sub(replacement, log)
    return log


def recipes_json(book):
    """name of the recipe's folder -> its recipe.json, in their order."""
    return {os.path.basename(os.path.dirname(path)): json.loads(harness.read(path))
            for path in sorted(glob.glob(os.path.join(book, "nextcloud", "*", "recipe.json")))}


def page_json(path):
    """The JSON-LD of a recipe page."""
    text = harness.read(path).decode("utf-8")
    found = re.search(r'<script type="application/ld\+json">(.*?)</script>', text, re.S)
    return json.loads(found.group(1))


class Card(html.parser.HTMLParser):
    """The text of a page's card: its heading, facts, groups, ingredients
    and paragraphs, each with the tag it stood in."""

    def __init__(self):
        super().__init__()
        self.parts = []
        self._tag = None
        self._text = ""

    def handle_starttag(self, tag, attrs):
        if tag in ("h1", "h2", "h3", "li", "p"):
            self._tag, self._text = tag, ""

    def handle_endtag(self, tag):
        if tag == self._tag:
            self.parts.append((tag, self._text))
            self._tag = None

    def handle_data(self, data):
        if self._tag is not None:
            self._text += data


def card(path):
    parser = Card()
    parser.feed(harness.read(path).decode("utf-8"))
    return parser.parts
