"""Hostile logs: binary bytes, a line of 2 GiB, a log that is a FIFO or grows
while it is read, lines around the longest one, and every byte value. No run
crashes or hangs; each ends normally or with its failure report."""
import os
import random
import subprocess
import threading

import harness
from faults import tools

KNOWN_MESSAGES = ["Input past end of file", "Illegal function call"]
BUFFER = 1024 * 1024  # the log is read in blocks of this size
LONGEST = 32766


class BadInputCase(tools.FaultCase):
    def assertEndsInOrder(self, status, lines, errors):
        self.assertIn(status, (0, 1), lines[-3:])
        # Standard error holds the run's report and nothing else.
        report = errors.decode("utf-8", "replace").split("\n")
        self.assertEqual("", report[-1], errors)
        self.assertTrue(all(line.startswith("kavelor: ") for line in report[:-1]), errors)
        if status == 0:
            self.assertEqual(harness.END_SCREENS, lines[-len(harness.END_SCREENS):])
        else:
            self.assertTrue(any(harness.report_pattern(message).match(lines[-1])
                                for message in KNOWN_MESSAGES), lines[-1])


class BinaryLogTest(BadInputCase):
    def test_random_bytes(self):
        for seed in range(6):
            with self.subTest(seed=seed):
                chooser = random.Random(seed)
                size = chooser.choice([1, 255, 4096, BUFFER + 1, 3 * BUFFER])
                # Seeds 0 to 2 keep 1Ah out, so that the whole file is read.
                data = bytes(chooser.randrange(256) for _ in range(size))
                if seed < 3:
                    data = data.replace(b"\x1a", b"\x1b")
                harness.write(self.path("log.txt"), data)
                result = self.run_to_end(["log.txt"])
                self.assertEndsInOrder(result.status, result.lines, result.stderr)

    def test_all_byte_values(self):
        for name, data in [("in order", bytes(range(256))),
                           ("backwards", bytes(range(255, -1, -1))),
                           ("repeated without 1Ah", bytes(b for b in range(256) if b != 0x1A) * 300)]:
            with self.subTest(name):
                harness.write(self.path("log.txt"), data)
                result = self.run_to_end(["log.txt"])
                self.assertEqual(0, result.status, result.lines[-3:])
                self.assertEndsInOrder(result.status, result.lines, result.stderr)

    def test_every_byte_value_in_a_record(self):
        # Each byte value but 1Ah between two letters, one line each, and
        # a line of all of them, inside a Meal-Master record.
        body = b"".join(b"a" + bytes([value]) + b"z\r\n" for value in range(256) if value != 0x1A)
        body += bytes(value for value in range(256) if value != 0x1A) + b"\r\n"
        log = harness.crlf(tools.DATABASE_HEADER) + body + harness.crlf(tools.CLOSING_RULE, "bye")
        harness.write(self.path("log.txt"), log)
        result = self.run_to_end(["log.txt"])
        self.assertEndsInOrder(result.status, result.lines, result.stderr)
        self.assertEqual(0, result.status)
        expected = b"".join(line + b"\r\n" for line in harness.read_lines(log)[:-1])
        self.assertEqual(expected, harness.read(self.path("log-mm.exp")))


