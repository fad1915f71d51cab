"""SIGINT, SIGTERM and SIGHUP in the middle of a record: the run writes out
what it holds, closes its files and ends with status 128 plus the signal's
number; every line read before the signal is in the export file."""
import os
import signal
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
