"""Whole runs of the Meal-Master extractor: the worked records, the header
forms and their near misses, records cut short, appending over runs, and a
thousand real recipes checked against a small model of the rules."""
import gzip
import os
import unittest

import harness
import samples
from harness import HIT_ANY_KEY, report_pattern

DATABASE_TITLE = "Recipe Extracted from Meal-Master (tm) Database"
V614_TITLE = "Recipe Extracted from Meal-Master (tm) v6.14"
DATABASE_HEADER = "-" * 13 + " " + DATABASE_TITLE + " " + "-" * 14
V614_HEADER = "-" * 13 + " " + V614_TITLE + " " + "-" * 18
CLOSING_RULE = "-" * 77
MEAL_MASTER_FILE = "log-mm.exp"


def record(*lines):
    """A finished record as it stands in log-mm.exp."""
    return harness.crlf(DATABASE_HEADER, *lines, CLOSING_RULE)


class MealMasterCase(harness.Case):
    def assertNormalEnd(self, result):
        self.assertEqual(0, result.status, result.transcript)
        self.assertEqual(harness.END_SCREENS, result.lines[-len(harness.END_SCREENS):])

    def assertFailure(self, result, message):
        self.assertEqual(1, result.status, result.transcript)
        self.assertRegex(result.lines[-1], report_pattern(message))
        self.assertEqual("", result.lines[-2])
        self.assertNotIn(HIT_ANY_KEY, result.transcript)


class RecordFormsTest(MealMasterCase):
    def test_database_form(self):
        log = samples.MEAL_MASTER
        self.assertEqual([31, 76, 0, 23, 17, 13, 0, 23, 16, 0, 46, 77, 6], [len(line) for line in log])
        result = harness.run(log=harness.crlf(*log))
        self.assertNormalEnd(result)
        self.assertEqual(log, result.echoed())
        self.assertEqual({MEAL_MASTER_FILE: harness.crlf(*log[1:12])}, result.files)

    def test_version_6_14_form(self):
        log = [
            V614_HEADER,
            "     Title: Toast",
            "  Cut the loaf into slices of even thickness and toast each side till golden.",
            "  Serve warm.",
            CLOSING_RULE,
        ]
        self.assertEqual([77, 17, 77, 13, 77], [len(line) for line in log])
        result = harness.run(log=harness.crlf(*log))
        self.assertNormalEnd(result)
        self.assertEqual(log, result.echoed())
        # The record carries the database header, not the line read.
        self.assertEqual({MEAL_MASTER_FILE: record(*log[1:4])}, result.files)


