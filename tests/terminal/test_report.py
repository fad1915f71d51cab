"""The run's report on a terminal: it stands under the final screen, where
the shell's prompt comes next."""
import os
import unittest

from terminal import pane
from terminal.pane import BANNER, RULE, TOO_LONG, PaneTest, crlf, report_rows, screen_of

RECIPE = [
    "Anyone have a good soup recipe?",
    "-" * 13 + " Recipe Extracted from Meal-Master (tm) Database " + "-" * 14,
    "     Title: Barley Soup",
    "  Simmer the barley in the water for one hour.",
    "-" * 77,
    "Enjoy!",
]


def wrapped(lines):
    """The rows that lines take on a terminal of 80 columns, as the screen
    shows them: without the blanks at a row's end."""
    return [line[at:at + 80].rstrip(" ") for line in lines for at in range(0, len(line), 80)]


@pane.skip_without_tmux
class ReportTest(PaneTest):
    def test_report_under_the_final_banner(self):
        terminal = self.open_pane()
        terminal.write_file("log.txt", crlf(*RECIPE))
        terminal.start(report_on_pane=True)
        self.assertEqual(0, terminal.wait_status())
        report = ["kavelor: log.txt: 6 lines handled",
                  "kavelor: log.txt: read to its end",
                  "kavelor: export folder: " + os.path.realpath(terminal.directory),
                  "kavelor: log-mm.exp: 1 record begun, 0 without a closing line; %d bytes written"
                  % len(crlf(*RECIPE[1:5]))]
        expected = ["", BANNER, RULE] + wrapped(report)
        terminal.wait_for(expected + [""] * (terminal.height - len(expected)))
        self.assertEqual((len(expected) + 1, 1), terminal.cursor())

    def test_report_after_the_key_wait(self):
        # After a failure the report waits for the key press, and then
        # stands on the row below the key's prompt.
        terminal = self.open_pane()
        terminal.write_file("log.txt", crlf("hello") + TOO_LONG)
        terminal.start(report_on_pane=True)
        rows = ["", BANNER, RULE, "hello"] + report_rows()
        terminal.wait_for(screen_of(rows))
        self.assertEqual(1, terminal.press_at_key_wait())
        report = ["kavelor: log.txt: 1 line handled",
                  "kavelor: log.txt: Illegal function call (line 2: 40000 characters; lines end in CR)",
                  "kavelor: export folder: " + os.path.realpath(terminal.directory),
                  "kavelor: no recipe found"]
        terminal.wait_for(screen_of(rows + wrapped(report)))


if __name__ == "__main__":
    unittest.main()
