"""Export files that fail in the middle of a run: each run ends with its
message and status 1, and every export file keeps every line written to it
before the failure, the records before it whole."""
import os
import re
import resource
import shutil
import stat
import subprocess

import harness
from faults import tools

# A whole record of one format, written before the failing one.
FIRST = harness.crlf("chat") + tools.export_form("first")


class FailingExportFileTest(tools.FaultCase):
    def assertFailedAfterFirst(self, status, lines, message, failing):
        """The report, and free-log.exp holding the first record whole."""
        self.assertEqual(1, status, lines[-3:])
        self.assertReport(lines, message)
        self.assertEqual(self.first_record, harness.read(self.path("free-log.exp")))
        self.assertFalse(os.path.isfile(self.path(failing)) and
                         os.path.getsize(self.path(failing)) > 0, failing)

    def setUp(self):
        super().setUp()
        self.first_record = tools.reference_files(FIRST)["free-log.exp"]

    def test_directory_under_an_export_name(self):
        os.mkdir(self.path("log-mm.exp"))
        harness.write(self.path("log.txt"), FIRST + tools.meal_master("second"))
        result = self.run_to_end(["log.txt"])
        self.assertFailedAfterFirst(result.status, result.lines, "Path/File access error", "log-mm.exp")
        self.assertEqual(tools.DATABASE_HEADER, result.lines[-3])

    def test_symbolic_link_to_dev_full(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        os.symlink("/dev/full", self.path("log-mm.exp"))
        harness.write(self.path("log.txt"), FIRST + tools.meal_master("second"))
        result = self.run_to_end(["log.txt"])
        self.assertFailedAfterFirst(result.status, result.lines, "Device I/O error", "log-mm.exp")
        self.assertTrue(os.path.islink(self.path("log-mm.exp")))

    def test_report_after_a_held_write_to_dev_full(self):
        # Two records for a device that fails every write: the run ends at
        # the first record's close, and the report tells the run as far as
        # that close, naming the export file.
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full here")
        os.symlink("/dev/full", self.path("free-log.exp"))
        harness.write(self.path("log.txt"), harness.crlf("chat") + tools.export_form("first", body_lines=2)
                      + harness.crlf("between") + tools.export_form("second", body_lines=2) + harness.crlf("bye"))
        result = self.run_to_end(["log.txt"])
        self.assertEqual(1, result.status)
        self.assertReport(result.lines, "Device I/O error")
        self.assertEqual([
            "kavelor: log.txt: 5 lines handled",
            "kavelor: free-log.exp: Device I/O error (line 5)",
            "kavelor: export folder: %s" % os.path.realpath(self.directory),
            "kavelor: free-log.exp: 1 record begun, 1 without a closing line; 0 bytes written",
            "kavelor: nothing could be written to the export files",
            "kavelor: warning: free-log.exp: the record begun at line 2 has no closing line: the failure ended"
            " the run",
        ], result.stderr.decode().splitlines())

    def test_no_free_file_descriptor(self):
        # Descriptors 0 to 2 are the standard ones and 3 is the log; a limit
        # of 4 leaves none for the first export file, a limit of 5 one for
        # the first format's file alone.
        log = FIRST + tools.meal_master("second")
        harness.write(self.path("log.txt"), log)
        for limit in (4, 5):
            with self.subTest(limit=limit):
                for name in harness.EXPORT_NAMES:
                    if os.path.exists(self.path(name)):
                        os.unlink(self.path(name))

                def lower_limit(limit=limit):
                    resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

                result = self.run_to_end(["log.txt"], preexec_fn=lower_limit)
                self.assertEqual(1, result.status, result.lines[-3:])
                self.assertReport(result.lines, "Path/File access error")
                if limit == 4:
                    self.assertFalse(os.path.exists(self.path("log-mm.exp")))
                    self.assertEqual(b"", harness.read(self.path("free-log.exp"))
                                     if os.path.exists(self.path("free-log.exp")) else b"")
                else:
                    self.assertEqual(self.first_record, harness.read(self.path("free-log.exp")))
                    # The failed open may have created the file, but wrote
                    # nothing into it.
                    if os.path.exists(self.path("log-mm.exp")):
                        self.assertEqual(b"", harness.read(self.path("log-mm.exp")))

    def test_disk_fills_in_the_middle_of_a_record(self):
        size = 256 * 1024
        with self.small_disk(self.path("small"), "size=%d" % size) as mount_point:
            # Three whole records of every format, then a Meal-Master record
            # four times as large as the disk; the log lies elsewhere.
            whole = tools.recipes_log("fill", 3)
            big = tools.meal_master("big", body_lines=12000, width=70)
            harness.write(self.path("log.txt"), whole + big)
            reference = tools.reference_files(whole + big)
            result = self.run_to_end([self.path("log.txt")], cwd=mount_point)
            self.assertEqual(1, result.status, result.lines[-3:])
            self.assertReport(result.lines, "Disk full")
            kept = {name: harness.read(os.path.join(mount_point, name)) for name in harness.EXPORT_NAMES}
            for name in ("free-log.exp", "Compu-QB.exp", "vit-log.exp"):
                self.assertEqual(reference[name], kept[name], name)
            # log-mm.exp: the whole records, then the big one as far as the
            # disk went, every byte in order.
            record = kept["log-mm.exp"]
            self.assertEqual(reference["log-mm.exp"][:len(record)], record)
            self.assertGreater(len(record), len(whole))
            # Nothing that fitted was held back: the disk is full but for a
            # page or two.
            usage = shutil.disk_usage(mount_point)
            self.assertLess(usage.free, 3 * 4096, usage)

    def test_directory_without_a_free_entry(self):
        # A tmpfs of two inodes: its root and the first export file.
        with self.small_disk(self.path("few"), "size=1m,nr_inodes=2") as mount_point:
            harness.write(self.path("log.txt"), FIRST + tools.meal_master("second"))
            result = self.run_to_end([self.path("log.txt")], cwd=mount_point)
            self.assertEqual(1, result.status, result.lines[-3:])
            self.assertReport(result.lines, "Too many files")
            self.assertEqual(["free-log.exp"], os.listdir(mount_point))
            self.assertEqual(self.first_record, harness.read(os.path.join(mount_point, "free-log.exp")))


class BetweenRecordsTest(tools.FaultCase):
    """The export file changes while the run waits between two records:
    each record opens the file under its name anew, so a read-only file
    fails the second record's open, and a file moved away or removed is
    created again for it."""

    def run_with_change(self, change, user=None):
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        options = {}
        if user is not None:
            os.chown(self.directory, user, user)
            os.chmod(feeder.path, 0o644)

            def drop():
                os.setgid(user)
                os.setuid(user)

            options["preexec_fn"] = drop
        process = self.start(["log.txt"], **options)
        feeder.start(process)
        first = harness.crlf("chat") + tools.meal_master("first")
        feeder.feed(first + b"n")
        feeder.wait_until_blocked()
        before = harness.read(self.path("log-mm.exp"))
        change(self.path("log-mm.exp"))
        feeder.feed(harness.crlf("ext") + tools.meal_master("second") + harness.crlf("bye"))
        feeder.close()
        status, errors = self.finish(process)
        lines = self.transcript_lines()
        return status, lines, before

    def test_file_moved_away_or_removed(self):
        for name, change in [("moved", lambda path: os.rename(path, self.path("old.exp"))),
                             ("removed", os.unlink)]:
            with self.subTest(name):
                for left in os.listdir(self.directory):
                    os.unlink(self.path(left))
                status, lines, _ = self.run_with_change(change)
                self.assertEqual(0, status, lines[-3:])
                made = self.path("log-mm.exp")
                self.assertEqual(tools.meal_master("second"),
                                 harness.read(made) if os.path.exists(made) else b"")
                if name == "moved":
                    self.assertEqual(tools.meal_master("first"), harness.read(self.path("old.exp")))

    def check(self, status, lines, before):
        self.assertEqual(1, status, lines[-3:])
        self.assertReport(lines, "Path/File access error")
        self.assertEqual(tools.meal_master("first"), harness.read(self.path("log-mm.exp")))

    def test_permission_bits_taken_away(self):
        if os.geteuid() == 0:
            user = 65534  # root ignores permission bits: the run goes as nobody
        else:
            user = None

        def make_read_only(path):
            os.chmod(path, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)

        try:
            result = self.run_with_change(make_read_only, user)
        except PermissionError as error:
            self.skipTest("cannot hand the directory to an unprivileged user: %s" % error)
        self.check(*result)

    def test_immutable_flag(self):
        if os.geteuid() != 0:
            self.skipTest("chattr +i needs root")
        if shutil.which("chattr") is None:
            self.skipTest("chattr is not installed")
        probe = self.path("probe")
        harness.write(probe, b"")
        if subprocess.run(["chattr", "+i", probe], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this file system takes no immutable flag")
        subprocess.run(["chattr", "-i", probe], check=True)
        changed = []

        def make_immutable(path):
            subprocess.run(["chattr", "+i", path], check=True)
            changed.append(path)

        try:
            result = self.run_with_change(make_immutable)
        finally:
            for path in changed:
                subprocess.run(["chattr", "-i", path])
        self.check(*result)


def big_compu_chef():
    """A Compu-Chef recipe of about 9 MB within its 2,048 lines: read
    through a pipe, the lines beyond the window's 3 MiB go to a scratch
    file while the trailer is looked for, several MiB of them, so that a
    1 MiB scratch disk is full whatever the sizes of the pipe's reads."""
    body = ["  %04d cups of everything %s" % (number, "e" * 4500) for number in range(2000)]
    return harness.crlf("*" * 40, "*****     Big Soup *****", "*" * 40, "",
                        "  Category    : Soups", "", "  Serves      :   4", "",
                        *body, tools.COURTESY)


class ScratchFileTest(tools.FaultCase):
    LOG = FIRST + big_compu_chef()

    def setUp(self):
        super().setUp()
        harness.write(self.path("log.txt"), self.LOG)

    def through_pipe(self, env):
        return self.run_to_end(["/dev/stdin"], stdin=self.LOG, env=env)

    def test_scratch_disk_full(self):
        os.mkdir(self.path("from-file"))
        with self.small_disk(self.folder(), "size=1m") as scratch:
            env = dict(os.environ, TMPDIR=scratch)
            result = self.through_pipe(env)
            # A log that is a file is read again where it stands instead.
            from_file = self.run_to_end([self.path("log.txt")], cwd=self.path("from-file"), env=env)
        self.assertEqual(1, result.status, result.lines[-3:])
        self.assertReport(result.lines, "Disk full")
        # Standard error names the scratch file's folder.
        self.assertRegex(result.stderr.decode(), "(?m)^kavelor: scratch file in %s: Disk full \\(line [0-9]+\\): "
                         "no space left on the device$" % re.escape(scratch))
        # The run ends at the trigger line: nothing below it is shown.
        self.assertEqual("*" * 40, result.lines[-3])
        reference = tools.reference_files(FIRST)
        self.assertEqual(reference["free-log.exp"], harness.read(self.path("free-log.exp")))
        self.assertFalse(os.path.exists(self.path("Compu-QB.exp")))
        self.assertEqual(0, from_file.status, from_file.lines[-3:])

    def test_scratch_directory_missing(self):
        result = self.through_pipe(dict(os.environ, TMPDIR=self.path("missing")))
        self.assertEqual(0, result.status, result.lines[-3:])
        self.assertEqual(tools.reference_files(self.LOG)["Compu-QB.exp"],
                         harness.read(self.path("Compu-QB.exp")))


class BoundedLookTest(tools.FaultCase):
    """NULs are dropped, so a line of NULs is never too long; the look below
    a trigger reads at most the bytes that 2,048 lines of 32,766 characters
    take with CR LF ends (64 MiB), so that a pipe's scratch file stays
    within them. A trigger whose look meets that bound is a stray trigger,
    from a file and from a pipe alike, and the run reads on."""

    WARNING = ("kavelor: warning: the look for a trailer below line 1 stopped at its bound of 67108864 bytes, "
               "what 2048 lines of 32766 characters take with CR LF ends, short of 2048 lines: NUL bytes, "
               "which are dropped, make up the rest")
    STRAY = 'kavelor: warning: line 1 ends in "*****" but started no Compu-Chef recipe: no trailer line follows ' \
            'within 2048 lines'

    def runs(self, log, scratch):
        """The run from the file and through a pipe, each in a fresh folder,
        with the scratch file in `scratch`."""
        env = dict(os.environ, TMPDIR=scratch)
        path = os.path.join(self.folder(), "log.txt")
        harness.write(path, log)
        results = [self.run_to_end([path], cwd=self.folder(), env=env),
                   self.run_to_end(["-"], cwd=self.folder(), stdin=log, env=env)]
        os.unlink(path)
        return results

    def test_nuls_below_a_trigger(self):
        def recipe(nuls):
            # The NULs stand in T+3, which is empty without them.
            return (harness.crlf("x *****", "     Big Soup", "") + bytes(nuls)
                    + harness.crlf("", "  Category    : Soups", "", "  Serves      :   4", "", "  Ingredients",
                                   tools.COURTESY, "bye"))
        cases = [
            # The two lines after the NULs are one line, "line one".
            ("100 MB of NULs, then two lines",
             b"x *****\r\n" + bytes(100 * 1000 * 1000) + b"line one\r\nline two\r\n", True, {}),
            # The trailer is the ninth line below the trigger, but past the
            # bound: no recipe.
            ("a trailer below 100 MB of NULs", recipe(100 * 1000 * 1000), True, {}),
            # Within the bound, the NULs change nothing.
            ("a trailer below 60 MB of NULs", recipe(60 * 1000 * 1000), False,
             {"Compu-QB.exp": harness.crlf("Keywords:Soups", "es      :   4", tools.COURTESY, tools.END)}),
        ]
        # The scratch file holds at most the bound: a tmpfs not much larger
        # holds it, where before a pipe's look filled any TMPDIR.
        with self.small_disk(self.path("scratch"), "size=72m") as scratch:
            for what, log, bounded, exported in cases:
                with self.subTest(what):
                    from_file, from_pipe = self.runs(log, scratch)
                    for result in (from_file, from_pipe):
                        report = result.stderr.decode().splitlines()
                        self.assertEqual(0, result.status, report)
                        self.assertEqual(exported, result.files)
                        self.assertEqual(bounded, self.WARNING in report, report)
                        self.assertEqual(bounded, self.STRAY in report, report)
                    self.assertEqual(from_file.transcript, from_pipe.transcript)
                    self.assertEqual([], os.listdir(scratch))
