"""The screens of a run on an 80 by 25 terminal, read from a tmux pane."""
import os
import unittest

from terminal import pane
from terminal.pane import (BANNER, BOX_SCREEN, HIT_ANY_KEY, NOT_FOUND, PROMPT, REPORT, RULE, TOO_LONG,
                           PaneTest, catch_pause, crlf, report_rows, screen_of)

@pane.skip_without_tmux
class StartAndEndTest(PaneTest):
    def test_name_prompt_redo_and_name(self):
        terminal = self.open_pane()
        terminal.write_file("log.txt", crlf("hello") + TOO_LONG)
        terminal.start(arguments=())
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT]))
        self.assertEqual((4, 13), terminal.cursor(), "the prompt ends in a blank")

        terminal.type("log.txt, more")
        terminal.key("Enter")
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT + " log.txt, more",
                                     "Redo from start", PROMPT]))
        self.assertEqual((6, 13), terminal.cursor())

        terminal.type("log.txt")
        terminal.key("Enter")
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT + " log.txt, more",
                                     "Redo from start", PROMPT + " log.txt", "hello"]
                                    + report_rows()))
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_typed_name_that_wraps_on_the_last_row(self):
        # Ten answers that are refused bring the prompt to row 24; a long
        # name then wraps on the terminal as it is typed, and the terminal
        # scrolls its whole screen, the bottom row included.
        for length in (70, 150):
            with self.subTest(length=length):
                terminal = self.open_pane()
                terminal.start(arguments=())
                rows = ["", BANNER, RULE]
                for number in range(10):
                    terminal.wait_for(screen_of(rows + [PROMPT]))
                    terminal.type("a%d, b" % number)
                    terminal.key("Enter")
                    rows += [PROMPT + " a%d, b" % number, "Redo from start"]
                terminal.wait_for(screen_of(rows + [PROMPT]))
                self.assertEqual((24, 13), terminal.cursor())
                name = "".join(chr(ord("a") + number % 26) for number in range(length))
                terminal.type(name)
                terminal.key("Enter")
                typed = PROMPT + " " + name
                rows += [typed[i:i + 80] for i in range(0, len(typed), 80)]
                rows += ["", NOT_FOUND, "", HIT_ANY_KEY]
                terminal.wait_for(screen_of(rows))
                self.assertEqual(1, terminal.press_at_key_wait())

    def test_title_box_pause_and_final_screen(self):
        for attempt in range(5):
            terminal = self.open_pane()
            fifo = terminal.fifo()
            terminal.start()
            fifo.write(crlf("hello", "world"))
            screen = catch_pause(terminal, fifo, BOX_SCREEN + [""] * 18)
            if screen is not None:
                break
        else:
            self.fail("the title box's pause was never caught on the screen")
        self.assertEqual((7, 1), terminal.cursor())
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())

    def test_empty_log_ends_at_once(self):
        terminal = self.open_pane()
        terminal.write_file("log.txt", b"")
        terminal.start()
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())


@pane.skip_without_tmux
class EchoTest(PaneTest):
    """Echoed lines, held on the screen by the failure report at the end."""

    CASES = [
        ("80, 81 and 160 characters",
         [b"a" * 80, b"b" * 81, b"c" * 160, b"next"],
         ["", BANNER, RULE, "a" * 80, "b" * 80, "b", "c" * 80, "c" * 80, "next"]),
        ("an empty line",
         [b"one", b"", b"two"],
         ["", BANNER, RULE, "one", "", "two"]),
        ("tab stops",
         [b"\tA", b"12345678\tB", b"x" * 74 + b"\tC", b"x" * 79 + b"\tD", b"\t\tE"],
         ["", BANNER, RULE, " " * 8 + "A", "12345678" + " " * 8 + "B", "x" * 74, "C",
          "x" * 79, "D", " " * 16 + "E"]),
        ("a form feed inside a line",
         [b"before", b"abc\x0cdef", b"after"],
         ["def", "after"]),
        ("scrolling of rows 1 to 24",
         [b"line %02d" % number for number in range(1, 31)],
         ["", BANNER, RULE] + ["line %02d" % number for number in range(1, 31)]),
    ]

    # Keys of one byte and keys that send several; none may be shown or be
    # left over for whatever reads the terminal after the program.
    KEYS = ["q", "Up", "Enter", "F5", "M-x"]

    def test_echoed_lines(self):
        # Every case has a pane of its own and they all run at once: what is
        # left over can only be told once the terminal's input has been quiet
        # for a while after the key, and those waits go by side by side.
        started = []
        for (name, lines, rows), key in zip(self.CASES, self.KEYS):
            terminal = self.open_pane()
            terminal.write_file("log.txt", crlf(*lines) + TOO_LONG)
            terminal.start(drain_keys=True)
            started.append((name, key, rows + report_rows(), terminal))
        pressed = []
        for name, key, rows, terminal in started:
            with self.subTest(name, key=key):
                terminal.wait_for(screen_of(rows))
                self.assertEqual((min(len(rows), 24), len(HIT_ANY_KEY) + 1), terminal.cursor())
                self.assertEqual(1, terminal.press_at_key_wait(key))
                pressed.append((name, key, rows, terminal))
        for name, key, rows, terminal in pressed:
            with self.subTest(name, key=key):
                self.assertEqual(b"", terminal.leftover(), "bytes of the key left over")
                self.assertScreen(screen_of(rows + [""]), terminal.capture(),
                                  "the key is not shown")
                self.assertEqual((min(len(rows) + 1, 24), 1), terminal.cursor())

    def test_failure_report_without_a_keyboard(self):
        terminal = self.open_pane()
        terminal.write_file("log.txt", crlf(b"hello") + TOO_LONG)
        terminal.start(stdin=os.devnull)
        self.assertEqual(1, terminal.wait_status())
        terminal.wait_for(screen_of(["", BANNER, RULE, "hello", "", REPORT]))
        self.assertEqual((7, 1), terminal.cursor())


if __name__ == "__main__":
    unittest.main()