class HeaderFormsTest(MealMasterCase):
    def test_headers_and_near_misses(self):
        cases = [
            # (what, line, opens)
            ("database header", DATABASE_HEADER, True),
            ("database title, other characters around", "ABCDEFGHIJKLMN" + DATABASE_TITLE + "*" * 15, True),
            ("database title, blanks around", " " * 14 + DATABASE_TITLE + " " * 15, True),
            ("version 6.14 header", V614_HEADER, True),
            ("version 6.14 title, other characters around", "=" * 14 + V614_TITLE + "x" * 19, True),
            ("database header of 75", DATABASE_HEADER[:-1], False),
            ("database header of 78", DATABASE_HEADER + "-", False),
            ("version 6.14 header of 75", V614_HEADER[:-2], False),
            ("version 6.14 header of 76", V614_HEADER[:-1], False),
            ("version 6.14 header of 78", V614_HEADER + "-", False),
            ("database title one place left", "-" * 13 + DATABASE_TITLE + "-" * 16, False),
            ("database title one place right", "-" * 15 + DATABASE_TITLE + "-" * 14, False),
            ("version 6.14 title one place left", "-" * 13 + V614_TITLE + "-" * 20, False),
            ("version 6.14 title one place right", "-" * 15 + V614_TITLE + "-" * 18, False),
            ("database title in 77 characters", "-" * 13 + " " + DATABASE_TITLE + " " + "-" * 15, False),
            ("version 6.14 title in 76 characters", "-" * 13 + " " + V614_TITLE + " " + "-" * 17, False),
            ("leading space makes 77", " " + DATABASE_HEADER, False),
            ("other letter case", DATABASE_HEADER.replace("Meal-Master", "Meal-master"), False),
            ("later version title", "-" * 13 + " " + V614_TITLE.replace("6.14", "6.15") + " " + "-" * 18, False),
        ]
        for what, line, opens in cases:
            with self.subTest(what):
                log = ["chat", line, "", "  1 c  Flour", CLOSING_RULE, "bye"]
                result = harness.run(log=harness.crlf(*log))
                self.assertNormalEnd(result)
                self.assertEqual(log, result.echoed())
                expected = {MEAL_MASTER_FILE: record("", "  1 c  Flour")} if opens else {}
                self.assertEqual(expected, result.files)

    def test_lines_inside_a_record(self):
        # Every line of an open record is copied as read: headers, rules that
        # do not close, empty lines and lines of blanks. The first
        # 77-character line moves the stage on without closing; a closing
        # line closes whatever its other 33 characters are, and one ending
        # in asterisks starts no Compu-Chef conversion.
        body = [
            "",
            "  A line of 77 characters, ordinary text, that leaves the record open........",
            "-" * 76,
            DATABASE_HEADER,
            V614_HEADER,
            "   ",
            "",
            "\ttabbed\t",
            "=" * 14 + "-" * 43 + "=" * 20,
        ]
        closing = "ABCDEFGHIJKLMN" + "-" * 44 + "xxxxxxxxxxxxxx*****"
        self.assertEqual(77, len(body[1]))
        self.assertEqual(77, len(closing))
        log = ["chat", DATABASE_HEADER] + body + [closing, "after", "bye"]
        result = harness.run(log=harness.crlf(*log))
        self.assertNormalEnd(result)
        self.assertEqual({MEAL_MASTER_FILE: record(*body)}, result.files)

    def test_version_6_14_closes_on_its_first_77_character_line(self):
        # The stage rises on the closing line itself, so the record closes
        # even with no 77-character line between.
        for header in (V614_HEADER, DATABASE_HEADER):
            with self.subTest(header=header[14:20]):
                log = [header, "one", CLOSING_RULE, "two", CLOSING_RULE, "end"]
                result = harness.run(log=harness.crlf(*log))
                self.assertNormalEnd(result)
                self.assertEqual({MEAL_MASTER_FILE: record("one")}, result.files)


class RecordBoundsTest(MealMasterCase):
    def test_log_ends_inside_a_record(self):
        # The log's last line is echoed but never copied, however it ends.
        head = harness.crlf("chat", DATABASE_HEADER, "", "  1 c  Flour")
        for what, tail in [("CR LF", b"last line\r\n"), ("no line end", b"last line"),
                           ("1Ah after it", b"last line\r\n\x1a" + harness.crlf("unread")),
                           ("a line of 76 hyphens", b"-" * 76 + b"\r\n"),
                           ("an empty line", b"\r\n")]:
            with self.subTest(what):
                result = harness.run(log=head + tail)
                self.assertNormalEnd(result)
                self.assertEqual({MEAL_MASTER_FILE: harness.crlf(DATABASE_HEADER, "", "  1 c  Flour")},
                                 result.files)

    def test_header_on_the_last_line(self):
        earlier = ["chat", DATABASE_HEADER, "one", CLOSING_RULE, "chat"]
        for header in (DATABASE_HEADER, V614_HEADER):
            for ending in (b"\r\n", b"", b"\r\n\x1a" + harness.crlf("unread")):
                with self.subTest(header=header[14:58], ending=ending):
                    result = harness.run(log=harness.crlf(*earlier) + header.encode() + ending)
                    self.assertFailure(result, "Input past end of file")
                    self.assertEqual([harness.BANNER, harness.RULE] + earlier + [header], result.lines[:-2])
                    # Every byte written before the failure stays.
                    self.assertEqual({MEAL_MASTER_FILE: record("one") + harness.crlf(DATABASE_HEADER)},
                                     result.files)

    def test_closing_line_last(self):
        result = harness.run(log=harness.crlf(DATABASE_HEADER, "one") + CLOSING_RULE.encode())
        self.assertNormalEnd(result)
        self.assertEqual({MEAL_MASTER_FILE: record("one")}, result.files)

    def test_two_records_and_two_runs(self):
        first = ["", "     Title: One", "", "  Stir."]
        second = ["     Title: Two", "  Shake."]
        log = harness.crlf("chat", DATABASE_HEADER, *first, CLOSING_RULE, "", "between", "",
                           V614_HEADER, *second, CLOSING_RULE, "bye")
        once = record(*first) + record(*second)
        result = harness.run(log=log)
        self.assertNormalEnd(result)
        self.assertEqual({MEAL_MASTER_FILE: once}, result.files)
        # Once more in the same folder.
        again = harness.run_in(result.directory, ["log.txt"], omit=["log.txt"])
        self.assertNormalEnd(again)
        self.assertEqual(result.transcript, again.transcript)
        self.assertEqual({MEAL_MASTER_FILE: once + once}, again.files)

    def test_closing_line_after_a_record_cut_short(self):
        # A free-form marker cuts the record (the marker line is not in it);
        # the next closing line still appends the rule after its last line.
        log = harness.crlf("chat", DATABASE_HEADER, "", "  1 c  Flour",
                           "*-*", "dropped", "Line A", "*-*",
                           "chat after", "", CLOSING_RULE, "bye")
        result = harness.run(log=log)
        self.assertNormalEnd(result)
        self.assertEqual(record("", "  1 c  Flour"), result.files[MEAL_MASTER_FILE])
        self.assertEqual(harness.crlf("-Begin Recipe Export-", "Line A", "-End Recipe Export-"),
                         result.files["free-log.exp"])

    def test_header_after_a_record_cut_short(self):
        # A header opens a new record and the cut one keeps no rule; lines in
        # between are not copied.
        log = harness.crlf(DATABASE_HEADER, "cut", "*-*", "dropped", "Line A", "*-*",
                           "not copied", DATABASE_HEADER, "whole", CLOSING_RULE, "bye")
        result = harness.run(log=log)
        self.assertNormalEnd(result)
        self.assertEqual(harness.crlf(DATABASE_HEADER, "cut") + record("whole"),
                         result.files[MEAL_MASTER_FILE])


