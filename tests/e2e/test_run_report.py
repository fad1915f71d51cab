"""The run's report on standard error, and --help and --version.

Each row of the table is one whole run in a fresh directory: a log, the
export files that exist beforehand, and the report that the run must write
to standard error, line for line ("{dir}" stands for the run's directory).
The report is added beside everything else: the transcript and the export
files of every run that reads a log must be byte for byte what the program
gave before it had a report, as recorded in tests/fixtures/run-report-before.json.

To record that file anew from another build (say one of an older revision):

    KAVELOR_BINARY=<build>/kavelor KAVELOR_RECORD=tests/fixtures/run-report-before.json \
        PYTHONPATH=tests python3 -m e2e.test_run_report
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import unittest

import harness
import samples
from samples import CLOSING_RULE, DATABASE_HEADER, MEAL_MASTER

crlf = harness.crlf

BEFORE_FILE = os.path.join(harness.FIXTURES, "run-report-before.json")

MEAL_MASTER_RECORD = crlf(*MEAL_MASTER[1:12])

FREE_FORM = ["Here is one:", "*-*", "(any line: dropped)", "Line A", "Line B", "*-*", "Bye"]

COMPU_CHEF = ["Here is the soup I promised.", *samples.COMPU_CHEF_RECIPE, "Enjoy it."]

VITTLES = [*samples.VITTLES_RECIPE, "Bye"]

def lf(lines):
    return b"".join(line.encode("latin-1") + b"\n" for line in lines)


# A log whose lines end in LF alone, over the longest line once read as one.
LONG_LF_LOG = lf(MEAL_MASTER) * 120


def lf_cr(lines):
    return b"".join(line.encode("latin-1") + b"\n\r" for line in lines)


LF_CR_CURE = ("perl -015 -pe '$ends = /(?<!\\n)\\r\\z/ || $ended && $_ eq \"\\n\\r\"; $ended ?"
              " s/(?<=.)\\n\\r?/\\r\\n/gs : s/\\n\\r?/\\r\\n/g; $ended = $ends' log.txt | kavelor -")
SHIFTED_HEADER_CURE = ("perl -015 -pe 's/^(\\n?) (?=.{14}Recipe Extracted from Meal-Master \\(tm\\) Database"
                       ".{15}\\r?$)/$1/' log.txt | kavelor -")

LATER_FORMS = [
    "MMMMM----- Recipe via Meal-Master (tm) v8.05",
    "",
    "      Title: Toast",
    " Categories: Breads",
    "",
    "      1    slice bread",
    "",
    "  Toast it.",
    "",
    "MMMMM",
    "",
    "---------- Recipe via Meal-Master (tm) v7.04",
    "",
    "      Title: Tea",
    "",
    "  Steep it.",
    "",
    "-----",
]


class Row:
    """One run of the table.

    `args` defaults to the log's name, log.txt; `log` None writes no log.
    `stdout_file` sends standard output to a file instead of a pipe. An
    `answer` row prints on standard output instead of reading a log; its
    `stdout` is what it must print.
    """

    def __init__(self, name, log, report, args=None, files=None, stdin=b"", stdout_file=False,
                 answer=None):
        self.name = name
        self.log = log
        self.report = report
        self.args = args
        self.files = files or {}
        self.stdin = stdin
        self.stdout_file = stdout_file
        self.answer = answer


FOLDER = "kavelor: export folder: {dir}"
NONE_FOUND = "kavelor: no recipe found"


def normal_end(lines, log="log.txt"):
    """The report's first lines after a normal end of a log of `lines` lines."""
    return ["kavelor: %s: %s handled" % (log, "1 line" if lines == 1 else "%d lines" % lines),
            "kavelor: %s: read to its end" % log, FOLDER]


