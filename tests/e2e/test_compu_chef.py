"""Compu-Chef recipes: a line ending in "*****" triggers; the title, keywords
and a 13-character field stand at fixed distances below it (T+1, T+4, T+6),
the body runs from T+9 to the first trailer line, and the record goes to
Compu-QB.exp. Every line the converter reads is echoed as read."""
import unittest

import harness

crlf = harness.crlf
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"

TRIGGER = "*" * 40
BOX_TITLE = "*****     Tomato Soup *****"
PLAIN_TITLE = "          Tomato Soup     "
KEYWORDS = "  Category    : Soups, Quick"
SERVES = "  Serves      :   4 servings"
VIA = "    *** Recipe Via Compu-Chef (tm) ***"
VIA_DOT = "    *** Recipe Via Compu-Chef (tm). ***"
COURTESY = "    *** Recipe courtesy of Compu-Chef (tm). ***"
MM_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
VITTLES_HEADER = "=====< RECIPE EXTRACTED FROM VITTLES"

BEFORE = "Here is the soup I promised."
AFTER = "Enjoy it."


outcome = harness.outcome


def recipe(t1=BOX_TITLE, t2=TRIGGER, t3="", t4=KEYWORDS, t5="", t6=SERVES, t7="",
           t8="  Ingredients", body=("  2 cups tomatoes", "  1 small onion"), trailer=VIA):
    """The trigger line T, T+1 to T+8, the body and the trailer."""
    return [TRIGGER, t1, t2, t3, t4, t5, t6, t7, t8, *body, trailer]


HEAD = [BEGIN, "Title: Tomato Soup "]
PIECES = ["Keywords:Soups, Quick", "   4 servings"]
BODY = ["  2 cups tomatoes", "  1 small onion"]
STANDARD = HEAD + PIECES + BODY + [VIA, END]


class WorkedExample(harness.Case):
    def test_record_and_echo(self):
        log = [
            "Anyone want my tomato soup?",
            "****************************************",
            "*****     Tomato Soup *****",
            "****************************************",
            "",
            "  Category    : Soups, Quick",
            "",
            "  Serves      :   4 servings",
            "",
            "  Ingredients",
            "  2 cups tomatoes",
            "  1 small onion",
            "",
            "  Simmer for 20 minutes.",
            "    *** Recipe Via Compu-Chef (tm). ***",
            "Let me know how it goes.",
        ]
        result = harness.run(crlf(*log))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(
            "-Begin Recipe Export-",
            "Title: Tomato Soup ",
            "Keywords:Soups, Quick",
            "   4 servings",
            "  2 cups tomatoes",
            "  1 small onion",
            "",
            "  Simmer for 20 minutes.",
            "    *** Recipe Via Compu-Chef (tm) ***",
            "-End Recipe Export-")})
        # The trailer is echoed as read, with its period.
        self.assertEqual(outcome(result), (0, log, None))


