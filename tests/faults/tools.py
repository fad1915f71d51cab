"""Helpers for the fault tests: logs of many recipes, a log fed through a
FIFO step by step, the reading rules as a model, and the failure report."""
import array
import fcntl
import os
import re
import shutil
import signal
import subprocess
import tempfile
import termios
import time
import unittest

from e2e import harness

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"
VITTLES_HEADER = "=====< RECIPE EXTRACTED FROM VITTLES 1.3 >====="
COURTESY = "    *** Recipe courtesy of Compu-Chef (tm). ***"
HIT_ANY_KEY = "Hit any key to return to system"
EXPORT_NAMES = ["log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"]

# Long enough for any step of a run on a loaded machine.
PATIENCE = 120


def report_pattern(message):
    return re.compile(re.escape(message) + r" in module MAVRENTA at address 1F4B:[0-9A-F]{4}\Z")


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def meal_master(tag, body_lines=3, width=40):
    """A Meal-Master record as it stands in the log; log-mm.exp receives it
    unchanged."""
    body = ["%s %04d %s" % (tag, number, "m" * width) for number in range(body_lines)]
    return harness.crlf(DATABASE_HEADER, *body, CLOSING_RULE)


def export_form(tag, body_lines=3, width=40):
    """An export-form record as it stands in the log."""
    body = ["%s %04d %s" % (tag, number, "f" * width) for number in range(body_lines)]
    return harness.crlf(BEGIN + " " + tag, *body, END)


def reference_files(log):
    """The export files that a whole run on the log leaves."""
    result = harness.run(log=log)
    assert result.status == 0, result.transcript[-300:]
    return result.files


def compu_chef(tag):
    log = harness.crlf("*" * 40, "*****     %s Soup *****" % tag, "*" * 40, "",
                       "  Category    : Soups, %s" % tag, "", "  Serves      :   4 servings", "",
                       "  Ingredients", "  2 cups %s" % tag, "", "  Simmer.", COURTESY)
    return log


def vittles(tag):
    log = harness.crlf(VITTLES_HEADER, "Recipe #1 of 1", "=" * 40, "Printed today",
                       "Recipe title...: %s Pie" % tag, "Keywords.......: Pies, %s" % tag,
                       "Source.........: %s" % tag, "Serves 6", "", "1 lb %s" % tag, "Bake.",
                       "--- end")
    return log


def recipes_log(tag, count, chat=True):
    """A log of `count` rounds of one recipe of each format, every line of
    them marked with `tag`."""
    parts = []
    for number in range(count):
        label = "%s%05d" % (tag, number)
        if chat:
            parts.append(harness.crlf("chat %s" % label, ""))
        parts.append(meal_master(label))
        parts.append(export_form(label))
        parts.append(compu_chef(label))
        parts.append(vittles(label))
    return b"".join(parts)


def read_lines(data):
    """The log's lines by the reading rules, byte by byte."""
    lines, at = [], 0
    while at < len(data) and data[at] != 0x1A:
        line, after_line_feed = bytearray(), False
        while at < len(data) and data[at] != 0x1A:
            byte = data[at]
            at += 1
            if byte == 0x0D and not after_line_feed:
                if at < len(data) and data[at] == 0x0A:
                    at += 1
                break
            if byte != 0:
                line.append(byte)
            after_line_feed = byte == 0x0A
        lines.append(bytes(line))
    return lines


def split_records(data, opening, closing):
    """The records of an export file, each a list of lines (CR LF parted),
    cut at the opening lines; `closing` is checked by the caller."""
    records = []
    for line in data.split(b"\r\n")[:-1] if data.endswith(b"\r\n") else data.split(b"\r\n"):
        if line.startswith(opening):
            records.append([line])
        elif records:
            records[-1].append(line)
        else:
            records.append([line])
    return records


class FifoFeeder:
    """A log fed to a run through a FIFO, so that a test can act between
    lines. `wait_until_blocked` returns once the run has taken every byte
    fed so far and waits for more."""

    def __init__(self, directory, name="log.txt"):
        self.path = os.path.join(directory, name)
        os.mkfifo(self.path)
        self.handle = None
        self.process = None

    def start(self, process):
        """Call after the run has been started on the FIFO's name."""
        self.process = process
        deadline = time.monotonic() + PATIENCE
        while True:
            try:
                self.handle = os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
                break
            except OSError:
                if process.poll() is not None or time.monotonic() > deadline:
                    raise AssertionError("the run never opened its log")
                time.sleep(0.01)
        os.set_blocking(self.handle, True)

    def feed(self, data):
        view = memoryview(data)
        while view:
            written = os.write(self.handle, view)
            view = view[written:]

    def unread(self):
        buffered = array.array("i", [0])
        fcntl.ioctl(self.handle, termios.FIONREAD, buffered)
        return buffered[0]

    def wait_until_blocked(self):
        deadline = time.monotonic() + PATIENCE
        quiet = 0
        while quiet < 3:
            if self.process.poll() is not None:
                raise AssertionError("the run ended early with status %d" % self.process.returncode)
            if time.monotonic() > deadline:
                raise AssertionError("the run did not take its log")
            if self.unread() == 0 and process_state(self.process.pid) == "S":
                quiet += 1
            else:
                quiet = 0
            time.sleep(0.02)

    def close(self):
        if self.handle is not None:
            os.close(self.handle)
            self.handle = None


def process_state(pid):
    try:
        with open("/proc/%d/stat" % pid) as handle:
            return handle.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return "?"


class FaultCase(unittest.TestCase):
    """A fresh directory per test; processes started with `start` are
    killed and reaped at the end."""

    def setUp(self):
        self.directory = tempfile.mkdtemp(prefix="kavelor-faults-")
        self.addCleanup(shutil.rmtree, self.directory, True)
        self.processes = []
        self.addCleanup(self.reap)

    def path(self, name):
        return os.path.join(self.directory, name)

    def start(self, args, cwd=None, stdout_name="transcript.out", **options):
        """Starts the binary; standard output goes to a file in the test's
        directory unless `stdout` is given."""
        if "stdout" not in options:
            options["stdout"] = open(self.path(stdout_name), "wb")
            self.addCleanup(options["stdout"].close)
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.PIPE)
        process = subprocess.Popen([harness.BINARY] + list(args), cwd=cwd or self.directory, **options)
        self.processes.append(process)
        return process

    def reap(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            try:
                process.communicate(timeout=PATIENCE)
            except (subprocess.TimeoutExpired, ValueError):
                pass

    def finish(self, process):
        """Waits for the run's end and answers its status and stderr."""
        try:
            _, errors = process.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the run did not end")
        return process.returncode, errors or b""

    def transcript_lines(self, name="transcript.out"):
        text = read(self.path(name)).decode("utf-8")
        if text.endswith("\n"):
            text = text[:-1]
        return text.split("\n")

    def assertReport(self, lines, message):
        self.assertRegex(lines[-1], report_pattern(message))
        self.assertEqual("", lines[-2])
        self.assertNotIn("End of file reached", lines)
        self.assertNotIn(HIT_ANY_KEY, lines)

    def run_quiet(self, args, cwd=None, timeout=PATIENCE, **options):
        completed = subprocess.run([harness.BINARY] + list(args), cwd=cwd or self.directory,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=timeout, **options)
        lines = completed.stdout.decode("utf-8")
        if lines.endswith("\n"):
            lines = lines[:-1]
        return completed.returncode, lines.split("\n"), completed.stderr


def signal_name(number):
    return signal.Signals(number).name