# The rules, modelled on their own: reading, the scan's order of tests and
# the Meal-Master stage, for logs that hold no other format's recipe.
VITTLES_HEADER = b"=====< RECIPE EXTRACTED FROM VITTLES"
TRAILERS = (b"    *** Recipe courtesy of Compu-Chef (tm). ***", b"    *** Recipe Via Compu-Chef (tm) ***",
            b"    *** Recipe Via Compu-Chef (tm). ***")


def model_lines(data):
    """The log's lines, for logs in which CR LF ends every line."""
    assert b"\0" not in data and b"\x1a" not in data
    assert data.count(b"\r") == data.count(b"\r\n") == data.count(b"\n")
    lines = data.split(b"\r\n")
    if lines[-1] == b"":
        lines.pop()
    return lines


def model_run(lines):
    """What log-mm.exp gains, how the run ends, and what became of each line."""
    database_title, v614_title = DATABASE_TITLE.encode(), V614_TITLE.encode()
    out, actions = [], []
    phase = stage = 0
    for number, line in enumerate(lines):
        last = number == len(lines) - 1
        assert not line.startswith(VITTLES_HEADER), number
        assert line != b"*-*" and not line.startswith(b"-Begin Recipe Export-"), number
        if line == b"" and phase == 0:
            actions.append("empty")
            continue
        field = line[14:61] if len(line) == 76 else line[14:58] if len(line) == 77 else None
        if phase == 0 and field in (database_title, v614_title):
            stage, phase = (3 if field == database_title else 1), 1
            out.append(DATABASE_HEADER.encode())
            actions.append("opened")
            if last:
                return out, "Input past end of file", actions
            continue
        if stage in (1, 3) and len(line) == 77:
            stage = 11
        if field == b"-" * 44 and stage == 11:
            stage = phase = 0
            out.append(CLOSING_RULE.encode())
            actions.append("closed")
            continue
        if last:
            actions.append("last")
            break
        actions.append("copied" if phase == 1 else "ignored")
        if phase == 1:
            out.append(line)
        if line.endswith(b"*****"):
            # Without a trailer line among the 2,048 below it, the line
            # starts no Compu-Chef recipe; the model knows no recipe.
            assert not any(following in TRAILERS for following in lines[number + 1:number + 2049]), number
    return out, None, actions


