"""Whole runs under a limit on the size of the files the run writes
(ulimit -f): a write past it fails as a full disk would, and the run says
which limit it met, in place of ending by SIGXFSZ with nothing said."""

import os
import resource
import subprocess
import unittest

import harness

MIX_LOG = harness.fixture("mix-log.txt")
MIX_FILES = {name: harness.fixture("mix-" + name)
             for name in ("log-mm.exp", "free-log.exp", "Compu-QB.exp", "vit-log.exp")}


def limited_run(limit, transcript_to_file):
    """Runs the mixed log in a fresh folder with the file-size limit at
    `limit` bytes; the transcript goes to a regular file, or to /dev/null."""
    directory = harness.folder()
    harness.write(os.path.join(directory, "log.txt"), MIX_LOG)
    out_path = os.path.join(directory, "transcript") if transcript_to_file else os.devnull
    with open(out_path, "wb") as out:
        completed = subprocess.run(
            harness.command(["log.txt"]), cwd=directory, stdin=subprocess.DEVNULL, stdout=out,
            stderr=subprocess.PIPE, timeout=harness.PATIENCE,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
    files = harness.files_in(directory, omit=("log.txt", "transcript"))
    return completed.returncode, completed.stderr.decode("utf-8").splitlines(), files


class FileSizeLimitTest(harness.Case):
    def test_a_transcript_past_the_limit_is_cut_short_and_every_record_written(self):
        # The export files stay under 1 KiB; the transcript is some 6 KB.
        status, report, files = limited_run(2048, transcript_to_file=True)
        self.assertEqual(2, status, report)
        self.assertIn("kavelor: standard output: the file grew too large; the transcript is cut short,"
                      " the export files are whole", report)
        self.assertIn("kavelor: log.txt: read to its end", report)
        self.assertEqual(MIX_FILES, files)

    def test_an_export_file_past_the_limit_ends_the_run_with_the_limit_named(self):
        # log-mm.exp, the largest, reaches the limit; the transcript goes to
        # a device, which the limit does not bound.
        status, report, files = limited_run(300, transcript_to_file=False)
        self.assertEqual(1, status, report)
        failures = [line for line in report if "Disk full" in line]
        self.assertEqual(1, len(failures), report)
        self.assertRegex(failures[0], r"^kavelor: log-mm\.exp: Disk full \(line [0-9]+\): the file reached"
                                      r" the limit on the size of files \(300 bytes; see ulimit -f\)$")
        # Every byte up to the limit stays in the file.
        self.assertEqual(MIX_FILES["log-mm.exp"][:300], files["log-mm.exp"][:300])
        self.assertEqual(300, len(files["log-mm.exp"]))


if __name__ == "__main__":
    unittest.main()
