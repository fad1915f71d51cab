"""Two runs at once in the same folder: whichever meets the other's lock on
an export file ends with "Permission denied" and status 1; the other
completes; no record holds lines of both runs and nothing written is lost."""
import os

import harness
from faults import tools

# The line that begins each record of an export file.
OPENINGS = {name: opening.encode() for name, opening in zip(harness.EXPORT_NAMES, harness.RECORD_OPENINGS)}


class TwoRunsTest(tools.FaultCase):
    def records(self, data, name):
        return [b"\r\n".join(record) for record in tools.split_records(data, OPENINGS[name], None)]

    def owner(self, record):
        """Which run's lines a record holds: "A", "B", or both."""
        tags = set()
        for line in record.split(b"\r\n"):
            for tag in (b"runA", b"runB"):
                if tag in line:
                    tags.add(tag.decode()[-1])
        return tags

    def check_outcome(self, results, references):
        """`results` maps a run to (status, transcript lines); `references`
        to the files of that run alone."""
        failed = [run for run, (status, _) in results.items() if status != 0]
        self.assertLessEqual(len(failed), 1, results)
        for run in failed:
            status, lines = results[run]
            self.assertEqual(1, status)
            self.assertReport(lines, "Permission denied")
        for name in harness.EXPORT_NAMES:
            path = self.path(name)
            data = harness.read(path) if os.path.exists(path) else b""
            got = {"A": [], "B": []}
            for record in self.records(data, name):
                owners = self.owner(record)
                self.assertEqual(1, len(owners), (name, record[:200]))
                got[owners.pop()].append(record)
            for run in "AB":
                expected = self.records(references[run][name], name)
                if run in failed:
                    # Whole records, the first ones of its log, in order.
                    self.assertEqual(expected[:len(got[run])], got[run], (run, name))
                else:
                    self.assertEqual(expected, got[run], (run, name))

    def test_second_run_meets_the_first_ones_lock(self):
        # Both logs are FIFOs, fed so that run A holds log-mm.exp when run B
        # comes to its first Meal-Master record.
        feeders, processes = {}, {}
        for run in "AB":
            feeders[run] = tools.FifoFeeder(self.directory, "log%s.txt" % run)
            self.addCleanup(feeders[run].close)
            processes[run] = self.start(["log%s.txt" % run], stdout_name="%s.out" % run)
            feeders[run].start(processes[run])
        logs = {run: tools.recipes_log("run" + run, 5) for run in "AB"}
        references = {run: tools.reference_files(logs[run]) for run in "AB"}
        half = logs["A"].index(b"chat runA00002")
        feeders["A"].feed(logs["A"][:half] + b"n")
        feeders["A"].wait_until_blocked()
        feeders["B"].feed(logs["B"])
        feeders["B"].close()
        status_b, _ = self.finish(processes["B"])
        feeders["A"].feed(logs["A"][half:])
        feeders["A"].close()
        status_a, _ = self.finish(processes["A"])
        self.assertEqual(0, status_a)
        self.assertEqual(1, status_b)
        results = {run: (status, self.transcript_lines("%s.out" % run))
                   for run, status in (("A", status_a), ("B", status_b))}
        # B wrote nothing: its first record meets A's lock.
        self.assertEqual(tools.DATABASE_HEADER, results["B"][1][-3])
        self.check_outcome(results, references)

    def test_both_started_at_once(self):
        logs = {run: tools.recipes_log("run" + run, 1500) for run in "AB"}
        references = {run: tools.reference_files(logs[run]) for run in "AB"}
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                for name in os.listdir(self.directory):
                    os.unlink(self.path(name))
                for run in "AB":
                    harness.write(self.path("log%s.txt" % run), logs[run])
                processes = {run: self.start(["log%s.txt" % run], stdout_name="%s.out" % run)
                             for run in "AB"}
                results = {}
                for run in "AB":
                    status, errors = self.finish(processes[run])
                    results[run] = (status, self.transcript_lines("%s.out" % run))
                self.check_outcome(results, references)
