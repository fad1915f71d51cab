"""Whole runs under valgrind's memcheck: no memory error and no block left
unfreed, on a normal end, on failures, on a signal and with a Compu-Chef
recipe large enough to be held outside memory."""
import os
import re
import shutil
import signal
import subprocess
import unittest

import harness
from faults import tools

VALGRIND = shutil.which("valgrind")


def built_with_address_sanitizer():
    try:
        with open(shutil.which(harness.BINARY) or harness.BINARY, "rb") as handle:
            return b"__asan_init" in handle.read()
    except OSError:
        return False


@unittest.skipIf(VALGRIND is None, "valgrind is not installed")
@unittest.skipIf(built_with_address_sanitizer(),
                 "the binary is built with AddressSanitizer, which memcheck cannot run")
class MemcheckTest(tools.FaultCase):
    def memcheck(self):
        """The valgrind command that a run goes behind, and its report's path."""
        log = self.path("memcheck.txt")
        wrapper = [VALGRIND, "--tool=memcheck", "--leak-check=full", "--show-leak-kinds=all",
                   "--errors-for-leak-kinds=all", "--error-exitcode=99", "--log-file=" + log]
        return wrapper, log

    def assertClean(self, status, log):
        report = harness.read(log).decode(errors="replace")
        self.assertNotEqual(99, status, report)
        self.assertRegex(report, r"ERROR SUMMARY: 0 errors", report)
        self.assertTrue("All heap blocks were freed" in report
                        or re.search(r"in use at exit: 0 bytes", report), report)

    def run_memcheck(self, log_bytes, expected_status, files=None, through_pipe=False):
        for name in os.listdir(self.directory):
            path = self.path(name)
            if os.path.isdir(path):
                shutil.rmtree(path)
            else:
                os.unlink(path)
        harness.write(self.path("log.txt"), log_bytes)
        for name, data in (files or {}).items():
            if data is None:
                os.mkdir(self.path(name))
            else:
                harness.write(self.path(name), data)
        wrapper, report = self.memcheck()
        args = ["/dev/stdin"] if through_pipe else ["log.txt"]
        result = self.run_to_end(args, wrapper=wrapper, transcript=False, timeout=600,
                                 stdin=log_bytes if through_pipe else None)
        self.assertClean(result.status, report)
        self.assertEqual(expected_status, result.status)

    def test_runs_under_memcheck(self):
        # Within the 2,048 lines a recipe may have, but over 2 MiB; and the
        # same lines below a trigger with no trailer, handed back to the scan.
        body = ["  %04d cups of everything %s" % (number, "e" * 3000) for number in range(2000)]
        head = ["*" * 40, "*****     Big Soup *****", "*" * 40, "",
                "  Category    : Soups", "", "  Serves      :   4", ""]
        big_compu_chef = harness.crlf(*head, *body, tools.COURTESY)
        false_trigger = harness.crlf(*head, *body, "no trailer", "", tools.DATABASE_HEADER)
        cases = [
            ("the mixed fixture", harness.fixture("mix-log.txt"), 0, None),
            ("recipes of every format", tools.recipes_log("vg", 40), 0, None),
            ("an old export file with 1Ah", tools.recipes_log("old", 2), 0,
             {"log-mm.exp": b"earlier\r\n\x1a\x1a", "free-log.exp": b"x" * 300}),
            ("a Compu-Chef recipe held outside memory", big_compu_chef, 0, None),
            ("lines read ahead and handed back", false_trigger, 1, None),
            ("a read past the end", harness.crlf("chat", tools.DATABASE_HEADER), 1, None),
            ("a line too long", b"z" * 40000, 1, None),
            ("a directory under an export name", tools.recipes_log("dir", 2), 1,
             {"vit-log.exp": None}),
        ]
        for name, log_bytes, status, files in cases:
            with self.subTest(name):
                self.run_memcheck(log_bytes, status, files)
        # Through a pipe, what is read ahead beyond 2 MiB goes to a scratch file.
        for name, log_bytes, status in [("a recipe through a pipe", big_compu_chef, 0),
                                        ("lines handed back through a pipe", false_trigger, 1)]:
            with self.subTest(name):
                self.run_memcheck(log_bytes, status, through_pipe=True)

    def test_signal_under_memcheck(self):
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        wrapper, report = self.memcheck()
        process = self.start(["log.txt"], wrapper=wrapper, stdout=subprocess.DEVNULL)
        feeder.start(process)
        feeder.feed(tools.recipes_log("sig", 3) + harness.crlf(tools.DATABASE_HEADER, "cut") + b"n")
        feeder.wait_until_blocked()
        process.send_signal(signal.SIGTERM)
        status, _ = self.finish(process)
        self.assertClean(status, report)
        self.assertEqual(128 + signal.SIGTERM, status)
