"""A run started with some of its standard descriptors closed (as cron,
daemons and nohup-like wrappers may start it): no file of the run may take
descriptor 0, 1 or 2, so the export files hold their records and nothing
else, a closed standard output takes the transcript as /dev/null would, and
a closed standard error the report, with no failure for either."""
import itertools
import os
import subprocess

import harness
from faults import tools

# The export files are kept open between records, and the transcript is
# written out in pieces of a few hundred KiB: the chat after the records
# makes it write while they are open.
LOG = (harness.crlf("chat") + tools.export_form("first") + tools.meal_master("second")
       + tools.vittles("third") + harness.crlf(*["chat %05d %s" % (number, "c" * 60) for number in range(8000)])
       + tools.export_form("fourth") + harness.crlf("bye"))


class ClosedStandardDescriptorsTest(tools.FaultCase):
    def run_closed(self, closed):
        """A run on the log in a fresh folder with the descriptors `closed`;
        its status, standard output, standard error and files."""
        directory = self.folder()
        harness.write(os.path.join(directory, "log.txt"), LOG)

        def close_them():
            for descriptor in closed:
                os.close(descriptor)

        completed = subprocess.run(harness.command(["log.txt"]), cwd=directory, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=close_them,
                                   timeout=harness.PATIENCE)
        report = completed.stderr.replace(directory.encode(), b"{dir}")
        return (completed.returncode, completed.stdout, report,
                harness.files_in(directory, omit=("log.txt",)))

    def test_every_combination(self):
        status, transcript, report, files = self.run_closed(())
        self.assertEqual(0, status)
        self.assertEqual(["free-log.exp", "log-mm.exp", "vit-log.exp"], sorted(files))
        self.assertIn(b"read to its end", report)
        for count in (1, 2, 3):
            for closed in itertools.combinations((0, 1, 2), count):
                with self.subTest(closed=closed):
                    got = self.run_closed(closed)
                    self.assertEqual(0, got[0])
                    self.assertEqual(files, got[3])
                    self.assertEqual(b"" if 1 in closed else transcript, got[1])
                    self.assertEqual(b"" if 2 in closed else report, got[2])


if __name__ == "__main__":
    import unittest
    unittest.main()
