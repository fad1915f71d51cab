"""Whole runs whose export file cannot be written, or stands in the way: each
ends with its message and status 1, and the file keeps every byte written to
it before the failure. Also the input log met under an export file's name,
and where an append starts in an existing file."""
import os
import subprocess
import sys
import unittest

import harness
from harness import read, report_pattern, write

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77
MEAL_MASTER_FILE = "log-mm.exp"
HIT_ANY_KEY = harness.HIT_ANY_KEY

# A log with one record, and that record as log-mm.exp receives it.
LOG_LINES = ["chat", DATABASE_HEADER, "  1 c  Flour", CLOSING_RULE, "bye"]
LOG = harness.crlf(*LOG_LINES)
RECORD = harness.crlf(DATABASE_HEADER, "  1 c  Flour", CLOSING_RULE)
EARLIER = harness.crlf(DATABASE_HEADER, "from an earlier run", CLOSING_RULE)

# Holds an exclusive lock on the named file until its standard input ends.
LOCKER = """
import fcntl, sys
handle = open(sys.argv[1], "ab")
fcntl.flock(handle, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
"""


class FaultCase(harness.Case):
    def setUp(self):
        self.directory = self.folder()

    def path(self, name):
        return os.path.join(self.directory, name)

    def assertFailure(self, result, message, echoed):
        """Status 1; the lines echoed, then an empty line and the report."""
        self.assertEqual(1, result.status, result.transcript)
        self.assertEqual([harness.BANNER, harness.RULE] + echoed + [""], result.lines[:-1])
        self.assertRegex(result.lines[-1], report_pattern(message))
        self.assertNotIn(HIT_ANY_KEY, result.transcript)


