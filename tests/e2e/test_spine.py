"""Whole runs of the spine: the transcript, the reading rules, the command
tail, the name prompt and the failures met when the input log is opened."""
import fcntl
import os
import unittest

import harness
from harness import HIT_ANY_KEY, read_lines, report_pattern

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77


def transcript(*body, end=True):
    lines = [harness.BANNER, harness.RULE] + list(body) + (harness.END_SCREENS if end else [])
    return "\n".join(lines) + "\n"


class SpineCase(harness.Case):
    def assertNormalEnd(self, result):
        self.assertEqual(0, result.status, result.transcript)
        self.assertEqual(harness.END_SCREENS, result.lines[-len(harness.END_SCREENS):])
        self.assertNotIn(HIT_ANY_KEY, result.transcript)

    def assertFailure(self, result, message):
        """Status 1, the report as the last line after an empty one, no key wait."""
        self.assertEqual(1, result.status, result.transcript)
        self.assertRegex(result.lines[-1], report_pattern(message))
        self.assertEqual("", result.lines[-2])
        self.assertNotIn(HIT_ANY_KEY, result.transcript)
        self.assertNotIn("End of file reached", result.transcript)


class TranscriptTest(SpineCase):
    def test_chat_and_empty_lines(self):
        chat = ["Hi all, anyone around tonight?", "", "", "   ",
                "  Sure -- what's cooking?  ", "", "bye"]
        result = harness.run(log=harness.crlf(*chat))
        self.assertEqual(transcript(*chat), result.transcript)
        self.assertEqual(0, result.status)
        self.assertEqual({}, result.files)

    def test_log_without_lines(self):
        # An empty log and one that starts with 1Ah hold no line at all; an
        # export file that is already there stays as it is.
        existing = {"log-mm.exp": b"old record\r\n\x1a"}
        for log in (b"", b"\x1a", b"\x1a" + harness.crlf(DATABASE_HEADER, "x", CLOSING_RULE, "y")):
            with self.subTest(log=log[:8]):
                result = harness.run(log=log)
                self.assertEqual(transcript(), result.transcript)
                self.assertEqual(0, result.status)
                self.assertEqual({}, result.files)
                result = harness.run(log=log, files=existing)
                self.assertEqual(transcript(), result.transcript)
                self.assertEqual(existing, result.files)


class ReadingRulesTest(SpineCase):
    """The reading rules, seen through the echo and through a Meal-Master
    record, which receives each line byte for byte."""

    def record(self, *lines):
        return harness.crlf(DATABASE_HEADER, *lines, CLOSING_RULE)

    def test_line_feed_alone_ends_no_line(self):
        # Header, text and closing line joined by LF make one long line: no record.
        log = "\n".join([DATABASE_HEADER, "text", CLOSING_RULE]).encode() + b"\n"
        result = harness.run(log=log)
        self.assertNormalEnd(result)
        self.assertEqual({}, result.files)
        # Inside a record the LFs stay in the copied line, and a CR right
        # after an LF is text too.
        log = (harness.crlf(DATABASE_HEADER, "one") + b"two\nthree\n\rfour\r\n" +
               harness.crlf(CLOSING_RULE, "end"))
        result = harness.run(log=log)
        self.assertNormalEnd(result)
        self.assertEqual(self.record("one", b"two\nthree\n\rfour"), result.files["log-mm.exp"])

    def test_end_of_file_byte_in_the_middle(self):
        log = harness.crlf(DATABASE_HEADER, "kept") + b"last\x1a" + harness.crlf("never read", CLOSING_RULE)
        result = harness.run(log=log)
        self.assertEqual(transcript(DATABASE_HEADER, "kept", "last"), result.transcript)
        # "last" is the log's last line: echoed, never copied; no closing rule.
        self.assertEqual(harness.crlf(DATABASE_HEADER, "kept"), result.files["log-mm.exp"])

    def test_last_line_without_line_end(self):
        result = harness.run(log=b"first\r\nsecond")
        self.assertEqual(transcript("first", "second"), result.transcript)
        self.assertEqual(0, result.status)
        # A lone CR ends a line as well.
        result = harness.run(log=b"first\rsecond\r")
        self.assertEqual(transcript("first", "second"), result.transcript)

    def test_nul_bytes_are_dropped(self):
        log = harness.crlf(DATABASE_HEADER, "a\0b", "\0\0\0", "c") + b"\0" + harness.crlf(CLOSING_RULE, "end")
        result = harness.run(log=log)
        self.assertEqual(transcript(DATABASE_HEADER, "ab", "", "c", CLOSING_RULE, "end"),
                         result.transcript)
        # The NUL-only line is an empty line, copied as one; the NUL before
        # the closing line leaves it 77 characters long.
        self.assertEqual(self.record("ab", "", "c"), result.files["log-mm.exp"])

    def test_longest_line(self):
        longest = "x" * 32766
        result = harness.run(log=harness.crlf("first", longest, "after"))
        self.assertEqual(transcript("first", longest, "after"), result.transcript)
        self.assertEqual(0, result.status)

        for name, log in [
            ("32,767 characters", harness.crlf("first", "x" * 32767, "after")),
            ("32,767 characters as the last line", b"first\r\n" + b"x" * 32767),
            ("LF-only text", b"first\r\n" + b"123456789\n" * 3277)]:
            with self.subTest(name):
                result = harness.run(log=log)
                self.assertFailure(result, "Illegal function call")
                self.assertEqual([harness.BANNER, harness.RULE, "first", ""], result.lines[:-1])
                self.assertEqual({}, result.files)