ROWS = [
    Row("meal-master", crlf(*MEAL_MASTER), normal_end(13) + [
        "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 313 bytes written"]),
    Row("free-form", crlf(*FREE_FORM), normal_end(7) + [
        "kavelor: free-log.exp: 1 record begun, 0 without a closing line; 60 bytes written"]),
    Row("compu-chef", crlf(*COMPU_CHEF), normal_end(16) + [
        "kavelor: Compu-QB.exp: 1 record begun, 0 without a closing line; 207 bytes written"]),
    Row("vittles", crlf(*VITTLES), normal_end(12) + [
        "kavelor: vit-log.exp: 1 record begun, 0 without a closing line; 159 bytes written"]),
    Row("four formats", harness.fixture("mix-log.txt"), normal_end(174) + [
        "kavelor: log-mm.exp: 2 records begun, 0 without a closing line; 583 bytes written",
        "kavelor: free-log.exp: 2 records begun, 0 without a closing line; 228 bytes written",
        "kavelor: Compu-QB.exp: 1 record begun, 0 without a closing line; 216 bytes written",
        "kavelor: vit-log.exp: 1 record begun, 0 without a closing line; 194 bytes written"]),
    Row("LF-only log", lf(MEAL_MASTER), normal_end(1) + [
        NONE_FOUND,
        "kavelor: warning: log.txt was read as one line: its lines end in LF alone, and only a CR"
        " ends a line",
        "kavelor: warning: to give every line a CR LF end: sed 's/\\r*$/\\r/' log.txt | kavelor -"]),
    Row("LF-only log over 32 KiB", LONG_LF_LOG, [
        "kavelor: log.txt: 0 lines handled",
        "kavelor: log.txt: Illegal function call (line 1: 40920 characters; lines end in CR)",
        FOLDER, NONE_FOUND,
        "kavelor: warning: log.txt was read as one line: its lines end in LF alone, and only a CR"
        " ends a line",
        "kavelor: warning: to give every line a CR LF end: sed 's/\\r*$/\\r/' log.txt | kavelor -"]),
    Row("LF CR log", lf_cr(MEAL_MASTER), normal_end(1) + [
        NONE_FOUND,
        "kavelor: warning: log.txt was read as one line: its lines end in LF CR, and a CR right after an LF"
        " is text to kavelor",
        "kavelor: warning: to give every line a CR LF end: " + LF_CR_CURE]),
    Row("LF CR log over 32 KiB", lf_cr(MEAL_MASTER) * 120, [
        "kavelor: log.txt: 0 lines handled",
        "kavelor: log.txt: Illegal function call (line 1: 42480 characters; lines end in CR)",
        FOLDER, NONE_FOUND,
        "kavelor: warning: log.txt was read as one line: its lines end in LF CR, and a CR right after an LF"
        " is text to kavelor",
        "kavelor: warning: to give every line a CR LF end: " + LF_CR_CURE]),
    Row("stray trigger", crlf("Hello all", "*" * 40, "Just a rule above.", "Bye"), normal_end(4) + [
        NONE_FOUND,
        "kavelor: warning: line 2 ends in \"*****\" but started no Compu-Chef recipe: no trailer"
        " line follows within 2048 lines"]),
    Row("near-miss header with a trailing blank",
        crlf(*(MEAL_MASTER[:1] + [DATABASE_HEADER + " "] + MEAL_MASTER[2:])), normal_end(13) + [
            NONE_FOUND,
            "kavelor: warning: line 2 looks like a Meal-Master header but opened nothing: the first"
            " has 77 characters; a header has exactly 76, or 77 for version 6.14, with its title"
            " from character 15"]),
    Row("near-miss markers",
        crlf("=====< Recipe Extracted from Vittles >=====", "Title: Toast", "*-* ", "Bye",
             "*-*   ", " " + DATABASE_HEADER), normal_end(6) + [
            NONE_FOUND,
            "kavelor: warning: line 6 holds a Meal-Master header one blank to the right, which opens"
            " nothing: a header begins at the line's first character; to move it back: "
            + SHIFTED_HEADER_CURE,
            "kavelor: warning: line 1 looks like a Vittles header but opened nothing: a header"
            " begins exactly \"=====< RECIPE EXTRACTED FROM VITTLES\"",
            "kavelor: warning: lines 3 and 5 hold an export-form marker with blanks around it,"
            " which opens nothing: \"*-*\" must stand alone on its line, and"
            " \"-Begin Recipe Export-\" must begin it"]),
    Row("open record at the end", crlf(*MEAL_MASTER[:8]), normal_end(8) + [
        "kavelor: log-mm.exp: 1 record begun, 1 without a closing line; 141 bytes written",
        "kavelor: warning: log-mm.exp: the record begun at line 2 has no closing line: the log"
        " ended while it was open, and the log's last line (line 8) is not in it"]),
    Row("record cut short",
        crlf(DATABASE_HEADER, "     Title: Toast", "*-*", "(dropped)", "Line A", "*-*",
             "  Toast it.", CLOSING_RULE), normal_end(8) + [
            "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 176 bytes written",
            "kavelor: free-log.exp: 1 record begun, 0 without a closing line; 52 bytes written",
            "kavelor: warning: log-mm.exp: a record was cut short by another format's marker at"
            " line 3: the lines after the marker are not in the record"]),
    Row("second run", crlf(*MEAL_MASTER), normal_end(13) + [
        "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 313 bytes written",
        "kavelor: log-mm.exp was not empty before this run (313 bytes): this run's records follow"
        " the earlier ones, so a second run over the same log gives every record twice"],
        files={"log-mm.exp": MEAL_MASTER_RECORD}),
    Row("later Meal-Master forms", crlf(*LATER_FORMS), normal_end(18) + [
        NONE_FOUND,
        "kavelor: warning: 2 recipes of a later Meal-Master form (\"MMMMM----- Recipe via"
        " Meal-Master\" or \"---------- Recipe via Meal-Master\"), at lines 1 and 12, skipped:"
        " kavelor does not extract that form"]),
    Row("Meal-Master header on the last line", crlf("hi", DATABASE_HEADER), [
        "kavelor: log.txt: 2 lines handled",
        "kavelor: log.txt: Input past end of file (the log ends at line 2, on a Meal-Master header)",
        FOLDER,
        "kavelor: log-mm.exp: 1 record begun, 1 without a closing line; 78 bytes written",
        "kavelor: warning: log-mm.exp: the record begun at line 2 has no closing line: the"
        " failure ended the run"]),
    Row("Vittles line too short", crlf(*(VITTLES[:4] + ["Short title"] + VITTLES[5:])), [
        "kavelor: log.txt: 5 lines handled",
        "kavelor: log.txt: Illegal function call (line 5)",
        FOLDER,
        "kavelor: vit-log.exp: 1 record begun, 1 without a closing line; 23 bytes written",
        "kavelor: warning: vit-log.exp: the record begun at line 1 has no closing line: the"
        " failure ended the run"]),
    Row("empty log", b"", normal_end(0) + [NONE_FOUND]),
    Row("missing log, standard output to a file", None, [
        "kavelor: nosuch.log: File not found"],
        args=["nosuch.log"], stdout_file=True),
    Row("no name typed", None, [
        "kavelor: no log named: Bad file name or number",
        "kavelor: the name was read from standard input; to read a log from a pipe, give `-` as its name"],
        args=[], stdin=b"\n"),
    Row("--help", None, [], args=["--help"], answer="help"),
    Row("--version", None, [], args=["--version"], answer="version"),
    Row("--help as a log", crlf(*MEAL_MASTER), normal_end(13, "--help") + [
        "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 313 bytes written"],
        args=["--help"]),
    Row("--version as a log", crlf(*FREE_FORM), normal_end(7, "--version") + [
        "kavelor: free-log.exp: 1 record begun, 0 without a closing line; 60 bytes written"],
        args=["--version"]),
]


