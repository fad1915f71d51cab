"""Runs of ordinary lines, which the scan echoes by blocks outside a recipe
and echoes and copies by blocks inside a Meal-Master or an export-form
record and in a Compu-Chef recipe's body, and the lines among them that
go their steps one by one: the echo,
the line numbers of the report and the export files are exact wherever
such a line stands (at the edges of 64-byte blocks and of the reader's
read), from a file and from a pipe, with each version of the kernels
forced."""
import os
import random
import unittest

import harness

VERSIONS = ["plain", "sse2", "avx2", "avx512"]
BLOCK = 1024 * 1024
EXPORTS = ["log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp"]
TRIGGER = b"Great party! *****"


def chat(chooser, size):
    """Ordinary lines and empty ones, some with code page 437 bytes, none
    that any test of the scan could take."""
    lines, total = [], 0
    while total < size:
        if chooser.random() < 0.15:
            line = b""
        else:
            length = chooser.randrange(1, 75)
            alphabet = b"abcdefghij klmnop,.!?" if chooser.random() < 0.8 else b"ab \xb3\xc4\xc9\xcd\x81\xe1\t"
            line = b"x" + bytes(chooser.choice(alphabet) for _ in range(length))
        lines.append(line)
        total += len(line) + 2
    return lines


def runs(log):
    """The run of the log with each version, from a file and from a pipe."""
    for version in VERSIONS:
        env = dict(os.environ, KAVELOR_KERNELS=version)
        yield version, "file", harness.run(log=log, env=env)
        yield version, "pipe", harness.run(args=["-"], stdin=log, env=env)


def shown(line):
    """A line of chat as the transcript shows it."""
    glyphs = {0xB3: "\u2502", 0xC4: "\u2500", 0xC9: "\u2554", 0xCD: "\u2550", 0x81: "\u00fc", 0xE1: "\u00df"}
    return "".join(glyphs.get(byte, chr(byte)) for byte in line)


