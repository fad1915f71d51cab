"""Vittles recipes: the header line starts the record, lines 2 to 4 are
dropped unseen, lines 5 to 7 lose their 15-character lead to a label, the
body is copied from line 8 to the first closing line ("--- ...", "&&&" or
"-End Recipe Export-"), and the record goes to vit-log.exp."""
import unittest

import harness
import samples

crlf = harness.crlf
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"
HEADER = "=====< RECIPE EXTRACTED FROM VITTLES"
MM_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"

TITLE = "Recipe title...: Barley soup"
KEYWORDS = "Keywords.......: Soups, Grains"
SOURCE = "Source.........: Family cards"
LABELLED = ["Title: Barley soup", "Keywords: Soups, Grains", "Source: Family cards"]
BEFORE = "Here is one from Vittles."
AFTER = "Hope you like it."


outcome = harness.outcome


def recipe(l2="", l3="Any text at all", l4="", l5=TITLE, l6=KEYWORDS, l7=SOURCE,
           body=("Serves 4",), closing="--- end"):
    return [HEADER + " 2.1", l2, l3, l4, l5, l6, l7, *body, closing]


class WorkedExample(harness.Case):
    def test_record_and_echo(self):
        log = [*samples.VITTLES_RECIPE, "The twelfth line"]
        result = harness.run(crlf(*log))
        written = [
            "-Begin Recipe Export-",
            "Title: Barley soup",
            "Keywords: Soups, Grains",
            "Source: Family cards",
            "Serves 4",
            "1 cup pearl barley",
            "Simmer one hour.",
            "-End Recipe Export-",
        ]
        self.assertEqual(result.files, {"vit-log.exp": crlf(*written)})
        # The closing marker is echoed by the converter and again by the scan.
        self.assertEqual(outcome(result),
                         (0, written[1:] + ["-End Recipe Export-", "The twelfth line"], None))


# (name, recipe lines, vit-log.exp lines, lines the converter echoes, failure
#  message or None). The log is BEFORE, the recipe and, after a normal end,
#  AFTER; the scan echoes BEFORE, the closing marker once more and AFTER.
CASES = [
    ("line 5 of exactly 15 characters gives the label alone",
     recipe(l5="Recipe title..."),
     [BEGIN, "Title", *LABELLED[1:], "Serves 4", END], ["Title", *LABELLED[1:], "Serves 4", END], None),
    ("line 5 shorter than 15 characters",
     recipe(l5="Recipe title.."), [BEGIN], [], "Illegal function call"),
    ("line 6 empty",
     recipe(l6=""), [BEGIN, LABELLED[0]], [LABELLED[0]], "Illegal function call"),
    ("line 7 shorter than 15 characters",
     recipe(l7="Source"), [BEGIN, *LABELLED[:2]], LABELLED[:2], "Illegal function call"),
    ("closing lines at lines 2 to 4 are dropped",
     recipe(l2="--- ", l3="&&&", l4=END),
     [BEGIN, *LABELLED, "Serves 4", END], [*LABELLED, "Serves 4", END], None),
    ("closing lines at lines 5 to 7 become labels with the end of the closing marker",
     recipe(l5="--- ", l6="&&&", l7=END),
     [BEGIN, "Titleort-", "Keywordsort-", "Sourceort-", "Serves 4", END],
     ["Titleort-", "Keywordsort-", "Sourceort-", "Serves 4", END], None),
    ("a longer --- line at line 5 is turned into the closing marker first",
     recipe(l5="--- Recipe title: Barley soup"),
     [BEGIN, "Titleort-", *LABELLED[1:], "Serves 4", END], ["Titleort-", *LABELLED[1:], "Serves 4", END],
     None),
    ("near closing lines are body lines",
     recipe(body=("---", "&&& ", "---x", " --- ", "--", "&&&&", END + " ", "-end recipe export-")),
     [BEGIN, *LABELLED, "---", "&&& ", "---x", " --- ", "--", "&&&&", END + " ", "-end recipe export-", END],
     [*LABELLED, "---", "&&& ", "---x", " --- ", "--", "&&&&", END + " ", "-end recipe export-", END], None),
    ("other formats' markers in the body are just lines",
     recipe(body=("*-*", BEGIN, HEADER, MM_HEADER, "*" * 40, "    *** Recipe Via Compu-Chef (tm) ***")),
     [BEGIN, *LABELLED, "*-*", BEGIN, HEADER, MM_HEADER, "*" * 40, "    *** Recipe Via Compu-Chef (tm) ***", END],
     [*LABELLED, "*-*", BEGIN, HEADER, MM_HEADER, "*" * 40, "    *** Recipe Via Compu-Chef (tm) ***", END],
     None),
    ("the closing marker itself closes",
     recipe(closing=END), [BEGIN, *LABELLED, "Serves 4", END], [*LABELLED, "Serves 4", END], None),
    ("&&& closes",
     recipe(closing="&&&"), [BEGIN, *LABELLED, "Serves 4", END], [*LABELLED, "Serves 4", END], None),
    ("a bare --- and blank closes",
     recipe(closing="--- "), [BEGIN, *LABELLED, "Serves 4", END], [*LABELLED, "Serves 4", END], None),
    ("closing at line 8 gives a record of five lines",
     recipe(body=()), [BEGIN, *LABELLED, END], [*LABELLED, END], None),
    ("empty body lines",
     recipe(body=("", "Serves 4", "", "")),
     [BEGIN, *LABELLED, "", "Serves 4", "", "", END], [*LABELLED, "", "Serves 4", "", "", END], None),
    ("log ends in the body",
     recipe(closing="Simmer one hour."),
     [BEGIN, *LABELLED, "Serves 4", "Simmer one hour."], [*LABELLED, "Serves 4", "Simmer one hour."],
     "Input past end of file"),
    ("log ends among lines 2 to 4",
     [HEADER, "", "Any text at all"], [BEGIN], [], "Input past end of file"),
    ("log ends at the header",
     [HEADER], [BEGIN], [], "Input past end of file"),
]


