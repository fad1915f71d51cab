"""The cures that the run's report prints, run as printed.

A cure reads the log through a program into kavelor. Each case is a log
whose lines end in CR, or in CR LF, and the lines that its cures must give
kavelor. The report's cure is taken word for word, the log's name or the
pipe put in where the report says, and run by the shell in a fresh folder:
the program's output must hold, by the reading rules, exactly the mended
lines, and kavelor over it must leave the transcript and export files that
the mended log leaves, with no cure to print any more.
"""
import gzip
import os
import re
import shlex
import subprocess
import unittest

import harness
from harness import read_lines
from samples import CLOSING_RULE, DATABASE_HEADER

V614_HEADER = "-" * 13 + " Recipe Extracted from Meal-Master (tm) v6.14 " + "-" * 18

# The cure at the end of a warning that gives one, and the warning that
# gives the cure of several at once.
CURE = re.compile(r"(?:^|: )((?:\.\.\. \| )?(?:sed|perl) .*\| kavelor -)$")
ALL_AT_ONCE = re.compile(r"^kavelor: warning: to apply these (\d+) cures at once, in an empty folder"
                         r" \(a second run appends every record again\): ")


def meal_master(title, closing=CLOSING_RULE, header=DATABASE_HEADER):
    return [header, "", "     Title: " + title, "  Categories: Soups", "", "      1 c  Water", "",
            "  Boil it.", closing]


def tool_lines(lines, fixes=None, split=False):
    """The lines that kavelor reads from a log written from `lines`, with
    each line in `fixes` replaced. A list in `lines` is lines that end in LF
    alone inside one line (in LF CR, when it begins with "LF CR"), which
    `split` gives as lines of their own."""
    read = []
    for line in lines:
        if isinstance(line, list):
            lf_cr = line[0] == "LF CR"
            pieces = line[1:] if lf_cr else line
            if split:
                read.extend(pieces)
            else:
                read.append(("\n\r" if lf_cr else "\n").join(pieces))
        else:
            read.append((fixes or {}).get(line, line))
    return read


RULES = ["Hello", *meal_master("One", "-----"), "chatter between", *meal_master("Two", "-" * 45 + "  "),
         # Not rules: a hyphen rule with text after it, and one after a
         # line feed inside its line.
         *meal_master("Three")[:7], "------ x", "text\n-----", "  Boil it.", CLOSING_RULE, "Bye"]
RULE_FIXES = {"-----": CLOSING_RULE, "-" * 45 + "  ": CLOSING_RULE}

SHIFTED = ["Hello", *meal_master("One", header=" " + DATABASE_HEADER), "between",
           *meal_master("Two", header=" " + V614_HEADER),
           # Two blanks: a near miss of another kind, with no cure.
           "  " + DATABASE_HEADER, "Bye"]
SHIFT_FIXES = {" " + DATABASE_HEADER: DATABASE_HEADER, " " + V614_HEADER: V614_HEADER}

# More than 100 line feeds in a line, with empty lines among them, as LF
# alone and as LF CR; empty lines ended by CR beside them, and at the end.
SIXTY = range(60)
LINE_FEEDS = ["Hello", "", "",
              ["plain %d" % number for number in SIXTY] + ["", ""] + ["plain %d" % number for number in SIXTY],
              *meal_master("One"),
              ["LF CR", *("swapped %d" % number for number in SIXTY), "", "",
               *("swapped %d" % number for number in SIXTY)],
              "", "Bye", ""]

# Every kind at once: a header one blank to the right stands in the record
# that a rule left open.
EVERYTHING = ["Hello", *meal_master("One", "-----"), *meal_master("Two", header=" " + DATABASE_HEADER),
              ["plain %d" % number for number in range(120)], "Bye"]

CASES = [
    # name, the log's lines, how many cures its report prints
    ("rules", RULES, 1),
    ("headers one blank to the right", SHIFTED, 1),
    ("line feeds inside lines", LINE_FEEDS, 1),
    ("every cure", EVERYTHING, 3),
]


def cured_lines(printed, lines):
    """The lines that one printed cure, or the cure of all, gives."""
    if ALL_AT_ONCE.match(printed):
        return tool_lines(lines, {**RULE_FIXES, **SHIFT_FIXES}, split=True)
    if "one blank to the right" in printed:
        return tool_lines(lines, SHIFT_FIXES)
    if "a closing line has 77 characters" in printed:
        return tool_lines(lines, RULE_FIXES)
    assert "to give every line a CR LF end" in printed, printed
    return tool_lines(lines, split=True)


ENDS = [("CR", b"\r"), ("CR LF", b"\r\n")]


def shell(command, folder):
    return subprocess.run(["sh", "-c", command], cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=harness.PATIENCE)


def as_run(printed, how):
    """The printed cure as the shell runs it: the pipe that fed kavelor,
    or the file that standard input was, put in."""
    if how == "pipe":
        assert printed.startswith("... | "), printed
        return "cat log.txt | " + printed[len("... | "):]
    if how == "redirected file":
        assert " < FILE | " in printed, printed
        return printed.replace(" < FILE | ", " < log.txt | ")
    return printed