# (name, recipe lines between BEFORE and AFTER, Compu-QB.exp lines or None for
#  no file, failure message or None, how many log lines are echoed when the run
#  fails). Every line up to the failure is echoed, and AFTER too after a
#  normal end.
CASES = [
    ("title box at T+1", recipe(), STANDARD, None, None),
    ("title box only at T+4: the keywords keep the asterisks",
     recipe(t1=PLAIN_TITLE, t4="  Category    : Soups *****"),
     [BEGIN, "Title: Tomato Soup", "Keywords:Soups *****", "   4 servings"] + BODY + [VIA, END], None, None),
    ("title box only at T+2",
     recipe(t1=PLAIN_TITLE, t2="***** Tomato Soup *****"),
     [BEGIN, "Title: Tomato Soup"] + PIECES + BODY + [VIA, END], None, None),
    ("no title box: no head",
     recipe(t1=PLAIN_TITLE), PIECES + BODY + [VIA, END], None, None),
    ("no title box: a short title line is never cut",
     recipe(t1="Soup"), PIECES + BODY + [VIA, END], None, None),
    ("title line of 15 characters gives the title label alone",
     recipe(t1="Tomato So *****"), [BEGIN, "Title: "] + PIECES + BODY + [VIA, END], None, None),
    ("title line of 14 characters with a title box",
     recipe(t1="Tomato S *****"), None, "Illegal function call", 6),
    ("title-box lines below T+4 add no head",
     recipe(t1=PLAIN_TITLE, t5="Notes *****", t7="More *****", body=("  Stir *****",)),
     PIECES + ["  Stir *****", VIA, END], None, None),
    ("title-box lines below T+4 add no second head",
     recipe(t5="Notes *****", t8="More *****"), STANDARD, None, None),
    ("keywords line of 16 characters gives the keywords label alone",
     recipe(t4="  Category    : "), HEAD + ["Keywords:", "   4 servings"] + BODY + [VIA, END], None, None),
    ("keywords line of 15 characters: the file keeps the head",
     recipe(t4="  Category    :"), HEAD, "Illegal function call", 13),
    ("keywords line of 15 characters without a head: the file is opened, empty",
     recipe(t1=PLAIN_TITLE, t4="  Category    :"), [], "Illegal function call", 13),
    ("field line shorter than 13 characters is written whole",
     recipe(t6="4 servings"), HEAD + ["Keywords:Soups, Quick", "4 servings"] + BODY + [VIA, END], None, None),
    ("empty field line gives an empty line",
     recipe(t6=""), HEAD + ["Keywords:Soups, Quick", ""] + BODY + [VIA, END], None, None),
    ("courtesy trailer written as itself",
     recipe(trailer=COURTESY), HEAD + PIECES + BODY + [COURTESY, END], None, None),
    ("trailer with a period after (tm) written without it",
     recipe(trailer=VIA_DOT), STANDARD, None, None),
    ("near trailers are body lines",
     recipe(body=("    *** Recipe courtesy of Compu-Chef (tm) ***",
                  "   *** Recipe Via Compu-Chef (tm) ***",
                  "     *** Recipe Via Compu-Chef (tm). ***",
                  "    *** Recipe Via Compu-Chef (tm) *** ",
                  "    *** recipe via compu-chef (tm) ***",
                  "\t*** Recipe courtesy of Compu-Chef (tm). ***"),
            trailer=VIA_DOT),
     HEAD + PIECES + ["    *** Recipe courtesy of Compu-Chef (tm) ***",
                      "   *** Recipe Via Compu-Chef (tm) ***",
                      "     *** Recipe Via Compu-Chef (tm). ***",
                      "    *** Recipe Via Compu-Chef (tm) *** ",
                      "    *** recipe via compu-chef (tm) ***",
                      "\t*** Recipe courtesy of Compu-Chef (tm). ***", VIA, END], None, None),
    ("trailer at T+9: the body is the trailer alone",
     recipe(body=()), HEAD + PIECES + [VIA, END], None, None),
    # A trailer above T+9: each piece is written only when its line was read,
    # then the trailer alone as the body.
    ("trailer at T+1",
     [TRIGGER, VIA_DOT], [VIA, END], None, None),
    ("trailer at T+3 after a title box: the head was never due",
     [TRIGGER, BOX_TITLE, TRIGGER, COURTESY], [COURTESY, END], None, None),
    ("trailer at T+4 is also the keywords line",
     [TRIGGER, BOX_TITLE, TRIGGER, "", VIA],
     HEAD + ["Keywords:ia Compu-Chef (tm) ***", VIA, END], None, None),
    ("trailer at T+4 without a title box",
     [TRIGGER, PLAIN_TITLE, TRIGGER, "", COURTESY],
     ["Keywords:ourtesy of Compu-Chef (tm). ***", COURTESY, END], None, None),
    ("trailer at T+5",
     [TRIGGER, BOX_TITLE, TRIGGER, "", KEYWORDS, VIA_DOT],
     HEAD + ["Keywords:Soups, Quick", VIA, END], None, None),
    ("trailer at T+6 is also the 13-character field",
     [TRIGGER, BOX_TITLE, TRIGGER, "", KEYWORDS, "", VIA_DOT],
     HEAD + ["Keywords:Soups, Quick", "Chef (tm) ***", VIA, END], None, None),
    ("courtesy trailer at T+6",
     [TRIGGER, PLAIN_TITLE, TRIGGER, "", KEYWORDS, "", COURTESY],
     ["Keywords:Soups, Quick", "hef (tm). ***", COURTESY, END], None, None),
    ("trailer at T+8",
     [TRIGGER, BOX_TITLE, TRIGGER, "", KEYWORDS, "", SERVES, "", VIA],
     HEAD + PIECES + [VIA, END], None, None),
    ("no trailer after a head: the file keeps the head",
     recipe(trailer="  Serve hot."), HEAD, "Input past end of file", 13),
    ("no trailer and no head: nothing written",
     recipe(t1=PLAIN_TITLE, trailer="  Serve hot."), None, "Input past end of file", 13),
    ("other formats' markers inside the recipe are just lines",
     recipe(t2="*-*", t3=BEGIN, t5=VITTLES_HEADER + " 2.0", t7=MM_HEADER, t8="-" * 77,
            body=("*-*", BEGIN, "dropped?", END, VITTLES_HEADER, "", "", "", "Recipe title...: X",
                  "--- ", "&&&", MM_HEADER, "  1 c  Water", "-" * 77, "-" * 76 + "*****")),
     HEAD + PIECES + ["*-*", BEGIN, "dropped?", END, VITTLES_HEADER, "", "", "", "Recipe title...: X",
                      "--- ", "&&&", MM_HEADER, "  1 c  Water", "-" * 77, "-" * 76 + "*****", VIA, END],
     None, None),
]


