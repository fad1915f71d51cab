"""Whole runs as a Unix user makes them: the log from standard input, the
names and causes on standard error, and standard output that fails.

Each row is one run in a fresh folder, with the standard error it must give
("{dir}" stands for the run's folder, links resolved). What the run leaves
beside standard error (its exit status, transcript and export files) must be
byte for byte what the program gave before any of this, as recorded in
tests/fixtures/unix-runs-before.json; a row that reads standard input ("-")
must leave what the same log gives under its own name. A row that sets
`status` ends otherwise than before, on purpose.

To record that file anew from another build (say one of an older revision):

    KAVELOR_BINARY=<build>/kavelor KAVELOR_RECORD=tests/fixtures/unix-runs-before.json \\
        PYTHONPATH=tests python3 -m e2e.test_unix_runs
"""
import contextlib
import fcntl
import gzip
import hashlib
import json
import os
import re
import shlex
import subprocess
import time
import unittest

import harness
from samples import CLOSING_RULE, DATABASE_HEADER

crlf = harness.crlf

BEFORE_FILE = os.path.join(harness.FIXTURES, "unix-runs-before.json")
NOBODY = 65534


def meal_master(title, closing=CLOSING_RULE):
    return [DATABASE_HEADER, "", "     Title: " + title, "  Categories: Soups", "",
            "      1 c  Water", "", "  Boil it.", closing]


MIX_LOG = harness.fixture("mix-log.txt")
SMALL_LOG = crlf("Hello", *meal_master("Barley Soup"), "Bye")
# Two recipes ended by rules of 5 and 45 hyphens, and a header that stands
# in an open record with no rule before it.
RULES_LOG = crlf("Hello", *meal_master("One", "-----"), "chatter between", *meal_master("Two", "-" * 45 + "  "),
                 *meal_master("Three")[:8], *meal_master("Four"), "Bye")
FOLDER = "kavelor: export folder: {dir}"
RULES_CURE = "perl -015 -pe 's/^(\\n?)(-{5}|-{45}) *(?=\\r?$)/$1" + CLOSING_RULE + "/'"
# Larger than the room its records find beside it on a disk of 64 KiB.
MANY_LOG = b"".join(crlf(*meal_master("Soup number %d" % number)) for number in range(200))


def normal_end(lines, log="log.txt"):
    return ["kavelor: %s: %d lines handled" % (log, lines), "kavelor: %s: read to its end" % log, FOLDER]


WHOLE_TAIL = "kavelor: the whole command tail is the log's name, blanks included"
PROMPT_ENDED = [
    "kavelor: standard input: Input past end of file: it ended at the prompt for the log's name",
    "kavelor: no log was named on the command line, so its name was asked for; name it there (kavelor LOGFILE),"
    " or give `-` to read the log from standard input"]

MIX_FILES = [
    "kavelor: log-mm.exp: 2 records begun, 0 without a closing line; 583 bytes written",
    "kavelor: free-log.exp: 2 records begun, 0 without a closing line; 228 bytes written",
    "kavelor: Compu-QB.exp: 1 record begun, 0 without a closing line; 216 bytes written",
    "kavelor: vit-log.exp: 1 record begun, 0 without a closing line; 194 bytes written"]


class Row:
    """One run of the table.

    `log` is written as log.txt (None: no log). `args` default to
    ["log.txt"]. `stdin` is "pipe" (the log through a pipe), "file" (the
    log redirected from its file) or bytes. `setup(directory, case)` makes
    what else the run needs and may answer a context manager that lasts the
    run. `same_as` names the arguments whose run the recorded transcript and
    files come from, when they differ from the row's own. `stdout` is
    "pipe", "full" (/dev/full) or "head" (a reader that takes 100 bytes and
    goes). `as_nobody` runs as an unprivileged user where the tests run as
    root, who ignores permission bits. `contains` lists patterns of lines
    that the report must hold, in place of the whole report, for a row
    whose other lines (the counts after a held write failed on a full
    disk) are not this table's concern.
    """

    def __init__(self, name, log, report, args=None, stdin=None, setup=None, same_as=None, stdout="pipe",
                 status=None, as_nobody=False, contains=None):
        self.name = name
        self.log = log
        self.report = report
        self.args = ["log.txt"] if args is None else args
        self.stdin = stdin
        self.setup = setup
        self.same_as = same_as
        self.stdout = stdout
        self.status = status
        self.as_nobody = as_nobody
        self.contains = contains


def named_log_mm(directory, case):
    os.rename(os.path.join(directory, "log.txt"), os.path.join(directory, "log-mm.exp"))


def log_mm_linked(directory, case):
    os.symlink("log.txt", os.path.join(directory, "log-mm.exp"))


def name_dash(directory, case):
    os.rename(os.path.join(directory, "log.txt"), os.path.join(directory, "-"))


