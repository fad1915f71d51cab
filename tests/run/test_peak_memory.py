"""The run's peak resident memory, measured: the built binary on the largest
shapes of log known, from a file and through a pipe, with standard output a
file and a terminal, peaks under 16 MiB (kPeakMemory in run/memory_budget.h),
and a run over a small log under the program's own row of that table.

Each run goes behind the peak_memory wrapper of the tests, which forks,
waits and reads the child's peak from getrusage: in a tmux pane the run is
no child of the test, and a child forked from the test itself would count
the test's own memory until it ran the binary. It is a bound, not a timing.
Under the sanitizers the figure holds their shadow memory, so the test
skips itself there.
"""
import os
import re
import shlex
import shutil
import subprocess
import unittest

import harness
from terminal import pane

PEAK_KIB = 16 * 1024
WRAPPER = os.environ.get("KAVELOR_PEAK_MEMORY") or os.path.join(
    os.environ.get("KAVELOR_BUILD_DIR", "build"), "tests", "peak_memory")
BUDGET = os.path.join(harness.SOURCE_DIR, "src", "run", "memory_budget.h")

COURTESY = "    *** Recipe courtesy of Compu-Chef (tm). ***"


def sanitized():
    """Whether the binary is built with a sanitizer."""
    try:
        with open(shutil.which(harness.BINARY) or harness.BINARY, "rb") as handle:
            binary = handle.read()
    except OSError:
        return False
    return b"__asan_init" in binary or b"__tsan_init" in binary


def program_row_kib():
    """The program's own row of the memory budget, in KiB."""
    with open(BUDGET, encoding="utf-8") as handle:
        match = re.search(r"kProgramBytes = (\d+) \* 1024;", handle.read())
    assert match, "kProgramBytes not found in " + BUDGET
    return int(match.group(1))


def compu_chef_bodies(width):
    """Three Compu-Chef recipes with bodies of 2,030 lines of `width`
    characters, the first two back to back, each of the first and the last
    with a line ending in asterisks inside its body: the window holds a
    body of several MiB while the export bytes and the transcript of its
    lines are held."""
    def recipe(number, rule_inside):
        body = ["  %04d cups of everything %s" % (line, "e" * width) for line in range(2030)]
        if rule_inside:
            body[1015] = "  a rule inside the body " + "*" * 20
        return harness.crlf("*" * 40, "*****     Big Soup %d *****" % number, "*" * 40, "",
                            "  Category    : Soups", "", "  Serves      :   4", "", "  Ingredients",
                            *body, COURTESY)
    return (harness.crlf("hello") + recipe(1, True) + recipe(2, False) + harness.crlf("chat")
            + recipe(3, True) + harness.crlf("bye", "end"))


def deep_looks():
    """Two lines ending in "*****" with no trailer below them, the second
    within the first's 2,048 lines: each look reads its 2,048 lines of
    12,000 characters, far past the window's memory, and hands them back."""
    def lines(first, count):
        return b"".join(b"%05d %s\r\n" % (number, b"y" * 12000) for number in range(first, first + count))
    return (harness.crlf("hello", "x *****") + lines(0, 1000) + harness.crlf("y *****")
            + lines(1000, 2100) + harness.crlf("bye", "end"))


def long_lines():
    """600 lines of the longest length read, then a line too long, which
    the run measures before it fails."""
    return (b"".join(bytes([65 + number % 26]) * 32766 + b"\r\n" for number in range(600))
            + b"z" * 40000 + b"\r\nend\r\n")


def nuls_below_a_trigger():
    """A trigger line, then 100 MB of NULs, which are dropped, then two lines."""
    return b"x *****\r\n" + bytes(100 * 1000 * 1000) + b"line one\r\nline two\r\n"


@unittest.skipUnless(os.access(WRAPPER, os.X_OK), "the peak_memory wrapper is not built")
@unittest.skipIf(sanitized(), "the binary is built with a sanitizer, whose shadow memory the figure would hold")
class PeakMemoryTest(harness.Case):
    def measure(self, log_path, how, status):
        """Runs the binary on the log behind the wrapper, standard output a
        file, and answers its peak in KiB."""
        directory = self.folder()
        figure = os.path.join(directory, "peak")
        name = "-" if how == "pipe" else log_path
        command = " ".join(shlex.quote(a) for a in [WRAPPER, figure, harness.BINARY, name])
        if how == "pipe":
            command = "cat %s | %s" % (shlex.quote(log_path), command)
        completed = subprocess.run(command + " > transcript.out 2> report", shell=True, cwd=directory,
                                   stdin=subprocess.DEVNULL, timeout=harness.PATIENCE)
        return self.figure(figure, status, completed.returncode, directory)

    def measure_on_terminal(self, log_path):
        terminal = pane.Pane()
        self.addCleanup(terminal.close)
        figure = terminal.path("peak")
        terminal.start([log_path], wrapper=[WRAPPER, figure])
        return self.figure(figure, 0, terminal.wait_status(), terminal.directory)

    def figure(self, path, status, returned, directory):
        with open(path) as handle:
            child_status, kib = (int(word) for word in handle.read().split())
        report = harness.read(os.path.join(directory, "report")).decode(errors="replace")
        self.assertEqual(status, child_status, report)
        self.assertEqual(status, returned, report)
        return kib

    def test_the_largest_shapes_stay_under_the_peak(self):
        logs = self.folder()
        shapes = [
            ("Compu-Chef bodies of 2.3 MB", compu_chef_bodies(1100), 0, ["file"]),
            ("Compu-Chef bodies of 3.5 MB", compu_chef_bodies(1700), 0, ["file", "pipe", "terminal"]),
            ("Compu-Chef bodies of 4.5 MB", compu_chef_bodies(2200), 0, ["file"]),
            ("deep looks", deep_looks(), 0, ["file", "pipe", "terminal"]),
            ("lines of 32,766 characters, then one too long", long_lines(), 1, ["file", "pipe"]),
            ("100 MB of NULs below a trigger", nuls_below_a_trigger(), 0, ["file", "pipe"]),
        ]
        figures = []
        for number, (what, data, status, ways) in enumerate(shapes):
            path = os.path.join(logs, "log-%d.txt" % number)
            harness.write(path, data)
            del data
            for how in ways:
                with self.subTest(what, how=how):
                    kib = self.measure_on_terminal(path) if how == "terminal" else self.measure(path, how, status)
                    figures.append("%s, %s: %d KiB" % (what, how, kib))
                    self.assertLess(kib, PEAK_KIB, "\n".join(figures))
            os.unlink(path)

    def test_a_small_run_stays_under_the_programs_row(self):
        path = os.path.join(self.folder(), "log.txt")
        harness.write(path, harness.crlf("a", "b", "c", "d"))
        kib = self.measure(path, "file", 0)
        self.assertLessEqual(kib, program_row_kib())


if __name__ == "__main__":
    unittest.main()
