"""Two export names that are one file, through a hard or a symbolic link:
each record is appended where the file stands, so both land in the one
file, one after the other, and the run ends normally. The report gives the
file one line, with both names, the records of each and the bytes that
reached the file."""
import os
import unittest

import harness
from harness import read, write

DATABASE_HEADER = "------------- Recipe Extracted from Meal-Master (tm) Database --------------"
CLOSING_RULE = "-" * 77

LOG = harness.crlf("chat", DATABASE_HEADER, "  1 c  Flour", CLOSING_RULE, "between",
                   "-Begin Recipe Export- Toast", "(dropped)", "Title: Toast", "-End Recipe Export-", "bye")
BOTH = harness.crlf(DATABASE_HEADER, "  1 c  Flour", CLOSING_RULE,
                    "-Begin Recipe Export-", "Title: Toast", "-End Recipe Export-")


class TwoNamesOfOneFileTest(harness.Case):
    def test_links(self):
        cases = [
            ("free-log.exp a hard link to log-mm.exp", lambda target, name: os.link(target, name)),
            ("free-log.exp a symbolic link to log-mm.exp", lambda target, name: os.symlink("log-mm.exp", name)),
        ]
        for what, link in cases:
            with self.subTest(what):
                directory = self.folder()
                write(os.path.join(directory, "log.txt"), LOG)
                write(os.path.join(directory, "log-mm.exp"), b"")
                link(os.path.join(directory, "log-mm.exp"), os.path.join(directory, "free-log.exp"))
                result = harness.run_in(directory, ["log.txt"])
                self.assertEqual((0, ["chat", DATABASE_HEADER, "  1 c  Flour", CLOSING_RULE, "between",
                                      "Title: Toast", "-End Recipe Export-", "bye"], None),
                                 harness.outcome(result))
                # Both names read the one file.
                self.assertEqual(BOTH, read(os.path.join(directory, "log-mm.exp")))
                self.assertEqual(BOTH, read(os.path.join(directory, "free-log.exp")))
                files = [line for line in result.stderr.decode().splitlines() if ".exp" in line]
                self.assertEqual(["kavelor: log-mm.exp and free-log.exp, one file: log-mm.exp 1 record begun,"
                                  " 0 without a closing line; free-log.exp 1 record begun, 0 without a closing"
                                  " line; %d bytes written" % len(BOTH)], files)


if __name__ == "__main__":
    unittest.main()