class EdgeCases(harness.Case):
    def test_cases(self):
        for name, lines, record, message, echoed_count in CASES:
            with self.subTest(name):
                log = [BEFORE, *lines, AFTER]
                # A run that fails at the end of the log never reaches AFTER.
                if message == "Input past end of file":
                    log = [BEFORE, *lines]
                result = harness.run(crlf(*log))
                expected_files = {} if record is None else {"Compu-QB.exp": crlf(*record)}
                self.assertEqual(result.files, expected_files)
                echoed = log if message is None else log[:echoed_count]
                self.assertEqual(outcome(result), (0 if message is None else 1, echoed, message))

    def test_scan_goes_on_after_the_trailer(self):
        # The line after a trailer is the scan's again: a second recipe
        # straight after the first gives a second record.
        result = harness.run(crlf(*recipe(), *recipe(trailer=COURTESY), AFTER))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(
            *STANDARD, *HEAD, *PIECES, *BODY, COURTESY, END)})
        self.assertEqual(result.status, 0)

    def test_trailer_as_last_line_ends_normally(self):
        result = harness.run(crlf(BEFORE, *recipe()))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(*STANDARD)})
        self.assertEqual(outcome(result), (0, [BEFORE, *recipe()], None))

    def test_recipe_of_100000_lines_and_one_more(self):
        # The converter holds at most 100,000 lines below the trigger line:
        # a trailer at T+100000 still closes the record, one line further
        # down the run ends before the line is read.
        head = recipe(body=(), trailer="")[:-1]
        fill = ["  stir"] * (100000 - 9)
        result = harness.run(crlf(*head, *fill, VIA, AFTER))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(*HEAD, *PIECES, *fill, VIA, END)})

        result = harness.run(crlf(*head, *fill, "  stir", VIA, AFTER))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(*HEAD)})
        status, echoed, message = outcome(result)
        self.assertEqual((status, len(echoed), message), (1, 100001, "Compu-Chef recipe too long"))

        # A log that ends at T+100000 without a trailer has no line too
        # many: the run ends with the read past its end.
        result = harness.run(crlf(*head, *fill, "  stir"))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(*HEAD)})
        status, echoed, message = outcome(result)
        self.assertEqual((status, len(echoed), message), (1, 100001, "Input past end of file"))

    def test_large_bodies_one_after_another(self):
        # Bodies of several megabytes, the second shorter than the first:
        # each record holds its own body in order, with empty lines kept,
        # and nothing of the first shows up in the second.
        def body(tag, count):
            return ["" if number % 13 == 0 else "%s %d %s" % (tag, number, "x" * (number % 97))
                    for number in range(count)]
        first, second = body("first", 90000), body("second", 60000)
        head = recipe(body=(), trailer="")[:-1]
        result = harness.run(crlf(*head, *first, VIA, "chat", *head, *second, COURTESY, AFTER))
        self.assertEqual(result.status, 0)
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(
            *HEAD, *PIECES, *first, VIA, END, *HEAD, *PIECES, *second, COURTESY, END)})

    def test_trigger_as_last_line_starts_nothing(self):
        for name, data in [("with a line end", crlf("Four stars: ****", "****", "*****")),
                           ("without a line end", crlf("chat") + b"*" * 40)]:
            with self.subTest(name):
                result = harness.run(data)
                self.assertEqual(result.files, {})
                self.assertEqual(outcome(result)[0::2], (0, None))

    def test_rule_of_asterisks_in_chat_is_a_trigger(self):
        # The rule swallows everything down to the next trailer line: the
        # lines at the fixed places become the pieces, and a Meal-Master
        # recipe and the real Compu-Chef trigger below are copied as body.
        log = [
            "From: Mary Ellis (1:105/17)",
            "******************************",
            "Hi all, here are the two soups I promised.",
            "",
            "The first one came out of Meal-Master:",
            "I typed it in from my mother's card box.",
            "",
            "Second one is from Compu-Chef.",
            "",
            "",
            MM_HEADER,
            "     Title: Barley Soup",
            "      1 c  Pearl barley",
            "-" * 77,
            "",
            *recipe(),
            "--- GoldED 2.40",
        ]
        result = harness.run(crlf(*log))
        self.assertEqual(result.files, {"Compu-QB.exp": crlf(
            "Keywords:om my mother's card box.",
            "m Compu-Chef.",
            MM_HEADER,
            "     Title: Barley Soup",
            "      1 c  Pearl barley",
            "-" * 77,
            "",
            TRIGGER, BOX_TITLE, TRIGGER, "", KEYWORDS, "", SERVES, "", "  Ingredients", *BODY, VIA,
            END)})
        self.assertEqual(outcome(result), (0, log, None))


if __name__ == "__main__":
    unittest.main()
