"""Helpers for the fault tests: logs of many recipes, a log fed through a
FIFO step by step, the reading rules as a model, and a test case with a
folder of its own."""
import array
import fcntl
import os
import termios
import time

import harness

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77
BEGIN = "-Begin Recipe Export-"
END = "-End Recipe Export-"
VITTLES_HEADER = "=====< RECIPE EXTRACTED FROM VITTLES 1.3 >====="
COURTESY = "    *** Recipe courtesy of Compu-Chef (tm). ***"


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
        deadline = time.monotonic() + harness.PATIENCE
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
        deadline = time.monotonic() + harness.PATIENCE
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


class FaultCase(harness.Case):
    """A fresh folder per test, where the binary runs unless told otherwise."""

    def setUp(self):
        self.directory = self.folder()

    def path(self, name):
        return os.path.join(self.directory, name)

    def start(self, args, cwd=None, stdout_name="transcript.out", **options):
        """Starts the binary; standard output goes to a file in the test's
        folder unless `stdout` is given."""
        if "stdout" not in options:
            options["stdout"] = open(self.path(stdout_name), "wb")
            self.addCleanup(options["stdout"].close)
        return super().start(args, cwd or self.directory, **options)

    def transcript_lines(self, name="transcript.out"):
        text = harness.read(self.path(name)).decode("utf-8")
        if text.endswith("\n"):
            text = text[:-1]
        return text.split("\n")

    def assertReport(self, lines, message):
        self.assertRegex(lines[-1], harness.report_pattern(message))
        self.assertEqual("", lines[-2])
        self.assertNotIn("End of file reached", lines)
        self.assertNotIn(harness.HIT_ANY_KEY, lines)

    def run_to_end(self, args, cwd=None, **options):
        """Runs the binary to its end in the test's folder (or `cwd`)."""
        return harness.run_in(cwd or self.directory, args, **options)