def with_binary(command):
    assert command.endswith("| kavelor -"), command
    return command[:-len("kavelor -")] + shlex.quote(harness.BINARY) + " -"


def cures_in(report):
    """The report's lines that print a cure, and the cure each prints."""
    cures = []
    for line in report.decode("utf-8").splitlines():
        match = CURE.search(line)
        if match is not None:
            cures.append((line, match.group(1)))
    return cures


class CuresAsPrintedTest(harness.Case):
    def report(self, log, how):
        """The report of a run over the log, named, from a pipe or from a
        redirected file."""
        folder = self.folder()
        path = os.path.join(folder, "log.txt")
        harness.write(path, log)
        if how == "file":
            return harness.run_in(folder, ["log.txt"], omit=("log.txt",)).stderr
        if how == "pipe":
            return harness.run_in(folder, ["-"], stdin=log, omit=("log.txt",)).stderr
        with open(path, "rb") as standard_input:
            completed = subprocess.run(harness.command(["-"]), cwd=folder, stdin=standard_input,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                       timeout=harness.PATIENCE)
        return completed.stderr

    def check_cure(self, printed, how, log, lines, run_kavelor=True):
        """Runs a printed cure: the program's output holds `lines`, and
        kavelor over it leaves what the mended log leaves."""
        command = as_run(printed, how)
        folder = self.folder()
        harness.write(os.path.join(folder, "log.txt"), log)
        output = shell(command[:-len("| kavelor -")] + "> cured.txt", folder)
        self.assertEqual(0, output.returncode, output.stderr)
        self.assertEqual([line.encode("latin-1") for line in lines],
                         read_lines(harness.read(os.path.join(folder, "cured.txt"))))
        if not run_kavelor:
            return
        cured = self.folder()
        harness.write(os.path.join(cured, "log.txt"), log)
        run = shell(with_binary(command), cured)
        self.assertEqual(0, run.returncode, run.stderr)
        mended = harness.run(log=b"".join(line.encode("latin-1") + b"\r\n" for line in lines))
        self.assertEqual(mended.transcript, run.stdout.decode("utf-8"))
        self.assertEqual(mended.files, harness.files_in(cured, omit=("log.txt",)))
        self.assertEqual([], cures_in(run.stderr))

    def test_each_cure_and_all_at_once(self):
        for name, lines, count in CASES:
            for end_name, end in ENDS:
                log = b"".join(line.encode("latin-1") + end for line in tool_lines(lines))
                self.assertEqual([line.encode("latin-1") for line in tool_lines(lines)], read_lines(log))
                for how in ["file", "pipe", "redirected file"]:
                    with self.subTest(name, ends=end_name, log=how):
                        cures = cures_in(self.report(log, how))
                        together = [cure for line, cure in cures if ALL_AT_ONCE.match(line)]
                        self.assertEqual(count + (count > 1), len(cures), cures)
                        self.assertEqual(int(count > 1), len(together), cures)
                        # Each cure alone mends what it names, and nothing
                        # else; the last one printed, the one of all.
                        for line, cure in cures:
                            self.check_cure(cure, how, log, cured_lines(line, lines),
                                            run_kavelor=(line, cure) == cures[-1])

    def test_a_log_whose_lines_end_in_lf_cr(self):
        # One line to kavelor, from its first empty line on; the cure makes
        # every LF CR a line end, the first one too.
        lines = ["", *meal_master("One"), "Bye"]
        log = b"".join(line.encode("latin-1") + b"\n\r" for line in lines)
        self.assertEqual(1, len(read_lines(log)))
        report = self.report(log, "file")
        self.assertIn(b"kavelor: warning: log.txt was read as one line: its lines end in LF CR, and a CR right"
                      b" after an LF is text to kavelor\n", report)
        cures = cures_in(report)
        self.assertEqual(1, len(cures), cures)
        self.check_cure(cures[0][1], "file", log, lines)

    def test_names_that_perl_would_open_another_way(self):
        # perl's -p opens a name as its two-argument open does: "touch made |"
        # would run touch, and ">log.txt" would empty log.txt.
        log = b"".join(line.encode("latin-1") + b"\r\n" for line in tool_lines(RULES))
        for name in ["touch made |", ">log.txt"]:
            with self.subTest(name=name):
                folder = self.folder()
                harness.write(os.path.join(folder, name), log)
                report = harness.run_in(folder, [name], omit=(name,)).stderr
                cures = cures_in(report)
                self.assertEqual(1, len(cures), report)
                cured = self.folder()
                harness.write(os.path.join(cured, name), log)
                output = shell(cures[0][1][:-len("| kavelor -")] + "> cured.txt", cured)
                self.assertEqual(0, output.returncode, output.stderr)
                self.assertEqual(sorted([name, "cured.txt"]), sorted(os.listdir(cured)))
                self.assertEqual([line.encode("latin-1") for line in tool_lines(RULES, RULE_FIXES)],
                                 read_lines(harness.read(os.path.join(cured, "cured.txt"))))


    def test_names_with_control_bytes(self):
        # The report shows such a name with its control bytes escaped, and
        # its cure makes the name with printf, so that the command stays one
        # line, leaves the terminal as it was and runs in sh as printed.
        rules = b"".join(line.encode("latin-1") + b"\r\n" for line in tool_lines(RULES))
        plain = ["Hello", *meal_master("One"), "Bye"]
        one_line = b"".join(line.encode("latin-1") + b"\n" for line in plain)
        cases = [("log\n.txt", "log\\n.txt", "\"$(printf 'log\\012.txt')\""),
                 ("\x1b[31mred\x7f", "\\x1b[31mred\\x7f", "\"$(printf '\\033[31mred\\177')\""),
                 ("-it's\t100%\\", "-it's\\t100%\\", "\"$(printf './-it'\\''s\\011100%%\\\\')\"")]
        for name, shown, word in cases:
            for log, program, lines in [(rules, "perl", tool_lines(RULES, RULE_FIXES)),
                                        (one_line, "sed", plain)]:
                with self.subTest(name=name, program=program):
                    folder = self.folder()
                    harness.write(os.path.join(folder, name), log)
                    report = harness.run_in(folder, [name], omit=(name,)).stderr
                    self.assertEqual([], [line for line in report.split(b"\n") if re.search(rb"[\0-\x1f\x7f]", line)])
                    self.assertIn(("kavelor: %s: " % shown).encode(), report)
                    cures = cures_in(report)
                    self.assertEqual(1, len(cures), report)
                    self.assertIn((" < " if program == "perl" else " ") + word + " | kavelor -", cures[0][1])
                    output = shell(cures[0][1][:-len("| kavelor -")] + "> cured.txt", folder)
                    self.assertEqual(0, output.returncode, output.stderr)
                    self.assertEqual([line.encode("latin-1") for line in lines],
                                     read_lines(harness.read(os.path.join(folder, "cured.txt"))))
        # A command substitution drops a line feed at the end of a name: the
        # cure takes the log on standard input.
        folder = self.folder()
        harness.write(os.path.join(folder, "log.txt\n"), rules)
        report = harness.run_in(folder, ["log.txt\n"], omit=("log.txt\n",)).stderr.decode()
        self.assertIn("kavelor: log.txt\\n: ", report)
        self.assertIn(": give perl the log on standard input, since its name ends in a line feed, "
                      "which a command made to be pasted loses: perl ", report)
        self.check_cure(cures_in(report.encode())[0][1], "redirected file", rules, tool_lines(RULES, RULE_FIXES))
        # A failure names it the same way.
        failed = harness.run_in(self.folder(), ["no\x1b[2Jsuch"])
        self.assertEqual(b"kavelor: no\\x1b[2Jsuch: File not found\n", failed.stderr)


