"""Recipes already in the export form: "*-*" or "-Begin Recipe Export-" opens,
the next line is dropped, "*-*" or "-End Recipe Export-" closes (never the
first copied line), and the record lands in free-log.exp."""
import unittest

import harness

crlf = harness.crlf
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"
STAR = "*-*"


outcome = harness.outcome


class WorkedExample(harness.Case):
    def test_record_and_echo(self):
        result = harness.run(crlf(STAR, "(any line: discarded)", "Line A", "Line B", STAR,
                                  "The sixth line"))
        self.assertEqual(result.files, {"free-log.exp": crlf(BEGIN, "Line A", "Line B", END)})
        self.assertEqual(outcome(result), (0, ["Line A", "Line B", STAR, "The sixth line"], None))


# (name, log lines, free-log.exp lines or None for no file, echoed lines,
#  failure message or None)
CASES = [
    ("star opened, end marker closes",
     [STAR, "dropped", "A", END, "after"],
     [BEGIN, "A", END], ["A", END, "after"], None),
    ("begin marker opened, star closes",
     [BEGIN, "dropped", "A", STAR, "after"],
     [BEGIN, "A", END], ["A", STAR, "after"], None),
    ("begin marker opened, end marker closes, empty line copied",
     ["chat", BEGIN, "dropped", "A", "", "B", END],
     [BEGIN, "A", "", "B", END], ["chat", "A", "", "B", END], None),
    ("begin marker with more text opens; the record has the bare marker",
     [BEGIN + " (from Mary's file)", "dropped", "A", STAR],
     [BEGIN, "A", END], ["A", STAR], None),
    ("begin marker with a trailing blank opens",
     [BEGIN + " ", "dropped", "A", END],
     [BEGIN, "A", END], ["A", END], None),
    ("first copied line is a star: copied, the record runs on",
     [STAR, "dropped", STAR, "A", STAR, "after"],
     [BEGIN, STAR, "A", END], [STAR, "A", STAR, "after"], None),
    ("first copied line is the end marker: copied, the record runs on",
     [BEGIN, "dropped", END, "A", END],
     [BEGIN, END, "A", END], [END, "A", END], None),
    ("discarded line is a closing line",
     [STAR, STAR, "A", STAR],
     [BEGIN, "A", END], ["A", STAR], None),
    ("star with a blank before or after neither closes",
     [STAR, "dropped", "A", " *-*", "*-* ", "B", STAR],
     [BEGIN, "A", " *-*", "*-* ", "B", END], ["A", " *-*", "*-* ", "B", STAR], None),
    ("near end markers do not close",
     [BEGIN, "dropped", "A", END + " ", " " + END, "-End Recipe Export", "-end recipe export-", "B", END],
     [BEGIN, "A", END + " ", " " + END, "-End Recipe Export", "-end recipe export-", "B", END],
     ["A", END + " ", " " + END, "-End Recipe Export", "-end recipe export-", "B", END], None),
    ("nested opener copied unchanged; the first closing line ends the record",
     [BEGIN, "dropped", "A", BEGIN + " again", "B", STAR, "C", END],
     [BEGIN, "A", BEGIN + " again", "B", END], ["A", BEGIN + " again", "B", STAR, "C", END], None),
    ("other formats' markers in a record are just lines",
     [STAR, "dropped", "=====< RECIPE EXTRACTED FROM VITTLES", "Recipe title...: X",
      "------------- Recipe Extracted from Meal-Master (tm) Database --------------", "*" * 40,
      "    *** Recipe Via Compu-Chef (tm) ***", "&&&", "--- ", "-" * 77, STAR],
     [BEGIN, "=====< RECIPE EXTRACTED FROM VITTLES", "Recipe title...: X",
      "------------- Recipe Extracted from Meal-Master (tm) Database --------------", "*" * 40,
      "    *** Recipe Via Compu-Chef (tm) ***", "&&&", "--- ", "-" * 77, END],
     ["=====< RECIPE EXTRACTED FROM VITTLES", "Recipe title...: X",
      "------------- Recipe Extracted from Meal-Master (tm) Database --------------", "*" * 40,
      "    *** Recipe Via Compu-Chef (tm) ***", "&&&", "--- ", "-" * 77, STAR], None),
    ("near openers in chat open nothing",
     ["chat", " *-*", "*-* ", "-Begin Recipe Export", " " + BEGIN, "-begin recipe export-", END, "done"],
     None,
     ["chat", " *-*", "*-* ", "-Begin Recipe Export", " " + BEGIN, "-begin recipe export-", END, "done"],
     None),
    ("two records back to back: the scan restarts after the closing line",
     [STAR, "x", "A", STAR, STAR, "y", "B", END, BEGIN, "z", "C", STAR],
     [BEGIN, "A", END, BEGIN, "B", END, BEGIN, "C", END], ["A", STAR, "B", END, "C", STAR], None),
    ("log ends inside a record",
     ["chat", STAR, "dropped", "A", "B"],
     [BEGIN, "A", "B"], ["chat", "A", "B"], "Input past end of file"),
    ("log ends after a first copied line that looks like a closing line",
     [STAR, "dropped", STAR],
     [BEGIN, STAR], [STAR], "Input past end of file"),
    ("log ends after the discarded line",
     ["chat", STAR, "dropped"],
     [BEGIN], ["chat"], "Input past end of file"),
    ("opening line is the last line: nothing written",
     ["chat", BEGIN],
     None, ["chat"], "Input past end of file"),
]


class EdgeCases(harness.Case):
    def test_cases(self):
        for name, log, record, echoed, message in CASES:
            with self.subTest(name):
                result = harness.run(crlf(*log))
                expected_files = {} if record is None else {"free-log.exp": crlf(*record)}
                self.assertEqual(result.files, expected_files)
                self.assertEqual(outcome(result), (0 if message is None else 1, echoed, message))

    def test_opening_line_without_line_end_at_the_end(self):
        # The last line needs no line end; the extractor's read still fails.
        result = harness.run(b"chat\r\n*-*")
        self.assertEqual(result.files, {})
        self.assertEqual(outcome(result), (1, ["chat"], "Input past end of file"))

    def test_record_longer_than_the_line_table(self):
        body = ["line %d" % number for number in range(1, 5001)]
        result = harness.run(crlf(BEGIN, "dropped", *body, END, "after"))
        self.assertEqual(result.files, {"free-log.exp": crlf(BEGIN, *body, END)})
        self.assertEqual(outcome(result), (0, [*body, END, "after"], None))

    def test_record_appended_after_earlier_records(self):
        earlier = crlf(BEGIN, "Old", END)
        result = harness.run(crlf(STAR, "dropped", "New", STAR),
                             files={"free-log.exp": earlier})
        self.assertEqual(result.files, {"free-log.exp": earlier + crlf(BEGIN, "New", END)})
        self.assertEqual(result.status, 0)


if __name__ == "__main__":
    unittest.main()
