"""A failed write ends the run where it happens: the last line shown before
the failure report is the line whose handling made the write that failed,
as with a write at every close, and nothing read after it reaches an
export file."""
import fcntl
import os
import unittest

import harness
from harness import write

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77
VITTLES_HEADER = "=====< RECIPE EXTRACTED FROM VITTLES v1.0 >====="


class FailingWriteTest(harness.Case):
    def setUp(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("this system has no /dev/full")

    def run_with_full_device(self, log, name):
        """A run on the log with the export file `name` a link to /dev/full."""
        directory = self.folder()
        write(os.path.join(directory, "log.txt"), log)
        os.symlink("/dev/full", os.path.join(directory, name))
        return harness.run_in(directory, ["log.txt"])

    def test_export_form_record_on_a_device_that_fails(self):
        # The record's bytes go out at its closing line; the two lines after
        # it are never shown.
        log = harness.crlf("*-*", "d", "xx", "*-*", "after", "more")
        result = self.run_with_full_device(log, "free-log.exp")
        self.assertEqual((1, ["xx", "*-*"], "Device I/O error"), harness.outcome(result))

    def test_a_device_that_another_program_has_locked(self):
        # A device is shared by every program: the run neither takes nor
        # needs its lock, so another program's lock changes nothing.
        log = harness.crlf("*-*", "d", "xx", "*-*", "after", "more")
        with open("/dev/full", "wb") as device:
            fcntl.flock(device, fcntl.LOCK_EX)
            try:
                result = self.run_with_full_device(log, "free-log.exp")
            finally:
                fcntl.flock(device, fcntl.LOCK_UN)
        self.assertEqual((1, ["xx", "*-*"], "Device I/O error"), harness.outcome(result))

    def test_vittles_recipe_on_a_device_that_fails(self):
        # The converter writes the header's line before it reads the recipe:
        # no line of the recipe is shown.
        log = harness.crlf("chat", VITTLES_HEADER, "any", "text", "here", "Recipe title...: Soup",
                           "Keywords.......: Hot", "Source.........: Me", "Serves 2", "--- end", "after")
        result = self.run_with_full_device(log, "vit-log.exp")
        self.assertEqual((1, ["chat"], "Device I/O error"), harness.outcome(result))


class FullDiskTest(harness.Case):
    def test_record_that_does_not_fit(self):
        # A record of about 30 KB on a disk of 16 KiB, then two chat lines;
        # the log lies outside the small disk.
        body = ["%04d %s" % (number, "b" * 70) for number in range(400)]
        log_lines = ["chat", DATABASE_HEADER] + body + [CLOSING_RULE, "after", "more"]
        log = os.path.join(self.folder(), "log.txt")
        write(log, harness.crlf(*log_lines))
        with self.small_disk(os.path.join(self.folder(), "small"), "size=16k") as mount_point:
            result = harness.run_in(mount_point, [log])
        # The record is written at its closing line, which is the last shown.
        self.assertEqual((1, log_lines[:-2], "Disk full"), harness.outcome(result))
        kept = result.files["log-mm.exp"]
        self.assertEqual(harness.crlf(DATABASE_HEADER, *body)[:len(kept)], kept)
        self.assertGreater(len(kept), 8 * 1024)


if __name__ == "__main__":
    unittest.main()