class LongLineTest(BadInputCase):
    def record_log(self, line, offset):
        """A Meal-Master record holding `line`, placed so that the line's CR
        stands at `offset` when that is given."""
        after = harness.crlf(tools.DATABASE_HEADER)
        lead = b""
        if offset is not None:
            room = offset - len(after) - len(line)
            assert room >= 2
            filler = []
            while room > 82:
                filler.append(b"f" * 80 + b"\r\n")
                room -= 82
            filler.append(b"g" * (room - 2) + b"\r\n")
            lead = b"".join(filler)
        log = lead + after + line + b"\r\n" + harness.crlf(tools.CLOSING_RULE, "bye")
        if offset is not None:
            assert log[offset:offset + 2] == b"\r\n", offset
        return log

    def test_lines_around_the_longest(self):
        def with_nuls(length, nuls):
            line = bytearray(b"y" * length)
            for at in range(nuls):
                line.insert(1 + at * (length // max(nuls, 1)), 0)
            return bytes(line)

        cases = [
            (32765, 0), (32766, 0), (32767, 0),
            (32765, 3), (32766, 1), (32766, 40), (32767, 1), (32767, 5),
        ]
        # At the log's start, with CR LF across a block's edge, and with the
        # line itself across one.
        placements = [("start", None), ("CR LF across a block edge", BUFFER - 1),
                      ("line across a block edge", BUFFER + 1000)]
        for length, nuls in cases:
            for placement, offset in placements:
                with self.subTest(characters=length, nuls=nuls, placement=placement):
                    line = with_nuls(length, nuls)
                    log = self.record_log(line, offset)
                    harness.write(self.path("log.txt"), log)
                    if os.path.exists(self.path("log-mm.exp")):
                        os.unlink(self.path("log-mm.exp"))
                    result = self.run_to_end(["log.txt"])
                    self.assertEndsInOrder(result.status, result.lines, result.stderr)
                    record = harness.read(self.path("log-mm.exp"))
                    if length <= LONGEST:
                        self.assertEqual(0, result.status)
                        self.assertEqual(harness.crlf(tools.DATABASE_HEADER, b"y" * length,
                                                      tools.CLOSING_RULE), record)
                    else:
                        self.assertEqual(1, result.status)
                        self.assertRegex(result.lines[-1], harness.report_pattern("Illegal function call"))
                        self.assertEqual(harness.crlf(tools.DATABASE_HEADER), record)


class FifoLogTest(BadInputCase):
    def test_line_of_two_gibibytes(self):
        # A generator behind a FIFO: the run must stop reading soon after
        # the line passes its longest, far before the 2 GiB are through.
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        written = [0]

        def generate():
            chunk = b"x" * 65536
            try:
                while written[0] < 2 ** 31:
                    feeder.feed(chunk)
                    written[0] += len(chunk)
            except (BrokenPipeError, OSError):
                pass

        writer = threading.Thread(target=generate, daemon=True)
        writer.start()
        status, errors = self.finish(process)
        writer.join(harness.PATIENCE)
        self.assertFalse(writer.is_alive(), "the generator is still writing")
        self.assertEqual(1, status, errors)
        self.assertRegex(self.transcript_lines()[-1], harness.report_pattern("Illegal function call"))
        self.assertLess(written[0], 64 * 1024 * 1024)

    def test_log_is_a_fifo(self):
        log = harness.fixture("mix-log.txt") + tools.recipes_log("fifo", 50)
        expected = harness.run(log=log)
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        # In pieces of odd sizes, so that line ends fall anywhere.
        at, step = 0, 1
        while at < len(log):
            feeder.feed(log[at:at + step])
            at += step
            step = step * 7 % 65521 + 1
        feeder.close()
        status, errors = self.finish(process)
        self.assertEqual(0, status, errors)
        self.assertEqual(expected.transcript, harness.read(self.path("transcript.out")).decode("utf-8"))
        for name in harness.EXPORT_NAMES:
            self.assertEqual(expected.files[name], harness.read(self.path(name)), name)

    def test_trailer_held_past_the_memory_bound(self):
        # A body that fills the memory for lines read ahead, so that the
        # trailer, read ahead after it, goes to the scratch file; fed in
        # 512-byte writes up to the trailer's CR, then, once the run waits
        # for more, its LF. The record must end in the trailer itself.
        trailer = "    *** Recipe Via Compu-Chef (tm) ***"
        body = ["%03d %s" % (number, chr(65 + number % 26) * 30000) for number in range(142)]
        body += ["f" * (2 ** power) for power in range(14, -1, -1)] + ["x"] * 64
        log = harness.crlf("*" * 40, "*****     Big Soup *****", "*" * 40, "", "  Category    : Soups", "",
                           "  Serves      :   4", "", "  Ingredients", *body, trailer, "bye")
        expected = harness.run(log=log)
        self.assertTrue(expected.files["Compu-QB.exp"].endswith(harness.crlf(trailer, tools.END)))
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        process = self.start(["log.txt"])
        feeder.start(process)
        cut = log.index(trailer.encode()) + len(trailer) + 1
        for at in range(0, cut, 512):
            feeder.feed(log[at:min(at + 512, cut)])
        feeder.wait_until_blocked()
        feeder.feed(log[cut:])
        feeder.close()
        status, errors = self.finish(process)
        self.assertEqual(0, status, errors)
        self.assertEqual(expected.files["Compu-QB.exp"], harness.read(self.path("Compu-QB.exp")))
        self.assertEqual(expected.transcript, harness.read(self.path("transcript.out")).decode("utf-8"))

    def test_log_grows_while_it_is_read(self):
        first = tools.recipes_log("grow", 2000)
        more = [tools.recipes_log("more%02d" % part, 20) for part in range(40)]
        whole = first + b"".join(more)
        reference = tools.reference_files(whole)
        harness.write(self.path("log.txt"), first)
        # The appender writes its first piece, says so, and goes on while
        # the run reads.
        appender = subprocess.Popen(
            ["python3", "-c",
             "import sys, time\n"
             "data = sys.stdin.buffer.read()\n"
             "size = len(data) // 40\n"
             "with open(sys.argv[1], 'ab', buffering=0) as log:\n"
             "    for part in range(40):\n"
             "        log.write(data[part * size:(part + 1) * size])\n"
             "        if part == 0:\n"
             "            print('appending', flush=True)\n"
             "        time.sleep(0.002)\n",
             self.path("log.txt")],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.watch(appender)
        self.addCleanup(appender.stdout.close)
        appender.stdin.write(b"".join(more))
        appender.stdin.close()
        self.assertEqual(b"appending\n", appender.stdout.readline())
        process = self.start(["log.txt"])
        appender.wait(timeout=harness.PATIENCE)
        status, errors = self.finish(process)
        lines = self.transcript_lines()
        # The run may meet the log's end inside a record, or even inside a
        # line that an append had not finished: that line is its last.
        self.assertEndsInOrder(status, lines, errors)
        first_reference = tools.reference_files(first)
        for name in harness.EXPORT_NAMES:
            got = harness.read(self.path(name))
            self.assertGreaterEqual(len(got), len(first_reference[name]), name)
            got_lines = got.split(b"\r\n")
            expected_lines = reference[name].split(b"\r\n")
            self.assertLessEqual(len(got_lines), len(expected_lines), name)
            last = len(got_lines) - 2  # the last whole line; the split leaves b"" after it
            self.assertEqual(expected_lines[:last], got_lines[:last], name)
            if last >= 0:
                self.assertTrue(expected_lines[last].startswith(got_lines[last]), name)