class ExportFileFaultTest(FaultCase):
    # The export file is opened at the header, which is echoed first.
    ECHOED = LOG_LINES[:2]

    def test_read_only_file(self):
        if os.geteuid() == 0:
            self.skipTest("running as root, which can write any file")
        write(self.path("log.txt"), LOG)
        write(self.path(MEAL_MASTER_FILE), EARLIER)
        os.chmod(self.path(MEAL_MASTER_FILE), 0o444)
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertFailure(result, "Path/File access error", self.ECHOED)
        self.assertEqual(EARLIER, result.files[MEAL_MASTER_FILE])

    def test_directory_under_the_name(self):
        write(self.path("log.txt"), LOG)
        os.mkdir(self.path(MEAL_MASTER_FILE))
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertFailure(result, "Path/File access error", self.ECHOED)
        self.assertEqual({"log.txt": LOG}, result.files)
        self.assertEqual([], os.listdir(self.path(MEAL_MASTER_FILE)))

    def test_locked_by_another_program(self):
        write(self.path("log.txt"), LOG)
        write(self.path(MEAL_MASTER_FILE), EARLIER)
        locker = subprocess.Popen([sys.executable, "-c", LOCKER, self.path(MEAL_MASTER_FILE)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(b"locked\n", locker.stdout.readline())
            result = harness.run_in(self.directory, ["log.txt"])
        finally:
            locker.stdin.close()
            locker.wait(timeout=30)
            locker.stdout.close()
        self.assertFailure(result, "Permission denied", self.ECHOED)
        self.assertEqual(EARLIER, result.files[MEAL_MASTER_FILE])
        # Once the lock is gone the same run succeeds.
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertEqual(0, result.status)
        self.assertEqual(EARLIER + RECORD, result.files[MEAL_MASTER_FILE])

    def test_device_that_fails_to_write(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("this system has no /dev/full")
        write(self.path("log.txt"), LOG)
        os.symlink("/dev/full", self.path(MEAL_MASTER_FILE))
        result = harness.run_in(self.directory, ["log.txt"])
        # The record's bytes go out when it is closed, at the closing line.
        self.assertFailure(result, "Device I/O error", LOG_LINES[:4])

    def test_write_failure_of_a_closed_record_outranks_a_later_failure(self):
        # A closed record's bytes may still be on their way when the log
        # ends inside a later recipe; the run reports the failure of the
        # write that came first.
        if not os.path.exists("/dev/full"):
            self.skipTest("this system has no /dev/full")
        write(self.path("log.txt"), harness.crlf("chat", "*-*", "skip", "free", "*-*", "after",
                                                 "-Begin Recipe Export-", "skip", "cut"))
        os.symlink("/dev/full", self.path("free-log.exp"))
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertEqual(1, result.status)
        self.assertRegex(result.lines[-1], report_pattern("Device I/O error"))

    def test_device_that_takes_everything(self):
        write(self.path("log.txt"), LOG)
        os.symlink("/dev/null", self.path(MEAL_MASTER_FILE))
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertEqual(0, result.status, result.transcript)
        self.assertEqual(LOG_LINES, result.echoed())

    def test_dangling_link_under_the_name(self):
        # A link whose target is missing in an existing directory: either the
        # target is made and gets the record, or the name is refused as one
        # that cannot be created. A missing path is only a missing directory.
        write(self.path("log.txt"), LOG)
        os.symlink("nowhere.exp", self.path(MEAL_MASTER_FILE))
        result = harness.run_in(self.directory, ["log.txt"])
        if result.status == 0:
            self.assertEqual(RECORD, result.files["nowhere.exp"])
        else:
            self.assertFailure(result, "Path/File access error", self.ECHOED)
            self.assertNotIn("nowhere.exp", result.files)

    def test_dangling_link_into_a_missing_directory(self):
        write(self.path("log.txt"), LOG)
        os.symlink(os.path.join("nodir", "nowhere.exp"), self.path(MEAL_MASTER_FILE))
        result = harness.run_in(self.directory, ["log.txt"])
        self.assertFailure(result, "Path not found", self.ECHOED)

    def test_full_file_system(self):
        with self.small_disk(self.path("small"), "size=64k") as mount_point:
            # A small record that fits, then one of about 200 KB that does
            # not; the log itself lies outside the small file system.
            body = ["%05d %s" % (number, "x" * 70) for number in range(2600)]
            log = harness.crlf("chat", DATABASE_HEADER, "small", CLOSING_RULE,
                               DATABASE_HEADER, *body, CLOSING_RULE, "bye")
            write(self.path("log.txt"), log)
            whole = harness.crlf(DATABASE_HEADER, "small", CLOSING_RULE, DATABASE_HEADER, *body, CLOSING_RULE)
            result = harness.run_in(mount_point, [self.path("log.txt")])
            self.assertEqual(1, result.status, result.transcript)
            self.assertRegex(result.lines[-1], report_pattern("Disk full"))
            self.assertEqual("", result.lines[-2])
            self.assertNotIn(HIT_ANY_KEY, result.transcript)
            self.assertNotIn("End of file reached", result.transcript)
            kept = result.files[MEAL_MASTER_FILE]
            # Every byte written before the failure is there, in order: the
            # first record whole and the second as far as the space went.
            self.assertEqual(whole[:len(kept)], kept)
            self.assertGreater(len(kept), len(harness.crlf(DATABASE_HEADER, "small", CLOSING_RULE, DATABASE_HEADER)))
            self.assertLess(len(kept), len(whole))
            self.assertGreater(len(kept), 32 * 1024)


class InputUnderExportNameTest(FaultCase):
    def test_input_is_the_export_file(self):
        # However the input log is reached, appending to it is refused.
        cases = [
            ("named ./log-mm.exp", ["./log-mm.exp"], "file"),
            ("named by its full path", [os.path.join("{directory}", MEAL_MASTER_FILE)], "file"),
            ("log-mm.exp a symbolic link to the input", ["log.txt"], "symlink"),
            ("input named through the link log-mm.exp", [MEAL_MASTER_FILE], "symlink"),
            ("input named through another link to log-mm.exp", ["other.txt"], "link to export"),
            ("log-mm.exp a hard link to the input", ["log.txt"], "hard link"),
        ]
        for what, args, layout in cases:
            with self.subTest(what):
                directory = self.folder()
                if layout == "file":
                    write(os.path.join(directory, MEAL_MASTER_FILE), LOG)
                elif layout == "link to export":
                    write(os.path.join(directory, MEAL_MASTER_FILE), LOG)
                    os.symlink(MEAL_MASTER_FILE, os.path.join(directory, "other.txt"))
                else:
                    write(os.path.join(directory, "log.txt"), LOG)
                    if layout == "symlink":
                        os.symlink("log.txt", os.path.join(directory, MEAL_MASTER_FILE))
                    else:
                        os.link(os.path.join(directory, "log.txt"), os.path.join(directory, MEAL_MASTER_FILE))
                before = sorted(os.listdir(directory))
                result = harness.run_in(directory, [arg.format(directory=directory) for arg in args])
                self.assertFailure(result, "File already open", LOG_LINES[:2])
                self.assertEqual(before, sorted(os.listdir(directory)))
                self.assertEqual(LOG, read(os.path.join(directory, MEAL_MASTER_FILE)))
                self.assertEqual(layout in ("symlink", "link to export"),
                                 os.path.islink(os.path.join(directory, MEAL_MASTER_FILE if layout == "symlink" else "other.txt")))

    def test_input_in_other_letter_case(self):
        # Names tell case apart here: LOG-MM.EXP is simply another file.
        result = harness.run(log=LOG, log_name="LOG-MM.EXP")
        self.assertEqual(0, result.status, result.transcript)
        self.assertEqual({MEAL_MASTER_FILE: RECORD}, result.files)
        self.assertEqual(LOG, read(os.path.join(result.directory, "LOG-MM.EXP")))


class AppendPositionTest(harness.Case):
    def test_end_of_file_byte_in_an_existing_file(self):
        old_record = harness.crlf(DATABASE_HEADER, "old", CLOSING_RULE)
        piece = harness.crlf(DATABASE_HEADER, "  1 c  Flour")
        rule = harness.crlf(CLOSING_RULE)
        cases = [
            ("1Ah as the last byte", old_record + b"\x1a", old_record + RECORD),
            ("1Ah alone", b"\x1a", RECORD),
            ("first of two 1Ah", old_record + b"\x1a\x1a", old_record + RECORD),
            ("1Ah with bytes after it", old_record + b"\x1aold tail", old_record + RECORD),
            # The record's first piece leaves old bytes after it; the closing
            # rule's open finds no 1Ah left and goes to the end.
            ("1Ah with more bytes after it than the first piece covers",
             b"A" * 10 + b"\x1a" + b"B" * 117, b"A" * 10 + piece + b"B" * (117 - len(piece) + 1) + rule),
            ("1Ah before the last 128 bytes", b"\x1a" + b"C" * 128, b"\x1a" + b"C" * 128 + RECORD),
            ("no 1Ah", old_record, old_record + RECORD),
        ]
        for what, old, new in cases:
            with self.subTest(what):
                result = harness.run(log=LOG, files={MEAL_MASTER_FILE: old})
                self.assertEqual(0, result.status, result.transcript)
                self.assertEqual({MEAL_MASTER_FILE: new}, result.files)


if __name__ == "__main__":
    unittest.main()