def run_row(row):
    """Runs one row in a fresh folder; answers the harness's Result."""
    log_name = row.args[0] if row.args else "log.txt"
    if not row.stdout_file:
        return harness.run(log=row.log, files=row.files, stdin=row.stdin or None, args=row.args,
                           log_name=log_name)
    directory = harness.folder()
    outside = harness.folder()
    if row.log is not None:
        harness.write(os.path.join(directory, log_name), row.log)
    with open(os.path.join(outside, "t.txt"), "wb") as out:
        completed = subprocess.run(harness.command(row.args), cwd=directory, input=row.stdin,
                                   stdout=out, stderr=subprocess.PIPE, timeout=harness.PATIENCE)
    transcript = harness.read(os.path.join(outside, "t.txt")).decode("utf-8")
    return harness.Result(completed.returncode, transcript, completed.stderr,
                          harness.files_in(directory, omit=(log_name,)), directory)


def as_recorded(run):
    return {"status": run.status, "transcript": run.transcript,
            "files": {name: data.decode("latin-1") for name, data in sorted(run.files.items())}}


def record(path):
    recorded = {row.name: as_recorded(run_row(row)) for row in ROWS if row.answer is None}
    with open(path, "w", encoding="utf-8") as out:
        json.dump(recorded, out, indent=1, sort_keys=True)
        out.write("\n")


