"""Every input that once found a fault by fuzzing (tests/fixtures/fuzz-*),
run again through the built binary; each keeps what every run must keep.

A fixture holds the fuzz target's input: a flags byte (bits 0-3: which of
the four export files exist before the run; bit 4: standard output goes
away after the next byte times 64 bytes; bit 5: the screen is a terminal),
then for each of those export files a length of two bytes, low byte first,
and its bytes; the rest is the log. Set KAVELOR_FUZZ_BINARY to the fuzz
target to run it on the fixtures too."""
import os
import subprocess
import unittest

import harness
from faults import tools

FIXTURES = sorted(name for name in os.listdir(harness.FIXTURES) if name.startswith("fuzz-"))
FUZZ_BINARY = os.environ.get("KAVELOR_FUZZ_BINARY")


def decode(data):
    """The fixture's export files (name -> bytes) and log."""
    at = 0
    flags = data[at] if data else 0
    at += 1 if data else 0
    if flags & 0x10:
        at += 1
    files = {}
    for bit, name in enumerate(harness.EXPORT_NAMES):
        if not flags & (1 << bit):
            continue
        length = 0
        if at < len(data):
            length = data[at]
            at += 1
        if at < len(data):
            length |= data[at] << 8
            at += 1
        length = min(length, len(data) - at)
        files[name] = data[at:at + length]
        at += length
    return files, data[at:]


def write_position(old):
    mark = old.find(b"\x1a", max(0, len(old) - 128))
    return len(old) if mark < 0 else mark


class FuzzRegressionTest(tools.FaultCase):
    def check_fixture(self, name):
        before, log = decode(harness.fixture(name))
        result = harness.run(log=log, files=before)
        self.assertIn(result.status, (0, 1), result.transcript[-300:])
        if result.status == 1:
            self.assertRegex(result.lines[-1], harness.REPORT)
        self.assertEqual(set(), set(result.files) - set(harness.EXPORT_NAMES))
        for export in harness.EXPORT_NAMES:
            if export in before:
                old, new = before[export], result.files[export]
                keep = write_position(old)
                self.assertEqual(old[:keep], new[:keep], export)
                self.assertGreaterEqual(len(new), len(old), export)
            elif export in result.files:
                self.assertNotIn(b"\x1a", result.files[export], export)
                if result.status == 0:
                    self.assertTrue(result.files[export].endswith(b"\r\n"), export)

    def test_fixtures(self):
        self.assertTrue(FIXTURES, "no fuzz fixtures")
        for name in FIXTURES:
            with self.subTest(name):
                self.check_fixture(name)

    @unittest.skipUnless(FUZZ_BINARY, "KAVELOR_FUZZ_BINARY is not set")
    def test_fixtures_through_the_fuzz_target(self):
        for name in FIXTURES:
            with self.subTest(name):
                completed = subprocess.run([FUZZ_BINARY, os.path.join(harness.FIXTURES, name)],
                                           cwd=self.directory, stdout=subprocess.PIPE,
                                           stderr=subprocess.STDOUT, timeout=harness.PATIENCE,
                                           env=dict(os.environ, TMPDIR=self.directory))
                output = completed.stdout.decode(errors="replace")
                self.assertEqual(0, completed.returncode, output[-2000:])
                self.assertNotIn("runtime error", output)
