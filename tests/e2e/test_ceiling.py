"""bench/run's ceiling program against the program itself: on a log without
marker lines it writes exactly the program's transcript less the fixed
screens (the banner and rule before, the end notice, the title box and the
banner after), with each version of the kernels that KAVELOR_KERNELS can
name."""
import os
import random
import subprocess
import unittest

import harness

CEILING = os.environ.get("KAVELOR_CEILING") or os.path.join(
    os.environ.get("KAVELOR_BUILD_DIR", "build"), "kavelor_ceiling")
# The reader's read size, and a multiple of the ceiling's.
BLOCK = 1024 * 1024
VERSIONS = ["plain", "sse2", "avx2", "avx512"]

# Every byte but 1Ah, which ends the input, and "*", "-" and "=", without
# which no line can be a marker of any format.
TEXT_BYTES = bytes(b for b in range(256) if b not in b"\x1a*-=")
PRINTABLE = bytes(b for b in range(0x20, 0x7F) if b not in b"*-=")
ENDS = [b"\r\n"] * 6 + [b"\r", b"\n", b"\n\r", b"\n\r\n", b"\r\r\n", b"\r\n\n", b"\0\r\n", b"\n\0\r"]


def random_log(chooser, size):
    """Lines of printable text, or of any byte but the four above, with line
    ends of every kind and some LF-only stretches of several lines."""
    pieces = []
    total = 0
    while total < size:
        length = chooser.choice([0, 0, chooser.randrange(80), chooser.randrange(400), chooser.randrange(3000)])
        alphabet = TEXT_BYTES if chooser.random() < 0.3 else PRINTABLE
        line = bytes(chooser.choice(alphabet) for _ in range(length))
        piece = line + chooser.choice(ENDS)
        pieces.append(piece)
        total += len(piece)
    return b"".join(pieces)


def placed(head, at, piece, tail):
    """head cut or padded with letters to `at` bytes, then piece and tail."""
    head = head[:at] + b"p" * max(0, at - len(head))
    return head + piece + tail


class CeilingTest(harness.Case):
    def assertCeilingIsTheTranscript(self, log, what):
        result = harness.run(log=log)
        self.assertEqual(0, result.status, what)
        opening = harness.BANNER + "\n" + harness.RULE + "\n"
        closing = "\n".join(harness.END_SCREENS) + "\n"
        self.assertTrue(result.transcript.startswith(opening), what)
        self.assertTrue(result.transcript.endswith(closing), what)
        echoed = result.transcript[len(opening):len(result.transcript) - len(closing)]
        # The run's folder still holds the log.
        path = os.path.join(result.directory, "log.txt")
        for version in VERSIONS:
            ceiling = subprocess.run([CEILING, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=dict(os.environ, KAVELOR_KERNELS=version), timeout=harness.PATIENCE)
            where = "%s, %s" % (what, version)
            self.assertEqual(0, ceiling.returncode, ceiling.stderr)
            self.assertEqual(b"", ceiling.stderr, where)
            if echoed != ceiling.stdout.decode("utf-8"):
                # The first line that differs, rather than megabytes of text.
                ours, its = echoed.split("\n"), ceiling.stdout.decode("utf-8").split("\n")
                for number, (a, b) in enumerate(zip(ours, its)):
                    self.assertEqual(a, b, "%s: line %d" % (where, number + 1))
                self.assertEqual(len(ours), len(its), where)

    def test_random_logs(self):
        chooser = random.Random(5)
        body = random_log(chooser, 2 * BLOCK + 300000)
        cases = [
            ("ends in CR LF", body + b"last\r\n"),
            ("no line end at the end", body + b"last"),
            ("a lone CR at the end", body + b"last\r"),
            ("NULs after the last line end", body + b"\r\n\0\0"),
            ("1Ah mid-line", body + b"cut\x1a" + b"never\r\nread\r\n"),
            ("1Ah after a line end", body + b"\r\n\x1a" + b"never\r\n"),
            ("small", random_log(chooser, 3000) + b"\r\n"),
            ("empty", b""),
            ("only NULs", b"\0\0\0"),
        ]
        for what, log in cases:
            with self.subTest(what):
                self.assertCeilingIsTheTranscript(log, what)

    def test_line_ends_across_a_block_edge(self):
        head = random_log(random.Random(6), BLOCK)
        tail = b"next line\r\nand one more\r\n"
        for piece in [b"\r\n", b"\n\r", b"\n\r\n", b"\n\0\r", b"\0\r\n", b"\r\r\n", b"\r\n\n", b"\r\x1a"]:
            for shift in (-2, -1, 0, 1):
                with self.subTest(piece=piece, shift=shift):
                    # The piece's first byte stands at offset BLOCK + shift.
                    log = placed(head, BLOCK + shift, piece, tail)
                    self.assertCeilingIsTheTranscript(log, "%r at %d" % (piece, shift))

    def test_line_ends_across_an_edge_of_64_bytes(self):
        # Short lines of printable text, whose 64-byte blocks are taken whole,
        # with each piece across the edge of two such blocks.
        chooser = random.Random(7)
        head = b"".join(bytes(chooser.choice(PRINTABLE) for _ in range(chooser.randrange(70))) + b"\r\n"
                        for _ in range(100))
        tail = b"next line\r\nand one more\r\n" + head
        pieces = [b"\r\n", b"\n\r", b"\n\r\n", b"\r\r\n", b"\r\n\n", b"\r\n\r\n", b"\n\r\n\r\n", b"\r\r",
                  b"\n\n\r", b"\t\r\n", b"\xc9\r\n", b"\0\r\n", b"\n\0\r"]
        log = b""
        for piece in pieces:
            for shift in (-3, -2, -1, 0, 1):
                # The piece's first byte at a block's last bytes or its first.
                edge = (len(log) // 64 + 20) * 64
                log = placed(log + head, edge + shift, piece, tail)
        self.assertCeilingIsTheTranscript(log, "pieces at 64-byte edges")


if __name__ == "__main__":
    unittest.main()
