"""Whole runs with each version of the byte-scanning kernels forced through
KAVELOR_KERNELS: the transcript, the report and every export file are the
same, byte for byte, whichever version reads, copies and finds the bytes.
A version that the build or the processor lacks is not taken, so asking for
it runs another one, and the test still holds."""
import gzip
import os
import random
import unittest

import harness

VERSIONS = ["plain", "sse2", "avx2", "avx512"]


def byte_soup(chooser, size):
    """Lines of every byte value but 1Ah, long and short, with line ends of
    every kind, marker lines of each format among them."""
    text_bytes = bytes(b for b in range(256) if b != 0x1A)
    ends = [b"\r\n"] * 6 + [b"\r", b"\n", b"\n\r", b"\n\r\n", b"\r\r\n", b"\0\r\n"]
    markers = [b"Great party! *****", b"*-*", b"-Begin Recipe Export-", b"MMMMM----- Recipe via Meal-Master"]
    pieces, total = [], 0
    while total < size:
        if chooser.random() < 0.01:
            line = chooser.choice(markers)
        else:
            length = chooser.choice([0, 1, 15, 16, 17, 31, 32, 33, 63, 64, 65, chooser.randrange(200),
                                     chooser.randrange(5000)])
            alphabet = text_bytes if chooser.random() < 0.3 else bytes(range(0x20, 0x7F))
            line = bytes(chooser.choice(alphabet) for _ in range(length))
        piece = line + chooser.choice(ends)
        pieces.append(piece)
        total += len(piece)
    return b"".join(pieces)


def report(result):
    """Standard error, with the run's own folder, which it names, left out."""
    text = result.stderr
    for folder in (os.path.realpath(result.directory), result.directory):
        text = text.replace(folder.encode(), b"FOLDER")
    return text


class KernelVersionsTest(harness.Case):
    def test_every_version_gives_the_same_run(self):
        with gzip.open(os.path.join(harness.FIXTURES, "mm-ffts-1k-crlf.txt.gz")) as handle:
            meal_master = handle.read()
        logs = [
            ("the four formats", harness.fixture("mix-log.txt")),
            ("Meal-Master recipes", meal_master),
            ("every byte value", byte_soup(random.Random(21), 600000)),
        ]
        for what, log in logs:
            runs = {}
            for version in VERSIONS:
                env = dict(os.environ, KAVELOR_KERNELS=version)
                runs[version] = harness.run(log=log, env=env)
            first = runs[VERSIONS[0]]
            for version in VERSIONS[1:]:
                with self.subTest(log=what, version=version):
                    result = runs[version]
                    self.assertEqual(first.status, result.status)
                    self.assertTrue(first.transcript == result.transcript, "the transcripts differ")
                    self.assertEqual(report(first), report(result))
                    self.assertEqual(sorted(first.files), sorted(result.files))
                    for name in first.files:
                        self.assertTrue(first.files[name] == result.files[name], "%s differs" % name)


if __name__ == "__main__":
    unittest.main()
