"""Another format's recipe met while a Meal-Master record is open: the
record is cut short without its closing rule, the scan goes on outside any
recipe, and whichever comes first afterwards decides the rest: a closing
line appends the rule to log-mm.exp anyway, a header opens a new record."""
import os
import unittest

import harness

crlf = harness.crlf
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"

DB_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
V614_HEADER = "------------- Recipe Extracted from Meal-Master (tm) v6.14 ------------------"
RULE = "-" * 77

TRIGGER = "*" * 40
VIA = "    *** Recipe Via Compu-Chef (tm) ***"
COMPU_CHEF = [TRIGGER, "*****     Tomato Soup *****", TRIGGER, "", "  Category    : Soups, Quick", "",
              "  Serves      :   4 servings", "", "  Ingredients", "  2 cups tomatoes",
              "    *** Recipe Via Compu-Chef (tm). ***"]
COMPU_CHEF_NO_BOX = [TRIGGER, "          Tomato Soup", TRIGGER, "", "  Category    : Soups, Quick", "",
                     "  Serves      :   4 servings", "", "  Ingredients", "  2 cups tomatoes", VIA]
COMPU_CHEF_PIECES = ["Keywords:Soups, Quick", "   4 servings", "  2 cups tomatoes", VIA, END]

VITTLES = ["=====< RECIPE EXTRACTED FROM VITTLES", "", "", "", "Recipe title...: Barley soup",
           "Keywords.......: Soups, Grains", "Source.........: Family cards", "Serves 4", "--- "]
VITTLES_WRITTEN = ["Title: Barley soup", "Keywords: Soups, Grains", "Source: Family cards", "Serves 4", END]

OPENING = ["Anyone have a good soup recipe?"]
COPIED = ["", "     Title: Barley Soup", "  Category: Soups"]


outcome = harness.outcome


# (name, the cutting recipe's lines, what it adds to the cut record, its own
#  export file and lines, what the run echoes of it)
CUTTERS = [
    ("star marker",
     ["*-*", "dropped", "Line A", "*-*"], [],
     "free-log.exp", [BEGIN, "Line A", END], ["Line A", "*-*"]),
    ("begin marker",
     [BEGIN + " from Ann", "dropped", "Line A", END], [],
     "free-log.exp", [BEGIN, "Line A", END], ["Line A", END]),
    # The trigger line is copied into the record before the converter runs.
    ("Compu-Chef trigger, head closes the record",
     COMPU_CHEF, [TRIGGER],
     "Compu-QB.exp", [BEGIN, "Title: Tomato Soup ", *COMPU_CHEF_PIECES], COMPU_CHEF),
    ("Compu-Chef trigger, trailer closes the record",
     COMPU_CHEF_NO_BOX, [TRIGGER],
     "Compu-QB.exp", COMPU_CHEF_PIECES, COMPU_CHEF_NO_BOX),
    # The Vittles converter closes the open record instead of failing with
    # "File already open".
    ("Vittles header",
     VITTLES, [],
     "vit-log.exp", [BEGIN, *VITTLES_WRITTEN], [*VITTLES_WRITTEN, END]),
]

# (name, the lines after the cutting recipe, what they add to log-mm.exp)
FOLLOW_UPS = [
    # The rule is appended once: the second closing line finds the stage at 0.
    ("closing line appends the rule",
     ["  Simmer the barley.", RULE, "Enjoy!", RULE], [RULE]),
    ("header opens a new record",
     ["  Simmer the barley.", V614_HEADER, "     Title: Toast", RULE, "Enjoy!"],
     [DB_HEADER, "     Title: Toast", RULE]),
    ("nothing follows: the record stays cut",
     ["  Simmer the barley.", "Enjoy!"], []),
]


class CutRecords(harness.Case):
    def test_cut_then_follow_up(self):
        for header in (DB_HEADER, V614_HEADER):
            for cutter, lines, added, other, record, cutter_echo in CUTTERS:
                for follow_up, after, appended in FOLLOW_UPS:
                    with self.subTest(header=header[28:], cutter=cutter, follow_up=follow_up):
                        log = [*OPENING, header, *COPIED, *lines, *after]
                        result = harness.run(crlf(*log))
                        self.assertEqual(result.files, {
                            "log-mm.exp": crlf(DB_HEADER, *COPIED, *added, *appended),
                            other: crlf(*record),
                        })
                        self.assertEqual(outcome(result), (
                            0, [*OPENING, header, *COPIED, *cutter_echo, *after], None))

    def test_cut_record_then_a_complete_one(self):
        # Without a header or a closing line in between, the next record
        # follows the cut one directly, and closes normally.
        log = [*OPENING, DB_HEADER, *COPIED, *VITTLES, "", DB_HEADER, "  1 c  Water", RULE, "Bye."]
        result = harness.run(crlf(*log))
        self.assertEqual(result.files, {
            "log-mm.exp": crlf(DB_HEADER, *COPIED, DB_HEADER, "  1 c  Water", RULE),
            "vit-log.exp": crlf(BEGIN, *VITTLES_WRITTEN),
        })
        self.assertEqual(result.status, 0)


class MixedLog(harness.Case):
    """FidoNet messages with recipes of all four formats among the chat.

    The chat is a 1992 echomail capture (a modem maker's press release in two
    messages, with tear, origin and SEEN-BY lines); the recipe messages stand
    between its parts. The Vittles recipe is closed by its message's tear line.
    """

    EXPORTS = ["log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"]

    def expected_echo(self):
        return harness.fixture("mix-echo.txt").decode("ascii").split("\n")[:-1]

    def test_all_four_files_then_a_second_run_appends_again(self):
        first = harness.run(harness.fixture("mix-log.txt"), log_name="mix-log.txt")
        self.assertEqual(first.files, {name: harness.fixture("mix-" + name) for name in self.EXPORTS})
        self.assertEqual(outcome(first), (0, self.expected_echo(), None))

        second = harness.run_in(first.directory, ["mix-log.txt"])
        self.assertEqual(second.status, 0)
        self.assertEqual(second.transcript, first.transcript)
        self.assertEqual(sorted(os.listdir(first.directory)), sorted(self.EXPORTS + ["mix-log.txt"]))
        for name in self.EXPORTS:
            with self.subTest(name):
                self.assertEqual(second.files[name], harness.fixture("mix-" + name) * 2)


if __name__ == "__main__":
    unittest.main()