class EdgeCases(harness.Case):
    def test_cases(self):
        for name, lines, record, converter_echo, message in CASES:
            with self.subTest(name):
                if message is None:
                    log = [BEFORE, *lines, AFTER]
                    echoed = [BEFORE, *converter_echo, END, AFTER]
                else:
                    log = [BEFORE, *lines] if message == "Input past end of file" \
                        else [BEFORE, *lines, AFTER]
                    echoed = [BEFORE, *converter_echo]
                result = harness.run(crlf(*log))
                self.assertEqual(result.files, {"vit-log.exp": crlf(*record)})
                self.assertEqual(outcome(result), (0 if message is None else 1, echoed, message))

    def test_two_recipes_in_input_order(self):
        second = recipe(l5="Recipe title...: Pea soup", body=("Serves 2", ""), closing="&&&")
        log = [BEFORE, *recipe(), "", "And another:", *second, AFTER]
        result = harness.run(crlf(*log))
        self.assertEqual(result.files, {"vit-log.exp": crlf(
            BEGIN, *LABELLED, "Serves 4", END,
            BEGIN, "Title: Pea soup", *LABELLED[1:], "Serves 2", "", END)})
        self.assertEqual(outcome(result), (0, [
            BEFORE, *LABELLED, "Serves 4", END, END, "", "And another:",
            "Title: Pea soup", *LABELLED[1:], "Serves 2", "", END, END, AFTER], None))

    def test_recipe_longer_than_the_line_table(self):
        body = ["line %d" % number for number in range(1, 5001)]
        result = harness.run(crlf(*recipe(body=body), AFTER))
        self.assertEqual(result.files, {"vit-log.exp": crlf(BEGIN, *LABELLED, *body, END)})
        self.assertEqual(outcome(result), (0, [*LABELLED, *body, END, END, AFTER], None))

    def test_recipe_closing_on_the_last_line(self):
        result = harness.run(crlf(*recipe()))
        self.assertEqual(result.files, {"vit-log.exp": crlf(BEGIN, *LABELLED, "Serves 4", END)})
        self.assertEqual(outcome(result), (0, [*LABELLED, "Serves 4", END, END], None))

    def test_near_headers_are_chat(self):
        log = [" " + HEADER, HEADER[:-1], "=====< RECIPE EXTRACTED FROM VITTLEZ", "=====< recipe extracted from vittles",
               "", "Recipe title...: Barley soup", "--- end"]
        result = harness.run(crlf(*log))
        self.assertEqual(result.files, {})
        self.assertEqual(outcome(result), (0, log, None))


if __name__ == "__main__":
    unittest.main()
