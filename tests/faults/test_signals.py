"""SIGINT, SIGTERM and SIGHUP in the middle of a record: the run writes out
what it holds, closes its files and ends with status 128 plus the signal's
number; every line read before the signal is in the export file. The same
at once while output waits for a reader that takes nothing."""
import fcntl
import os
import pty
import signal
import subprocess
import time
import unittest

import harness
from faults import tools


class SignalMidRecordTest(tools.FaultCase):
    # Each format's opening and closing line in the log, and the closing
    # line its file receives.
    OPENINGS = {
        "log-mm.exp": (tools.DATABASE_HEADER, tools.CLOSING_RULE),
        "free-log.exp": (tools.BEGIN + " cut by a signal", tools.END),
    }

    def run_until_signal(self, number, name):
        directory = self.path("%s-%s" % (signal.Signals(number).name, name))
        os.mkdir(directory)
        feeder = tools.FifoFeeder(directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"], cwd=directory,
                             stdout_name="%s-%s.out" % (number, name))
        feeder.start(process)
        # A whole record of another format first, then one cut by the
        # signal, with more than the write buffer holds and a little more.
        other = "free-log.exp" if name == "log-mm.exp" else "log-mm.exp"
        whole = (tools.export_form("whole") if other == "free-log.exp"
                 else tools.meal_master("whole"))
        opening, closing = self.OPENINGS[name]
        body = ["line %05d %s" % (number_, "s" * 60) for number_ in range(1200)]
        cut = harness.crlf("chat") + whole + harness.crlf(opening, *body)
        # What the files hold after the same log with its closing line,
        # less that line.
        reference = tools.reference_files(cut + harness.crlf(closing))
        ending = harness.crlf(closing)
        self.assertTrue(reference[name].endswith(ending))
        # The first byte of a next line lets the reader hand out the last
        # whole line (see LastLineHeldBackTest).
        feeder.feed(cut + b"n")
        feeder.wait_until_blocked()
        process.send_signal(number)
        status, errors = self.finish(process)
        self.assertEqual(128 + number, status, errors)
        # The report tells the signal, and the record it left open.
        opening_line = (harness.crlf("chat") + whole).count(b"\r\n") + 1
        self.assertIn(("kavelor: ended by %s\n" % signal.Signals(number).name).encode(), errors)
        self.assertIn(("kavelor: warning: %s: the record begun at line %d has no closing line: the signal"
                       " ended the run\n" % (name, opening_line)).encode(), errors)
        self.assertEqual(reference[other], harness.read(os.path.join(directory, other)))
        self.assertEqual(reference[name][:-len(ending)], harness.read(os.path.join(directory, name)))
        # The signal ends the run without the end screens.
        self.assertNotIn("End of file reached",
                         self.transcript_lines("%s-%s.out" % (number, name)))

    def test_signals_mid_record(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for name in self.OPENINGS:
                with self.subTest(signal=signal.Signals(number).name, file=name):
                    self.run_until_signal(number, name)

    def test_signal_between_records(self):
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        log = tools.recipes_log("sig", 3)
        feeder.feed(log + b"n")
        feeder.wait_until_blocked()
        process.send_signal(signal.SIGTERM)
        status, errors = self.finish(process)
        self.assertEqual(128 + signal.SIGTERM, status, errors)
        # The same log read to its end gives the same files.
        reference = tools.reference_files(log)
        for name in harness.EXPORT_NAMES:
            self.assertEqual(reference[name], harness.read(self.path(name)), name)


class LastLineHeldBackTest(tools.FaultCase):
    def test_last_whole_line_is_shown_before_the_wait(self):
        # A line whose CR LF are the last bytes that have come is handed out
        # at once: it is echoed, and the scan then waits at its end-of-input
        # test, before a record would take it in. The signal ends that wait.
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        log = harness.crlf(tools.DATABASE_HEADER, "first", "last")
        feeder.feed(log)
        feeder.wait_until_blocked()
        process.send_signal(signal.SIGTERM)
        status, errors = self.finish(process)
        self.assertEqual(128 + signal.SIGTERM, status, errors)
        self.assertEqual(harness.crlf(tools.DATABASE_HEADER, "first"), harness.read(self.path("log-mm.exp")))
        self.assertIn("last", self.transcript_lines())


class SignalDuringLookAheadTest(tools.FaultCase):
    def test_lines_read_ahead_are_neither_shown_nor_extracted(self):
        # Below a line ending in "*****" the run reads ahead for a trailer
        # and waits for more of the log; a signal then ends it at that line.
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        feeder.feed(harness.crlf("chat", "*" * 40, tools.DATABASE_HEADER, "read ahead",
                                 tools.CLOSING_RULE, "more"))
        feeder.wait_until_blocked()
        process.send_signal(signal.SIGTERM)
        status, errors = self.finish(process)
        self.assertEqual(128 + signal.SIGTERM, status, errors)
        self.assertEqual(["chat", "*" * 40], self.transcript_lines()[-2:])
        self.assertEqual([], [name for name in harness.EXPORT_NAMES if os.path.exists(self.path(name))])


class SignalWhileOutputWaitsTest(tools.FaultCase):
    """A signal ends the run at once, with its status, whatever output
    waits for a reader that takes nothing: the bytes held for regular files
    reach them, what such a reader does not take is given up."""

    # How long the run may take to end after the signal; a plain build
    # takes about half a second, a sanitizer's build on a loaded machine
    # more.
    LIMIT = 10

    @classmethod
    def setUpClass(cls):
        # Far more transcript and export bytes than a pipe, a terminal and
        # the held writes take.
        cls.log = tools.recipes_log("wait", 8000)
        cls.reference = tools.reference_files(cls.log)

    def setUp(self):
        super().setUp()
        harness.write(self.path("log.txt"), self.log)

    def hold(self, descriptor):
        """Keeps a descriptor open, unread, until the test ends."""
        self.addCleanup(os.close, descriptor)
        return descriptor

    def unread_pipe(self):
        """The writing end of a pipe whose reader never reads."""
        reader, writer = os.pipe()
        self.hold(reader)
        return writer

    def stopped_terminal(self):
        """A terminal that nobody reads, its output stopped as by Ctrl-S."""
        leader, follower = pty.openpty()
        self.hold(leader)
        os.write(leader, b"\x13")
        return follower

    def full_pipe(self):
        """The writing end of a pipe that is full and never read."""
        writer = self.unread_pipe()
        flags = fcntl.fcntl(writer, fcntl.F_GETFL)
        fcntl.fcntl(writer, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        try:
            while True:
                os.write(writer, b"x" * 4096)
        except BlockingIOError:
            pass
        fcntl.fcntl(writer, fcntl.F_SETFL, flags)
        return writer

    def devices_as(self, names):
        """Links export files to a terminal that nobody reads."""
        leader, follower = pty.openpty()
        self.hold(leader)
        self.hold(follower)
        for name in names:
            os.symlink(os.ttyname(follower), self.path(name))

    def run_until_output_waits(self, number, stdout=None, stderr=None):
        options = {"start_new_session": True}
        if stdout is not None:
            options["stdout"] = stdout
        if stderr is not None:
            options["stderr"] = stderr
        process = self.start(["log.txt"], **options)
        for given in (stdout, stderr):
            if given is not None:
                os.close(given)
        # The log is a file: a run that sleeps waits for its output.
        deadline = time.monotonic() + harness.PATIENCE
        asleep = 0
        while asleep < 5:
            self.assertIsNone(process.poll(), "the run ended before the signal: its output never waited")
            self.assertLess(time.monotonic(), deadline, "the run's output never waited")
            asleep = asleep + 1 if tools.process_state(process.pid) == "S" else 0
            time.sleep(0.02)
        process.send_signal(number)
        try:
            process.wait(timeout=self.LIMIT)
        except subprocess.TimeoutExpired:
            self.fail("still running %d s after the signal" % self.LIMIT)
        self.assertEqual(128 + number, process.returncode)
        return b"" if stderr is not None else process.stderr.read()

    def assertWholeLines(self, reached):
        """Each export file that is a file holds the start of what the
        whole log gives it, up to a line end; with `reached`, something."""
        for name in harness.EXPORT_NAMES:
            if os.path.islink(self.path(name)):
                continue
            written = harness.read(self.path(name)) if os.path.exists(self.path(name)) else b""
            self.assertEqual(self.reference[name][:len(written)], written, name)
            self.assertTrue(written.endswith(b"\r\n") if written else not reached, name)

    def test_signals_while_output_waits(self):
        # The outputs of each case, and whether the export files that are
        # files must have got bytes (a stopped terminal stops the run at
        # its first screen, before the log is read).
        cases = {
            "standard output a pipe never read": (lambda: {"stdout": self.unread_pipe()}, True),
            "standard output a stopped terminal": (lambda: {"stdout": self.stopped_terminal()}, False),
            "standard error and output pipes never read":
                (lambda: {"stdout": self.unread_pipe(), "stderr": self.full_pipe()}, True),
            "export files a terminal never read":
                (lambda: self.devices_as(["log-mm.exp", "vit-log.exp"]) or {}, True),
        }
        for case, (outputs, reached) in cases.items():
            for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
                with self.subTest(case=case, signal=signal.Signals(number).name):
                    self.setUp()
                    errors = self.run_until_output_waits(number, **outputs())
                    if errors:
                        self.assertIn(("kavelor: ended by %s\n" % signal.Signals(number).name).encode(), errors)
                    self.assertWholeLines(reached)