class BlockEchoTest(harness.Case):
    def test_lines_that_go_one_by_one_among_runs(self):
        # Each line that some test may take stands at the edge of a 64-byte
        # block, of the reader's read, or after an empty line; a false
        # trigger's number shows in the report.
        chooser = random.Random(29)
        taken_one_by_one = [TRIGGER, b"-- signed", b"=== rule", b"* note", b"y" * 76, b"y" * 77, b" " * 80,
                            b"M" * 40, b"z" * 101, b"a\n\rb", b"nul\0here", b"x" * 32766]
        lines = chat(chooser, BLOCK + 200000)
        for number, line in enumerate(taken_one_by_one):
            # Before the read's end, and across 64-byte edges elsewhere.
            target = BLOCK - 3 + number if number < 4 else (number * 40000 // 64) * 64 + number % 3 - 1
            offset = 0
            for at, existing in enumerate(lines):
                if offset >= target:
                    lines.insert(at, line)
                    break
                offset += len(existing) + 2
        log = b"".join(line + b"\r\n" for line in lines)
        # The lines' numbers after the insertions.
        triggers = [number + 1 for number, line in enumerate(lines) if line == TRIGGER]
        expected_echo = []
        for line in lines:
            expected_echo.extend(shown(line.replace(b"\0", b"").replace(b"\r", b"\n")).split("\n"))
        for version, source, result in runs(log):
            with self.subTest(version=version, source=source):
                self.assertEqual(0, result.status)
                self.assertTrue(result.echoed() == expected_echo, "the echo differs")
                report = result.stderr.decode()
                self.assertIn(": %d lines handled" % len(lines), report)
                self.assertIn("warning: line %d ends in \"*****\"" % triggers[0], report)

    def test_the_only_line_is_the_one_the_report_reads(self):
        # A log of one line that holds an LF: the report reads that line
        # after the scan, whichever way the line went.
        for log in [b"a\nb\r\n\x1a", b"a\nb\r\n", b"a\nb\r\x1a", b"one\ntwo\nthree\r\n\x1amore\r\n"]:
            for version, source, result in runs(log):
                with self.subTest(log=log, version=version, source=source):
                    self.assertEqual(0, result.status)
                    self.assertIn(": 1 line handled", result.stderr.decode())
                    self.assertIn("was read as one line", result.stderr.decode())

    def test_recipes_after_runs_of_every_length(self):
        # The fixture's four formats after chat that ends in an empty line,
        # so that the recipes start anywhere from just before to just after
        # the reader's first read ends.
        mixed = harness.fixture("mix-log.txt")
        expected_files = {name: harness.fixture("mix-" + name) for name in EXPORTS}
        expected_echo = harness.fixture("mix-echo.txt").decode("ascii").split("\n")[:-1]
        chooser = random.Random(30)
        lines = chat(chooser, BLOCK)
        for shift in (-70, -2, -1, 0, 1, 64):
            head, total = [], 0
            for line in lines:
                if total + len(line) + 2 > BLOCK + shift - 200:
                    break
                head.append(line)
                total += len(line) + 2
            # Fill to the byte with one line, then the empty line.
            filler = b"f" * max(1, BLOCK + shift - total - 4)
            head += [filler, b""]
            log = b"".join(line + b"\r\n" for line in head) + mixed
            for version, source, result in runs(log):
                with self.subTest(shift=shift, version=version, source=source):
                    self.assertEqual(0, result.status)
                    self.assertEqual(expected_files, result.files)
                    self.assertTrue(result.echoed() == [shown(line) for line in head] + expected_echo,
                                    "the echo differs")

    def test_records_across_the_first_read(self):
        # Records of chat lines, copied by runs as they lie in the log, whose
        # lines stand anywhere from just before to just after the reader's
        # first read ends; the last record is open at the end of the log,
        # which is not copied, and a 1Ah ends a second log inside it.
        header = b"------------- Recipe Extracted from Meal-Master (tm) Database --------------"
        rule = b"-" * 77
        chooser = random.Random(31)
        for shift in (-3000, -70, -1, 0, 1, 64):
            head, total = [], 0
            for line in chat(chooser, BLOCK):
                if total + len(line) + 2 > BLOCK + shift - 2000:
                    break
                head.append(line)
                total += len(line) + 2
            lines, expected, expected_form, unseen = list(head), b"", b"", set()
            for _ in range(3):
                body = chat(chooser, 1500)
                lines += [header] + body + [rule, b"between"]
                expected += harness.crlf(header, *body, rule)
                # An export-form record: its opening line and the one after
                # it are neither echoed nor copied.
                body = chat(chooser, 1500)
                unseen.update((len(lines), len(lines) + 1))
                lines += [b"*-*", b"dropped"] + body + [b"-End Recipe Export-"]
                expected_form += harness.crlf(b"-Begin Recipe Export-", *body, b"-End Recipe Export-")
            body = chat(chooser, 400)
            lines += [header] + body
            expected += harness.crlf(header, *body[:-1])
            for tail in (b"", b"\x1a" + harness.crlf(*chat(chooser, 200))):
                log = harness.crlf(*lines) + tail
                for version, source, result in runs(log):
                    with self.subTest(shift=shift, tail=tail[:1], version=version, source=source):
                        self.assertEqual(0, result.status)
                        self.assertEqual({"log-mm.exp": expected, "free-log.exp": expected_form}, result.files)
                        echo = [shown(line) for number, line in enumerate(lines) if number not in unseen]
                        self.assertTrue(result.echoed() == echo, "the echo differs")
                        self.assertIn(": %d lines handled" % len(lines), result.stderr.decode())

    def test_compu_chef_bodies_across_the_first_read(self):
        # Recipes whose bodies are echoed by runs down to the trailer, their
        # lines anywhere from just before to just after the reader's first
        # read ends; among them lines that go one by one (a NUL, a line
        # ended by CR alone, the longest line) and a trailer with the
        # period, which is written without it.
        trigger = b"*" * 40
        head = [b"          Tomato Soup     ", b"-" * 40, b"", b"  Category    : Soups, Quick", b"",
                b"  Serves      :   4 servings", b"", b"  Ingredients"]
        pieces = [b"Keywords:Soups, Quick", b"   4 servings"]
        via, via_dot = b"    *** Recipe Via Compu-Chef (tm) ***", b"    *** Recipe Via Compu-Chef (tm). ***"
        courtesy = b"    *** Recipe courtesy of Compu-Chef (tm). ***"
        odd = [b"nul\0here", b"z" * 32766, b"", b"\xb3 box \xc4"]
        chooser = random.Random(32)
        for shift in (-3000, -64, -1, 0, 1, 700):
            ends, total, lines = [], 0, []
            for line in chat(chooser, BLOCK - 40000 + shift):
                lines.append(line)
                ends.append(b"\r\n")
                total += len(line) + 2
            expected = b""
            for number, trailer in enumerate((via, via_dot, courtesy)):
                body = chat(chooser, 30000)
                body[number * 7 + 3:number * 7 + 3] = odd
                recipe = [trigger, *head, *body, trailer]
                lines += recipe
                # A body line ended by CR alone is still written with CR LF.
                ends += [b"\r\n"] * (len(recipe) - len(body) - 1) + [b"\r" if at % 97 == 5 else b"\r\n"
                                                                       for at in range(len(body))] + [b"\r\n"]
                written = [line.replace(b"\0", b"") for line in body]
                expected += harness.crlf(*pieces, *written, via if trailer == via_dot else trailer,
                                         b"-End Recipe Export-")
                lines.append(b"after")
                ends.append(b"\r\n")
            log = b"".join(line + end for line, end in zip(lines, ends))
            echo = [shown(line.replace(b"\0", b"")) for line in lines]
            for version, source, result in runs(log):
                with self.subTest(shift=shift, version=version, source=source):
                    self.assertEqual(0, result.status)
                    self.assertTrue({"Compu-QB.exp": expected} == result.files, "the export file differs")
                    self.assertTrue(result.echoed() == echo, "the echo differs")
                    self.assertIn(": %d lines handled" % len(lines), result.stderr.decode())


if __name__ == "__main__":
    unittest.main()