class ArchiveCuresTest(harness.Case):
    """The ffts.com archive of 1,024 Meal-Master recipes as shipped, its
    lines ending in LF alone: the first run sees one line, and its cure
    gives the lines; the second names the rules that end recipes and the
    two headers one blank to the right, and gives the cure of both; the
    third, each run in an empty folder, extracts every recipe."""

    def test_follow_the_cures(self):
        with gzip.open(os.path.join(harness.FIXTURES, "mm-ffts-1k-crlf.txt.gz"), "rb") as handle:
            # The archive as shipped had LF line ends; the fixture has CR LF.
            log = handle.read().replace(b"\r\n", b"\n")
        self.assertNotIn(b"\r", log)
        command = None
        reports = []
        for _ in range(5):
            folder = self.folder()
            harness.write(os.path.join(folder, "log.txt"), log)
            if command is None:
                completed = subprocess.run(harness.command(["log.txt"]), cwd=folder, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           timeout=harness.PATIENCE)
            else:
                completed = shell(with_binary(command), folder)
            report = completed.stderr.decode("utf-8")
            reports.append(report)
            cures = cures_in(completed.stderr)
            if not cures:
                break
            # One cure, or the one of all of them, printed last.
            line, printed = cures[-1]
            self.assertTrue(len(cures) == 1 or ALL_AT_ONCE.match(line), report)
            # The cure of a log read from a pipe goes in front of kavelor
            # in that pipe.
            command = command[:-len("kavelor -")] + printed[len("... | "):] if command else printed
        self.assertEqual(3, len(reports), reports)
        self.assertIn("kavelor: warning: log.txt was read as one line", reports[0])
        self.assertIn("kavelor: warning: lines 3542 and 23772 hold Meal-Master headers one blank to the right",
                      reports[1])
        self.assertIn("kavelor: log-mm.exp: 1024 records begun, 0 without a closing line;", reports[2])
        records = harness.read(os.path.join(folder, "log-mm.exp")).split(b"\r\n")
        self.assertEqual(1024, records.count(DATABASE_HEADER.encode()))
        self.assertEqual(1024, records.count(CLOSING_RULE.encode()))


if __name__ == "__main__":
    unittest.main()