@contextlib.contextmanager
def held_by_another_run(directory, case):
    """Another run in the same folder, with log-mm.exp open (a Meal-Master
    header read) while it waits for the rest of its log on a pipe, for as
    long as this run lasts; then it reads to its end."""
    other = subprocess.Popen(harness.command(["/dev/stdin"]), cwd=directory, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        other.stdin.write(crlf("Hello", DATABASE_HEADER, "", "     Title: Held"))
        other.stdin.flush()
        path = os.path.join(directory, "log-mm.exp")
        for _ in range(int(harness.PATIENCE / 0.01)):
            if os.path.exists(path):
                with open(path, "rb") as probe:
                    try:
                        fcntl.flock(probe, fcntl.LOCK_EX | fcntl.LOCK_NB)
                        fcntl.flock(probe, fcntl.LOCK_UN)
                    except BlockingIOError:
                        break
            time.sleep(0.01)
        else:
            raise AssertionError("the other run never locked log-mm.exp")
        yield
    finally:
        other.stdin.close()
        other.wait(timeout=harness.PATIENCE)


class _NoCase:
    """Stands in for a test case where none is at hand (when recording)."""

    def skipTest(self, reason):
        raise unittest.SkipTest(reason)


@contextlib.contextmanager
def full_disk(directory, case):
    """The run's folder on a disk of 64 KiB, the log on it too: the export
    file meets a full disk after a few dozen records."""
    with harness.Case.small_disk(case or _NoCase(), directory, "size=64k"):
        harness.write(os.path.join(directory, "log.txt"), MANY_LOG)
        yield


def unreadable(directory, case):
    os.chmod(os.path.join(directory, "log.txt"), 0)


def read_only_folder(directory, case):
    os.chmod(directory, 0o555)


ROWS = [
    Row("- from a pipe", MIX_LOG, normal_end(174, "standard input") + MIX_FILES, args=["-"], stdin="pipe",
        same_as=["log.txt"]),
    Row("- from a redirected file", MIX_LOG, normal_end(174, "standard input") + MIX_FILES, args=["-"],
        stdin="file", same_as=["log.txt"]),
    Row("a file named -", SMALL_LOG, normal_end(11, "-") + [
        "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 239 bytes written"],
        args=["-"], setup=name_dash),
    Row("a name read at the prompt from a pipe", MIX_LOG, [
        "kavelor: Area: USRobotics HST" + " " * 34 + "Date: 27 Jul 92  20:26:55: File not found",
        "kavelor: the name was read from standard input; to read a log from a pipe, give `-` as its name"],
        args=[], stdin="pipe"),
    Row("-h", None, ["kavelor: -h: File not found", "kavelor: Try 'kavelor --help'"], args=["-h"]),
    Row("a lock held by another run", SMALL_LOG, [
        "kavelor: log.txt: 2 lines handled",
        "kavelor: log-mm.exp: Permission denied (line 2): another program holds a lock on log-mm.exp",
        FOLDER, "kavelor: nothing could be written to the export files"], setup=held_by_another_run),
    Row("an unreadable log", SMALL_LOG, [
        "kavelor: log.txt: Path/File access error: cannot read log.txt (permission denied)"],
        setup=unreadable, as_nobody=True),
    Row("a read-only folder", SMALL_LOG, [
        "kavelor: log.txt: 2 lines handled",
        "kavelor: log-mm.exp: Path/File access error (line 2): cannot create log-mm.exp in {dir}"
        " (the folder is not writable)", FOLDER, "kavelor: nothing could be written to the export files"],
        setup=read_only_folder, as_nobody=True),
    Row("a full disk", None, None, setup=full_disk, contains=[
        r"kavelor: [^:]+: Disk full \(line [0-9]+\): no space left on the device"]),
    Row("recipes that end in rules of 5 and 45 hyphens", RULES_LOG, normal_end(38) + [
        "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; 763 bytes written",
        "kavelor: warning: log-mm.exp: 2 recipes end in a rule that is not a closing line (1 of 5 hyphens,"
        " 1 of 45, at lines 10 and 20); each record stays open, and the recipes after it, with the text"
        " between them, join it",
        "kavelor: warning: log-mm.exp: a closing line has 77 characters with hyphens from 15 to 58; to make"
        " those rules closing lines: " + RULES_CURE + " log.txt | kavelor -",
        "kavelor: warning: a Meal-Master header inside an open record, at line 29, opened no record: it was"
        " copied into the record before it"]),
    Row("standard output to /dev/full", MIX_LOG, normal_end(174) + MIX_FILES + [
        "kavelor: standard output: no space left on the device; the transcript is cut short,"
        " the export files are whole"], stdout="full", status=2),
    # A transcript larger than a pipe holds, so that the reader is gone
    # while the run still writes it.
    Row("standard output to a reader that takes 100 bytes", MANY_LOG * 4, normal_end(7200) + [
        "kavelor: log-mm.exp: 800 records begun, 0 without a closing line; 193960 bytes written"],
        stdout="head"),
    Row("- and more", None, ["kavelor: - x: File not found: no file is named '- x'", WHOLE_TAIL,
                             "kavelor: Try 'kavelor --help'"], args=["-", "x"]),
    Row("a name and more", SMALL_LOG, ["kavelor: log.txt extra: File not found: no file is named 'log.txt extra'",
                                       WHOLE_TAIL], args=["log.txt", "extra"]),
    Row("an option before the name", SMALL_LOG, [
        "kavelor: --verbose log.txt: File not found: no file is named '--verbose log.txt'", WHOLE_TAIL,
        "kavelor: Try 'kavelor --help'"], args=["--verbose", "log.txt"]),
    Row("an option before a path", SMALL_LOG, [
        "kavelor: --verbose sub/log.txt: Path not found: no folder is named '--verbose sub'", WHOLE_TAIL,
        "kavelor: Try 'kavelor --help'"], args=["--verbose", "sub/log.txt"]),
    # An empty tail, or one of blanks, asks for the name, and standard
    # input ends there.
    Row("no name, standard input empty", SMALL_LOG, PROMPT_ENDED, args=[]),
    Row("an empty name, standard input empty", SMALL_LOG, PROMPT_ENDED, args=[""]),
    Row("a blank name, standard input empty", SMALL_LOG, PROMPT_ENDED, args=[" "]),
    Row("no name, standard input an empty pipe", SMALL_LOG, PROMPT_ENDED, args=[], stdin=b""),
    Row("a log named as an export file", MIX_LOG, [
        "kavelor: log-mm.exp: 41 lines handled",
        "kavelor: log-mm.exp: File already open (line 41): the log is the export file log-mm.exp; export files"
        " are written in the current folder: run kavelor in another folder, or on a copy of the log",
        FOLDER, "kavelor: nothing could be written to the export files"],
        args=["log-mm.exp"], setup=named_log_mm),
    Row("an export file that is a link to the log", MIX_LOG, [
        "kavelor: log.txt: 41 lines handled",
        "kavelor: log-mm.exp: File already open (line 41): the log log.txt is the export file log-mm.exp;"
        " export files are written in the current folder: run kavelor in another folder, or on a copy of the"
        " log", FOLDER, "kavelor: nothing could be written to the export files"], setup=log_mm_linked),
]


def shown(row):
    """The run whose transcript and files a row must give."""
    return row.same_as or row.args


def record_key(row):
    return row.name


def run_row(row, case=None):
    """Runs one row in a fresh folder; answers (status, transcript, stderr, files, folder)."""
    directory = harness.folder()
    if row.log is not None:
        harness.write(os.path.join(directory, "log.txt"), row.log)
    during = row.setup(directory, case) if row.setup else None
    nobody = row.as_nobody and os.geteuid() == 0
    if nobody:
        os.chown(directory, 0, 0)
    options = {}
    if nobody:
        def become_nobody():
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        options["preexec_fn"] = become_nobody
    stdin_file = None
    if row.stdin == "file":
        stdin_file = open(os.path.join(directory, "log.txt"), "rb")
        options["stdin"] = stdin_file
    elif row.stdin == "pipe":
        options["stdin"] = subprocess.PIPE
        data = row.log
    elif row.stdin is None:
        options["stdin"] = subprocess.DEVNULL
        data = None
    else:
        options["stdin"] = subprocess.PIPE
        data = row.stdin
    if row.stdin == "file":
        data = None
    out_file = None
    if row.stdout == "full":
        out_file = open("/dev/full", "wb")
        options["stdout"] = out_file
    else:
        options["stdout"] = subprocess.PIPE
    with (during if during is not None else contextlib.nullcontext()):
        process = subprocess.Popen(harness.command(row.args), cwd=directory, stderr=subprocess.PIPE, **options)
        if row.stdout == "head":
            if data is not None:
                process.stdin.write(data)
                process.stdin.close()
            transcript = process.stdout.read(100)
            process.stdout.close()
            stderr = process.stderr.read()
            process.stderr.close()
            process.wait(timeout=harness.PATIENCE)
        else:
            transcript, stderr = process.communicate(data, timeout=harness.PATIENCE)
    for opened in (stdin_file, out_file):
        if opened is not None:
            opened.close()
    if row.stdout == "full":
        transcript = None
    os.chmod(directory, 0o755)
    omit = ("log.txt", "-")
    files = {name: data.decode("latin-1") for name, data in sorted(harness.files_in(directory, omit).items())}
    return process.returncode, None if transcript is None else transcript.decode("utf-8"), stderr, files, directory


def digest(text):
    """A text as the record keeps it: whole when short, else by its size and hash."""
    if text is None or len(text) <= 4096:
        return text
    data = text.encode("utf-8")
    return "%d bytes, sha256 %s" % (len(data), hashlib.sha256(data).hexdigest())


def as_recorded(status, transcript, files):
    return {"status": status, "transcript": digest(transcript),
            "files": {name: digest(data) for name, data in files.items()}}


def record(path):
    """What the program gives for each row's shown run, with no standard
    input of its own to read and standard output to a pipe."""
    recorded = {}
    for row in ROWS:
        base = Row(row.name, row.log, [], args=shown(row), setup=row.setup, as_nobody=row.as_nobody,
                   stdin=row.stdin if row.same_as is None else None)
        status, transcript, _, files, _ = run_row(base)
        if row.stdout == "head":
            transcript = transcript.encode("utf-8")[:100].decode("utf-8")
        recorded[record_key(row)] = as_recorded(status, transcript, files)
    with open(path, "w", encoding="utf-8") as out:
        json.dump(recorded, out, indent=1, sort_keys=True)
        out.write("\n")


class ArchiveRulesTest(harness.Case):
    """The ffts.com archive of 1,024 Meal-Master recipes with CR LF line
    ends (mm-ffts-1k-crlf.txt.gz): 803 recipes end in 5 hyphens and 20 in
    45, so their records never close. The report names those rules, and
    its cure alone, run as given in a fresh folder, closes every record
    (test_cures follows every cure of the archive)."""

    def test_rules_and_their_cure(self):
        with gzip.open(os.path.join(harness.FIXTURES, "mm-ffts-1k-crlf.txt.gz"), "rb") as handle:
            log = handle.read()
        run = harness.run(log=log)
        report = run.stderr.decode("utf-8").splitlines()
        self.assertIn("kavelor: log-mm.exp: 201 records begun, 1 without a closing line; 1361345 bytes written",
                      report)
        self.assertIn("kavelor: warning: log-mm.exp: 823 recipes end in a rule that is not a closing line"
                      " (803 of 5 hyphens, 20 of 45, at lines 3196, 3229, 3270 and 820 more); each record"
                      " stays open, and the recipes after it, with the text between them, join it", report)
        lead = ("kavelor: warning: log-mm.exp: a closing line has 77 characters with hyphens from 15 to 58;"
                " to make those rules closing lines: ")
        cures = [line[len(lead):] for line in report if line.startswith(lead)]
        self.assertEqual([RULES_CURE + " log.txt | kavelor -"], cures)
        self.assertFalse(any("header inside an open record" in line for line in report))

        fresh = self.folder()
        harness.write(os.path.join(fresh, "log.txt"), log)
        command = cures[0].replace("| kavelor -", "| " + shlex.quote(harness.BINARY) + " -")
        completed = subprocess.run(["sh", "-c", command], cwd=fresh, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=harness.PATIENCE)
        self.assertEqual(0, completed.returncode, completed.stderr)
        cured = completed.stderr.decode("utf-8").splitlines()
        self.assertIn("kavelor: log-mm.exp: 1022 records begun, 0 without a closing line; 1416418 bytes written",
                      cured)
        self.assertFalse(any("rule that is not a closing line" in line for line in cured))
        records = harness.read(os.path.join(fresh, "log-mm.exp")).split(b"\r\n")
        self.assertEqual(1022, records.count(DATABASE_HEADER.encode()))
        self.assertEqual(1022, records.count(CLOSING_RULE.encode()))


class UnixRunsTest(harness.Case):
    @classmethod
    def setUpClass(cls):
        with open(BEFORE_FILE, encoding="utf-8") as recorded:
            cls.before = json.load(recorded)

    def test_table(self):
        for row in ROWS:
            with self.subTest(row.name):
                status, transcript, stderr, files, directory = run_row(row, self)
                folder = os.path.realpath(directory)
                text = stderr.decode("utf-8")
                if row.contains is None:
                    expected = "".join(line.replace("{dir}", folder) + "\n" for line in row.report)
                    self.assertEqual(expected, text)
                else:
                    for pattern in row.contains:
                        self.assertRegex(text, "(?m)^" + pattern.replace("{dir}", re.escape(folder)) + "$")
                before = self.before[record_key(row)]
                got = as_recorded(status, transcript, files)
                self.assertEqual(before["status"] if row.status is None else row.status, status)
                self.assertEqual(before["files"], got["files"])
                if transcript is not None:
                    self.assertEqual(before["transcript"], got["transcript"])


if __name__ == "__main__":
    if os.environ.get("KAVELOR_RECORD"):
        record(os.environ["KAVELOR_RECORD"])
    else:
        unittest.main()
