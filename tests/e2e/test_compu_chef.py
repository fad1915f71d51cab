"""Compu-Chef recipes: a line ending in "*****" triggers when a trailer line
stands among the 2,048 lines below it; the title, keywords and a
13-character field stand at fixed distances below it (T+1, T+4, T+6), the
body runs from T+9 to the first trailer line, and the record goes to
Compu-QB.exp. Every line the converter reads is echoed as read. Without a
trailer within reach the line is an ordinary one."""
import unittest

import harness
import samples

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

MM_CLOSE = "-" * 77
PLAIN_RULE = "-" * 40
REACH = 2048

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
        log = ["Anyone want my tomato soup?", *samples.COMPU_CHEF_RECIPE, "Let me know how it goes."]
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


def chat(count, tag="chat"):
    return ["%s line %d" % (tag, number) for number in range(count)]


def run_from(data, through):
    """A run on the log's bytes, read from a file or through a pipe."""
    if through == "pipe":
        return harness.run(log=None, stdin=data, args=["/dev/stdin"])
    return harness.run(data)


THROUGH = ("file", "pipe")

# A recipe without a title box, whose trailer stands at T+9+len(body).
def plain_recipe(body, trailer=VIA):
    return recipe(t1=PLAIN_TITLE, t2=PLAIN_RULE, body=body, trailer=trailer)


PLAIN_PIECES = ["Keywords:Soups, Quick", "   4 servings"]
# A Meal-Master record between chat lines, and what log-mm.exp receives.
MEAL = [MM_HEADER, "     Title: Stars", "  1 c  Water", MM_CLOSE]
MEAL_RECORD = {"log-mm.exp": crlf(*MEAL)}
# 2,039 body lines put the trailer at T+2048; one more puts it out of reach.
IN_REACH = [*chat(1000), *MEAL, *chat(REACH - 9 - 1000 - len(MEAL))]
OUT_OF_REACH = IN_REACH + ["one line more"]

# (name, lines between BEFORE and AFTER, export files, failure message or
#  None, how many log lines are echoed when the run fails). Without a trailer
# within reach a trigger line is an ordinary line: the lines below it are
# read, echoed and extracted as they would be without it.
REACH_CASES = [
    ("trailer at T+2048: a recipe that swallows what stands in it",
     plain_recipe(IN_REACH), {"Compu-QB.exp": crlf(*PLAIN_PIECES, *IN_REACH, VIA, END)}, None, None),
    ("trailer at T+2049: no recipe, the record below is the scan's",
     plain_recipe(OUT_OF_REACH), MEAL_RECORD, None, None),
    ("a trigger right above one whose trailer is at its T+2048",
     [TRIGGER, *plain_recipe(IN_REACH)],
     {"Compu-QB.exp": crlf(*PLAIN_PIECES, *IN_REACH, VIA, END)}, None, None),
    ("no trailer at all", recipe(trailer="  Serve hot."), {}, None, None),
    ("a title box and a short title line: no failure now",
     [TRIGGER, "Soup *****", TRIGGER, "", "  Category: X", "", "Serves 2"], {}, None, None),
    ("a real recipe below a false trigger",
     [TRIGGER, *chat(2040), *recipe()], {"Compu-QB.exp": crlf(*STANDARD)}, None, None),
    ("a false trigger inside a Meal-Master record: the record goes on",
     [MM_HEADER, "     Title: Stars", TRIGGER, "  1 c  Water", MM_CLOSE],
     {"log-mm.exp": crlf(MM_HEADER, "     Title: Stars", TRIGGER, "  1 c  Water", MM_CLOSE)},
     None, None),
    ("a false trigger right before the end of the input", [TRIGGER], {}, None, None),
    ("a false trigger right before a line too long",
     [TRIGGER, "x" * 32767, *recipe(t1=PLAIN_TITLE)[1:]], {}, "Illegal function call", 2),
    ("a false trigger in a record, right before a line too long",
     [MM_HEADER, TRIGGER, "x" * 32767, VIA],
     {"log-mm.exp": crlf(MM_HEADER, TRIGGER)}, "Illegal function call", 3),
    ("triggers on consecutive lines, no trailer", [TRIGGER] * 5 + chat(3), {}, None, None),
    ("triggers on consecutive lines: the first takes the trailer",
     [TRIGGER, TRIGGER, *recipe()],
     {"Compu-QB.exp": crlf(BEGIN, "Title: " + "*" * 25, "Keywords:" + "*" * 24, " Soups, Quick",
                           "", "  Ingredients", *BODY, VIA, END)}, None, None),
]


class Reach(unittest.TestCase):
    def test_cases(self):
        for name, lines, files, message, echoed_count in REACH_CASES:
            for through in THROUGH:
                with self.subTest(name, through=through):
                    log = [BEFORE, *lines, AFTER]
                    result = run_from(crlf(*log), through)
                    self.assertEqual(result.files, files)
                    echoed = log if message is None else log[:echoed_count]
                    self.assertEqual(outcome(result), (0 if message is None else 1, echoed, message))


class LargeRecipes(unittest.TestCase):
    """Lines read ahead beyond a few MiB are read again from the log when it
    is a file, and kept in a scratch file when it is a pipe."""

    def test_large_bodies_one_after_another(self):
        # Bodies of several megabytes, the second shorter than the first:
        # each record holds its own body in order, with empty lines kept,
        # and nothing of the first shows up in the second.
        def body(tag, count):
            return ["" if number % 13 == 0 else "%s %d %s" % (tag, number, "x" * (2000 + number % 997))
                    for number in range(count)]
        first, second = body("first", REACH - 9 - 1), body("second", 1500)
        head = recipe(body=(), trailer="")[:-1]
        log = crlf(*head, *first, VIA, "chat", *head, *second, COURTESY, AFTER)
        for through in THROUGH:
            with self.subTest(through=through):
                result = run_from(log, through)
                self.assertEqual(result.status, 0)
                self.assertEqual(result.files, {"Compu-QB.exp": crlf(
                    *HEAD, *PIECES, *first, VIA, END, *HEAD, *PIECES, *second, COURTESY, END)})

    def test_large_lines_below_a_false_trigger(self):
        # The 2,048 lines below the trigger hold some 6 MB and no trailer;
        # they come back to the scan, which copies a record from among the
        # last of them. Its lines hold NULs (dropped) and an LF followed by a
        # CR (text), which the reading rules give back the same.
        long_lines = [("%d " % number) + "y" * 3000 for number in range(REACH - 8)]
        record = [MM_HEADER.encode(), b"  1 c  Wa\0ter", b"  2 c  Salt\n\r and more", MM_CLOSE.encode()]
        log = crlf(BEFORE, TRIGGER, *long_lines, *record, AFTER)
        for through in THROUGH:
            with self.subTest(through=through):
                result = run_from(log, through)
                self.assertEqual(result.files, {"log-mm.exp": crlf(
                    MM_HEADER, "  1 c  Water", b"  2 c  Salt\n\r and more", MM_CLOSE)})
                status, echoed, message = outcome(result)
                self.assertEqual((status, message), (0, None))
                self.assertEqual(echoed[:2 + len(long_lines)], [BEFORE, TRIGGER, *long_lines])
                self.assertEqual(echoed[-1], AFTER)


if __name__ == "__main__":
    unittest.main()