def project_version():
    with open(os.path.join(harness.SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as cmake:
        return re.search(r"project\(kavelor VERSION ([0-9.]+)", cmake.read()).group(1)


class RunReportTest(harness.Case):
    @classmethod
    def setUpClass(cls):
        with open(BEFORE_FILE, encoding="utf-8") as recorded:
            cls.before = json.load(recorded)

    def test_table(self):
        for row in ROWS:
            if row.answer is not None:
                continue
            with self.subTest(row.name):
                run = run_row(row)
                # The folder as the program sees it, links resolved.
                folder = os.path.realpath(run.directory)
                expected = "".join(line.replace("{dir}", folder) + "\n" for line in row.report)
                self.assertEqual(expected, run.stderr.decode("utf-8"))
                # Everything but standard error is as it was.
                self.assertEqual(self.before[row.name], as_recorded(run))

    def test_help_and_version(self):
        for row in ROWS:
            if row.answer is None:
                continue
            with self.subTest(row.name):
                run = run_row(row)
                self.assertEqual(0, run.status)
                self.assertEqual(b"", run.stderr)
                self.assertEqual({}, run.files)
                if row.answer == "version":
                    self.assertEqual("kavelor %s\n" % project_version(), run.transcript)
                else:
                    for part in ["Usage: kavelor LOGFILE\n", "kavelor -  ", "log-mm.exp", "free-log.exp", "Compu-QB.exp",
                                 "vit-log.exp", "standard error", "Exit status: 0 after a normal end,"
                                 " 1 after a failure, 2 when the transcript\ncould not all be written",
                                 "128+N after signal N.", "--help     ", "--version  ", "man kavelor"]:
                        self.assertIn(part, run.transcript)
                    self.assertTrue(all(len(line) <= 80 for line in run.transcript.split("\n")))

    def test_log_through_a_pipe(self):
        # Lines read ahead below a trigger, from a pipe, count once they are
        # handed out: the report is the one for the same log in a file.
        for name, log in [("compu-chef", crlf(*COMPU_CHEF)),
                          ("stray trigger", crlf("Hello all", "*" * 40, "Just a rule above.", "Bye"))]:
            with self.subTest(name):
                row = next(row for row in ROWS if row.name == name)
                directory = self.folder()
                completed = subprocess.run(harness.command(["/dev/stdin"]), cwd=directory, input=log,
                                           stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                           timeout=harness.PATIENCE)
                folder = os.path.realpath(directory)
                expected = "".join(line.replace("{dir}", folder).replace("log.txt", "/dev/stdin") + "\n"
                                   for line in row.report)
                self.assertEqual(expected, completed.stderr.decode("utf-8"))
                self.assertEqual(self.before[row.name]["transcript"], completed.stdout.decode("utf-8"))

    def test_line_end_cure_as_given(self):
        # The cure for LF line ends, from a file and from a pipe, run as the
        # report gives it in a fresh folder: nothing is written beside the
        # log, and the record is the one of the log with CR LF ends.
        log = lf(MEAL_MASTER)
        sed = "sed 's/\\r*$/\\r/'"
        # A log named "-" is read as that file, so its cure must feed
        # /dev/stdin, which the file cannot stand in for.
        for name, log_name, args, stdin, cure in [
                ("file", "log.txt", ["log.txt"], None, sed + " log.txt | kavelor -"),
                ("pipe", "log.txt", ["/dev/stdin"], log,
                 "put sed in front of kavelor in the pipe that feeds it: ... | " + sed + " | kavelor -"),
                ("a file named -", "-", ["-"], None, sed + " ./- | kavelor /dev/stdin")]:
            with self.subTest(name):
                directory = self.folder()
                harness.write(os.path.join(directory, log_name), log)
                run = harness.run_in(directory, args, stdin=stdin, omit=(log_name,))
                warning = "kavelor: warning: to give every line a CR LF end: "
                self.assertIn(warning + cure + "\n", run.stderr.decode("utf-8"))
                self.assertEqual({}, run.files)
                command = cure.split(": ")[-1].replace("... | ", "cat log.txt | ")
                fresh = self.folder()
                shutil.copy(os.path.join(directory, log_name), fresh)
                command = re.sub(r"kavelor (-|/dev/stdin)$", lambda m: shlex.quote(harness.BINARY) + " " + m[1],
                                 command)
                completed = subprocess.run(["sh", "-c", command], cwd=fresh, stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                           timeout=harness.PATIENCE)
                self.assertEqual(0, completed.returncode, completed.stderr)
                self.assertEqual({"log-mm.exp": MEAL_MASTER_RECORD}, harness.files_in(fresh, omit=(log_name,)))

    def test_report_lost_changes_nothing(self):
        # Standard error closed, or a pipe whose reader is gone: the run and
        # its exit status stay as they are.
        row = ROWS[0]
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        for name, options in [("closed", {"stderr": subprocess.DEVNULL, "preexec_fn": lambda: os.close(2)}),
                              ("broken pipe", {"stderr": write_end})]:
            with self.subTest(name):
                directory = self.folder()
                harness.write(os.path.join(directory, "log.txt"), row.log)
                completed = subprocess.run(harness.command(["log.txt"]), cwd=directory,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                           timeout=harness.PATIENCE, **options)
                self.assertEqual(0, completed.returncode)
                self.assertEqual(self.before[row.name]["transcript"], completed.stdout.decode("utf-8"))
                self.assertEqual(MEAL_MASTER_RECORD, harness.read(os.path.join(directory, "log-mm.exp")))


if __name__ == "__main__":
    if os.environ.get("KAVELOR_RECORD"):
        record(os.environ["KAVELOR_RECORD"])
    else:
        unittest.main()
