"""Standard output or standard error that is the log or an export file
(`kavelor log >> free-log.exp`, `kavelor log >> log`): the transcript or the
report would be written into that file, over the records or back into the
lines still to read. The run is refused before a line is read or a record
written, with "File already open" and status 1; the file stays exactly as
it was, and the failure goes to the other stream, or nowhere when both
streams are the file. Only regular files are compared: /dev/null, a pipe and
a device under an export name run as before."""
import os
import subprocess

import harness
from faults import tools

LOG = harness.fixture("mix-log.txt")
EARLIER = harness.crlf("-Begin Recipe Export-", "Title: Earlier", "-End Recipe Export-")
FAILURE = "File already open in module MAVRENTA at address 1F4B:0212"


class StandardStreamThatIsAFileTest(tools.FaultCase):
    def run_with(self, args, stdout, stderr, stdin=subprocess.DEVNULL, folder=None):
        """A run in a folder holding log.txt and an earlier free-log.exp;
        `stdout` and `stderr` name a file of the folder to append to, or are
        subprocess's PIPE or DEVNULL. Answers the status, what reached each
        pipe, the folder and its files before the run."""
        directory = folder or self.folder()
        harness.write(os.path.join(directory, "log.txt"), LOG)
        harness.write(os.path.join(directory, "free-log.exp"), EARLIER)
        before = harness.files_in(directory)
        streams = {}
        for key, target in (("stdout", stdout), ("stderr", stderr)):
            if isinstance(target, str):
                streams[key] = open(os.path.join(directory, target), "ab")
                self.addCleanup(streams[key].close)
            else:
                streams[key] = target
        if isinstance(stdin, str):
            stdin = open(os.path.join(directory, stdin), "rb")
            self.addCleanup(stdin.close)
        completed = subprocess.run(harness.command(args), cwd=directory, stdin=stdin, timeout=harness.PATIENCE,
                                   **streams)
        return (completed.returncode, completed.stdout or b"", completed.stderr or b"", directory, before)

    def test_a_stream_that_is_the_log_or_an_export_file_is_refused(self):
        # (what, arguments, standard output, standard error, standard input,
        # the failure's file and its cause)
        cases = [
            ("standard output an export file", ["log.txt"], "free-log.exp", subprocess.PIPE, None,
             "free-log.exp", "standard output is free-log.exp"),
            ("standard output the log", ["log.txt"], "log.txt", subprocess.PIPE, None,
             "log.txt", "standard output is log.txt"),
            ("standard output the log on standard input", ["-"], "log.txt", subprocess.PIPE, "log.txt",
             "standard input", "standard output is the file on standard input"),
            ("standard error an export file", ["log.txt"], subprocess.PIPE, "free-log.exp", None,
             "free-log.exp", "standard error is free-log.exp"),
            ("standard error the log", ["log.txt"], subprocess.PIPE, "log.txt", None,
             "log.txt", "standard error is log.txt"),
            ("standard output the log, standard error /dev/null", ["log.txt"], "log.txt", subprocess.DEVNULL,
             None, "log.txt", None),
            ("both streams the log", ["log.txt"], "log.txt", "log.txt", None, "log.txt", None),
            ("both streams an export file", ["log.txt"], "free-log.exp", "free-log.exp", None,
             "free-log.exp", None),
        ]
        for what, args, stdout, stderr, stdin, file, cause in cases:
            with self.subTest(what):
                status, out, err, directory, before = self.run_with(
                    args, stdout, stderr, subprocess.DEVNULL if stdin is None else stdin)
                self.assertEqual(1, status)
                # Every file as it was, and no export file made.
                self.assertEqual(before, harness.files_in(directory))
                if cause is None:
                    continue
                line = "kavelor: %s: File already open: %s\n" % (file, cause)
                if stdout == subprocess.PIPE:
                    # The screen's report stands as after any failure, and
                    # the report follows it.
                    self.assertEqual("\n%s\n%s" % (FAILURE, line), out.decode())
                else:
                    self.assertEqual("%s\n%s" % (FAILURE, line), err.decode())

    def test_an_export_file_that_is_standard_output_under_another_name(self):
        # Compared by device and inode: a link under an export name to the
        # file that standard output appends to.
        for what, link in (("a symbolic link", os.symlink), ("a hard link", os.link)):
            with self.subTest(what):
                directory = self.folder()
                harness.write(os.path.join(directory, "out.txt"), b"kept\n")
                link(os.path.join(directory, "out.txt"), os.path.join(directory, "vit-log.exp"))
                status, _, err, _, _ = self.run_with(["log.txt"], "out.txt", subprocess.PIPE, folder=directory)
                self.assertEqual(1, status)
                self.assertEqual(b"kept\n", harness.read(os.path.join(directory, "out.txt")))
                self.assertEqual("%s\nkavelor: vit-log.exp: File already open: standard output is vit-log.exp\n"
                                 % FAILURE, err.decode())

    def test_a_name_typed_at_the_prompt(self):
        # The name is known only once typed, after the banner and the prompt
        # went out; the log is then refused before a line of it is read.
        directory = self.folder()
        harness.write(os.path.join(directory, "log.txt"), LOG)
        with open(os.path.join(directory, "log.txt"), "ab") as out:
            completed = subprocess.run(harness.command([]), cwd=directory, input=b"log.txt\n", stdout=out,
                                       stderr=subprocess.PIPE, timeout=harness.PATIENCE)
        self.assertEqual(1, completed.returncode)
        self.assertEqual(LOG + ("%s\n%s\nfile name:? " % (harness.BANNER, harness.RULE)).encode(),
                         harness.read(os.path.join(directory, "log.txt")))
        self.assertEqual(["log.txt"], sorted(harness.files_in(directory)))
        self.assertEqual("%s\nkavelor: log.txt: File already open: standard output is log.txt\n" % FAILURE,
                         completed.stderr.decode())

    def test_devices_and_pipes_run_as_before(self):
        # The same export files as a run with the streams to pipes: a device
        # is never compared, though a link to /dev/null under an export name
        # is the same device as standard error.
        _, _, _, plain, _ = self.run_with(["log.txt"], subprocess.PIPE, subprocess.PIPE)
        expected = harness.files_in(plain, omit=("log.txt",))
        expected.pop("vit-log.exp")
        for what, stdout in (("standard output /dev/null", subprocess.DEVNULL),
                             ("standard output a pipe", subprocess.PIPE)):
            with self.subTest(what):
                directory = self.folder()
                os.symlink("/dev/null", os.path.join(directory, "vit-log.exp"))
                status, _, _, _, _ = self.run_with(["log.txt"], stdout, subprocess.DEVNULL, folder=directory)
                self.assertEqual(0, status)
                self.assertEqual(expected, harness.files_in(directory, omit=("log.txt",)))
                self.assertTrue(os.path.islink(os.path.join(directory, "vit-log.exp")))


if __name__ == "__main__":
    import unittest
    unittest.main()