class ReadBufferEdgesTest(SpineCase):
    """Line ends, NUL and 1Ah placed across the edges of any read buffer of
    64 KiB to 1 MiB, inside a record that receives every line."""

    def test_line_ends_across_buffer_edges(self):
        pieces = [b"\r\n", b"\n\r", b"\n\0\r", b"\0\r\n", b"\r\0\n", b"\r\r\n", b"\x1a"]
        head = harness.crlf(DATABASE_HEADER)
        for edge in (64 * 1024, 128 * 1024, 256 * 1024, 512 * 1024, 1024 * 1024):
            filler = (b"y" * 98 + b"\r\n") * ((edge - len(head)) // 100 - 1)
            for piece in pieces:
                for shift in (-2, -1, 0, 1):
                    with self.subTest(edge=edge, piece=piece, shift=shift):
                        # The piece's first byte stands at offset edge + shift.
                        pad = b"z" * (edge + shift - len(head) - len(filler))
                        rest = pad + piece + b"tail\r\n" + harness.crlf(CLOSING_RULE, "end")
                        lines = [DATABASE_HEADER.encode()] + [b"y" * 98] * (len(filler) // 100) + read_lines(rest)
                        result = harness.run(log=head + filler + rest)
                        self.assertNormalEnd(result)
                        # The record gets every line but the closing line and
                        # "end" or, when a 1Ah ends the log, but its last line.
                        copied = lines[:-2] if lines[-1] == b"end" else lines[:-1]
                        expected = harness.crlf(*copied) + (harness.crlf(CLOSING_RULE) if lines[-1] == b"end" else b"")
                        self.assertEqual(expected, result.files["log-mm.exp"])


class CommandTailTest(SpineCase):
    LOG = harness.crlf("chat line")

    def test_tail_names_the_log(self):
        cases = [
            ("leading blank", "log.txt", [" log.txt"]),
            ("trailing blanks", "log.txt", ["log.txt  "]),
            ("blanks on both sides", "log.txt", ["  ", "log.txt", " "]),
            ("arguments joined by single blanks", "my log.txt", ["my", "log.txt"]),
            ("a blank inside one argument", "my  log.txt", ["my  log.txt"]),
        ]
        for name, log_name, args in cases:
            with self.subTest(name):
                # Standard input holds nothing: a prompt would fail the run.
                result = harness.run(log=self.LOG, log_name=log_name, args=args)
                self.assertEqual(transcript("chat line"), result.transcript)
                self.assertEqual(0, result.status)

    def test_arguments_are_joined_by_one_blank(self):
        result = harness.run(log=self.LOG, log_name="my  log.txt", args=["my", "log.txt"])
        self.assertFailure(result, "File not found")

    def test_blanks_only_give_the_prompt(self):
        for args in ([], [" "], ["  ", "   "]):
            with self.subTest(args=args):
                result = harness.run(log=self.LOG, args=args, stdin=b"log.txt\n")
                self.assertEqual(transcript("file name:? log.txt", "chat line"), result.transcript)
                self.assertEqual(0, result.status)


class NamePromptTest(SpineCase):
    LOG = harness.crlf("chat line")
    PROMPT = "file name:? "

    def test_accepted_names(self):
        cases = [
            ("plain", "log.txt", b"log.txt\n"),
            ("blanks around", "log.txt", b"   log.txt   \n"),
            ("tab in front", "log.txt", b"\tlog.txt\n"),
            ("quoted, blanks around", "my log.txt", b'  "my log.txt"  \n'),
            ("quoted with a comma", "a,b.txt", b'"a,b.txt"\n'),
            ("open quote to the end", "my log.txt ", b'"my log.txt \n'),
            ("typed line ending in CR LF", "log.txt", b"log.txt\r\n"),
        ]
        for name, log_name, typed in cases:
            with self.subTest(name):
                result = harness.run(log=self.LOG, log_name=log_name, args=[], stdin=typed)
                shown = self.PROMPT + typed.decode().rstrip("\r\n")
                self.assertEqual(transcript(shown, "chat line"), result.transcript)
                self.assertEqual(0, result.status)

    def test_redo_from_start(self):
        # A comma ends the field, and is itself more than blanks.
        typed = b'log.txt, more\n"log.txt" x\nlog.txt,  \nlog.txt\n'
        result = harness.run(log=self.LOG, args=[], stdin=typed)
        self.assertEqual(transcript(self.PROMPT + "log.txt, more", "Redo from start",
                                    self.PROMPT + '"log.txt" x', "Redo from start",
                                    self.PROMPT + "log.txt,  ", "Redo from start",
                                    self.PROMPT + "log.txt", "chat line"),
                         result.transcript)
        self.assertEqual(0, result.status)

    def test_end_of_input_at_the_prompt(self):
        # A name without its Enter is no typed line.
        for typed in (b"", b"log.txt, more\n", b"log.txt"):
            with self.subTest(typed=typed):
                result = harness.run(log=self.LOG, args=[], stdin=typed)
                self.assertFailure(result, "Input past end of file")
                self.assertEqual(self.PROMPT, result.lines[-3])
                self.assertEqual({}, result.files)

    def test_empty_name(self):
        for typed in (b"\n", b"    \n", b'""\n'):
            with self.subTest(typed=typed):
                result = harness.run(log=self.LOG, args=[], stdin=typed)
                self.assertFailure(result, "Bad file name or number")
                self.assertEqual([harness.BANNER, harness.RULE, self.PROMPT + typed.decode().rstrip("\n"), ""],
                                 result.lines[:-1])


class OpenFailureTest(SpineCase):
    def assertOpenFailure(self, result, message):
        self.assertFailure(result, message)
        self.assertEqual([harness.BANNER, harness.RULE, ""], result.lines[:-1])

    def test_open_failures(self):
        log = harness.crlf(DATABASE_HEADER, "x", CLOSING_RULE, "y")
        cases = [
            ("missing file", "File not found", ["nothere.txt"]),
            ("other letter case is another file", "File not found", ["LOG.TXT"]),
            ("missing directory", "Path not found", ["nodir/log.txt"]),
            ("a file taken for a directory", "Path not found", ["log.txt/log.txt"]),
            ("asterisk", "Bad file name", ["*.txt"]),
            ("question mark", "Bad file name", ["log?txt"]),
            ("name too long", "Bad file name", ["x" * 300]),
            ("a directory", "Path/File access error", ["sub"]),
            ("the current directory", "Path/File access error", ["."]),
        ]
        for name, message, args in cases:
            with self.subTest(name):
                directory = self.folder()
                harness.write(os.path.join(directory, "log.txt"), log)
                os.mkdir(os.path.join(directory, "sub"))
                result = harness.run_in(directory, args)
                self.assertOpenFailure(result, message)
                self.assertEqual({"log.txt": log}, result.files)

    def test_unreadable_file(self):
        if os.geteuid() == 0:
            self.skipTest("running as root, which can read any file")
        directory = self.folder()
        path = os.path.join(directory, "log.txt")
        harness.write(path, harness.crlf("chat"))
        os.chmod(path, 0)
        result = harness.run_in(directory, ["log.txt"])
        self.assertOpenFailure(result, "Path/File access error")
        self.assertEqual({}, result.files)

    def test_log_locked_by_another_program(self):
        directory = self.folder()
        path = os.path.join(directory, "log.txt")
        harness.write(path, harness.crlf("chat"))
        with open(path, "rb") as holder:
            fcntl.flock(holder, fcntl.LOCK_EX)
            result = harness.run_in(directory, ["log.txt"])
        self.assertOpenFailure(result, "Permission denied")


if __name__ == "__main__":
    unittest.main()