class ThousandRecipesTest(MealMasterCase):
    """mm-ffts-1k-crlf.txt.gz is recipes.txt of the recipes-dataset of
    aleksandar-aleksandrov on GitHub (1,024 recipes of the ffts.com
    Meal-Master archive), with every LF turned into CR LF."""

    @classmethod
    def setUpClass(cls):
        with gzip.open(os.path.join(harness.FIXTURES, "mm-ffts-1k-crlf.txt.gz"), "rb") as handle:
            cls.log = handle.read()
        cls.lines = model_lines(cls.log)

    def check(self, log, lines):
        expected, failure, actions = model_run(lines)
        result = harness.run(log=log)
        self.assertEqual(harness.crlf(*expected), result.files.get(MEAL_MASTER_FILE))
        self.assertNotIn("Compu-QB.exp", result.files)
        if failure is None:
            self.assertNormalEnd(result)
            echoed = result.echoed()
        else:
            self.assertFailure(result, failure)
            echoed = result.lines[2:-2]
        # Every line is echoed, by the scan or by the converter; none holds a
        # control code that would break a transcript line.
        self.assertEqual(len(lines), len(echoed))
        return expected, actions

    def test_corpus_figures(self):
        database = DATABASE_HEADER.encode()
        holding = [number for number, line in enumerate(self.lines) if DATABASE_TITLE.encode() in line]
        self.assertEqual(1024, len(holding))
        self.assertEqual(1022, sum(self.lines[number] == database for number in holding))
        indented = [number for number in holding if self.lines[number] == b" " + database]
        self.assertEqual(2, len(indented))
        self.assertEqual(201, sum(line == CLOSING_RULE.encode() for line in self.lines))
        self.assertFalse(any(V614_TITLE.encode() in line for line in self.lines))
        # The indented headers open nothing: they are 77 characters long and
        # hold no title at 15 to 58. The first follows a rule of 45 hyphens,
        # which closes nothing, so it is copied into the open record; the
        # second follows a closing line and falls outside any record, so its
        # recipe is lost up to the next header.
        self.assertEqual(b"-" * 45, self.lines[indented[0] - 1])
        self.assertEqual(CLOSING_RULE.encode(), self.lines[indented[1] - 1])
        _, _, actions = model_run(self.neutral_lines())
        self.assertEqual(["copied", "ignored"], [actions[number] for number in indented])
        following = actions[indented[1] + 1:]
        self.assertEqual("opened", next(action for action in following if action not in ("ignored", "empty")))
        # The rule of 77 hyphens that ends the lost recipe finds the stage at
        # 0 and appends nothing; every other one closes a record.
        rules = [number for number, line in enumerate(self.lines) if line == CLOSING_RULE.encode()]
        unclosed = [number for number in rules if actions[number] != "closed"]
        self.assertEqual(1, len(unclosed))
        self.assertTrue(indented[1] < unclosed[0] < indented[1] + 60)
        self.assertEqual(["ignored"], [actions[number] for number in unclosed])

    def neutral_lines(self):
        # The log holds seven lines ending in "*****" and no Compu-Chef
        # trailer; with their last asterisk changed the whole log is read.
        triggers = [number for number, line in enumerate(self.lines) if line.endswith(b"*****")]
        self.assertEqual(7, len(triggers))
        lines = list(self.lines)
        for number in triggers:
            lines[number] = lines[number][:-1] + b"."
        return lines

    def test_thousand_recipes(self):
        lines = self.neutral_lines()
        log = b"\r\n".join(lines)  # the last line has no line end, as in the corpus
        expected, actions = self.check(log, lines)
        self.assertEqual(201, actions.count("opened"))
        self.assertEqual(200, actions.count("closed"))
        self.assertEqual("copied", actions[-2])
        self.assertEqual("last", actions[-1])
        # Most recipes end in five hyphens, which close nothing: their
        # successors' headers are copied into the open record.
        self.assertEqual(201 + 821, expected.count(DATABASE_HEADER.encode()))

    def test_corpus_as_it_stands(self):
        # Its seven lines ending in "*****" have no trailer below them, so
        # they start nothing: wrapped in chat as it came, the archive gives
        # the same records as with those lines changed, one for each of its
        # 1,022 exact header lines.
        opening = [b"From: Archivist", b"Here is the whole archive:", b""]
        closing = [b"", b"That was all of it."]
        lines = opening + self.lines + closing
        expected, actions = self.check(harness.crlf(*lines), lines)
        changed = [line[:-1] + b"." if line.endswith(b"*****") else line for line in expected]
        self.assertEqual(changed, model_run(opening + self.neutral_lines() + closing)[0])
        self.assertEqual(201, actions.count("opened"))
        self.assertEqual(1022, expected.count(DATABASE_HEADER.encode()))


if __name__ == "__main__":
    unittest.main()
