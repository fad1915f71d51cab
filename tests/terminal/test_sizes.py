"""Terminals of other sizes, a character set other than UTF-8, and changes of
the terminal's size during a run."""
import re
import shutil
import unittest

import harness
from terminal import pane
from terminal.pane import (BANNER, BOX_SCREEN, HIT_ANY_KEY, NOT_FOUND, PROMPT, RULE, TOO_LONG,
                           PaneTest, catch_pause, crlf, report_rows, screen_of)


def built_with_thread_sanitizer():
    try:
        with open(shutil.which(harness.BINARY) or harness.BINARY, "rb") as handle:
            return b"__tsan_init" in handle.read()
    except OSError:
        return False


def numbered(first, last):
    return ["line %02d" % number for number in range(first, last + 1)]


@pane.skip_without_tmux
class WideTerminalTest(PaneTest):
    """100 by 40: the text area is rows 1 to 39, the model 80 columns wide."""

    def test_echo_scrolls_rows_1_to_39(self):
        terminal = self.open_pane(width=100, height=40)
        lines = numbered(1, 45) + ["w" * 100]
        terminal.write_file("log.txt", crlf(*lines) + TOO_LONG)
        terminal.start()
        rows = ["", BANNER, RULE] + lines[:-1] + ["w" * 80, "w" * 20] + report_rows()
        terminal.wait_for(screen_of(rows, height=40))
        self.assertEqual((39, len(HIT_ANY_KEY) + 1), terminal.cursor())
        self.assertEqual(1, terminal.press_at_key_wait())
        self.assertScreen(screen_of(rows + [""], height=40), terminal.capture())

    def test_typed_name_longer_than_the_model_row(self):
        # The keyboard's echo runs on to column 100; the model wraps the
        # name at column 80, and nothing of the echo may stay beyond it.
        terminal = self.open_pane(width=100, height=40)
        terminal.start(arguments=())
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT], height=40))
        name = "".join(chr(ord("a") + number % 26) for number in range(95))
        terminal.type(name)
        terminal.key("Enter")
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT + " " + name[:68], name[68:],
                                     "", NOT_FOUND, "", HIT_ANY_KEY], height=40))
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_final_screen(self):
        terminal = self.open_pane(width=100, height=40)
        terminal.write_file("log.txt", crlf(*numbered(1, 60)))
        terminal.start()
        self.assertEqual(pane.final_screen(40), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())


@pane.skip_without_tmux
class NarrowTerminalTest(PaneTest):
    """Fewer than 80 columns: every row of the model is cut at the edge."""

    def test_rows_are_cut_at_the_edge(self):
        terminal = self.open_pane(width=60)
        digits = "0123456789" * 10
        terminal.write_file("log.txt", crlf(digits[:80], digits, "short") + TOO_LONG)
        terminal.start()
        rows = ["", BANNER, RULE, digits[:60], digits[:60], digits[80:], "short", "",
                harness.report_pattern("Illegal function call", digits=3), "", HIT_ANY_KEY]
        terminal.wait_for(screen_of(rows, columns=60))
        self.assertEqual((11, 32), terminal.cursor())
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_typed_name_that_the_terminal_wraps(self):
        # The keyboard's echo wraps at column 60, the model does not: the
        # row below the name must not keep the echo's end.
        terminal = self.open_pane(width=60)
        terminal.start(arguments=())
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT], columns=60))
        name = "".join(chr(ord("a") + number % 26) for number in range(55))
        terminal.type(name)
        terminal.key("Enter")
        terminal.wait_for(screen_of(["", BANNER, RULE, PROMPT + " " + name, "",
                                     NOT_FOUND,
                                     "", HIT_ANY_KEY], columns=60))
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_final_screen_on_40_columns(self):
        terminal = self.open_pane(width=40)
        terminal.write_file("log.txt", crlf(*numbered(1, 30)))
        terminal.start()
        self.assertEqual(screen_of(["", BANNER, RULE], columns=40), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())


@pane.skip_without_tmux
class ShortTerminalTest(PaneTest):
    """Fewer rows than the screens need: the model keeps enough rows for the
    title box and its line ends, and the terminal shows their top."""

    def test_title_box_and_final_screen(self):
        for height, cursor in [(8, (7, 1)), (6, (6, 1))]:
            with self.subTest(height=height):
                box = (BOX_SCREEN + [""])[:height]
                for attempt in range(5):
                    terminal = self.open_pane(height=height)
                    fifo = terminal.fifo()
                    terminal.start()
                    fifo.write(crlf(*numbered(1, 30)))
                    if catch_pause(terminal, fifo, box) is not None:
                        break
                else:
                    self.fail("the title box's pause was never caught on the screen")
                self.assertEqual(cursor, terminal.cursor())
                self.assertEqual(["", BANNER, RULE] + [""] * (height - 3), terminal.wait_final())
                self.assertEqual((4, 1), terminal.cursor())


@pane.skip_without_tmux
class CharacterSetTest(PaneTest):
    # Every byte that a line shows as a glyph: all but NUL, the control
    # codes that act, the line ends and the end-of-file byte.
    SHOWN = bytes(byte for byte in range(1, 256)
                  if byte not in (7, 9, 10, 11, 12, 13, 26, 28, 29, 30, 31))

    def test_code_page_437_glyphs_in_utf8(self):
        terminal = self.open_pane()
        terminal.write_file("log.txt", crlf(self.SHOWN) + TOO_LONG)
        terminal.start()
        glyphs = ("☺☻♥♦♣♠◘♫☼►◄↕‼¶§▬↨↑↓←" + "".join(map(chr, range(32, 127))) + "⌂"
                  + bytes(range(128, 256)).decode("cp437"))
        self.assertEqual(len(self.SHOWN), len(glyphs))
        rows = ["", BANNER, RULE] + [glyphs[at:at + 80] for at in range(0, len(glyphs), 80)]
        terminal.wait_for(screen_of([row.rstrip(" ") for row in rows] + report_rows()))
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_bytes_themselves_when_the_locale_is_not_utf8(self):
        # tmux reads what a program writes as UTF-8 whatever the locale, and
        # drops bytes that are not: the box's frame vanishes from its screen
        # and the title lines move one column to the left. What the program
        # wrote is therefore read from the stream that tmux hands on.
        box = [re.compile(r"End of file reached"), "", re.compile(r".*"),
               re.compile(r" +K A V E L O R.*"), re.compile(r" +\*{15}.*"),
               re.compile(r" +By Orvek Tallow.*")] + [re.compile(r".*")] * 19
        for attempt in range(5):
            terminal = self.open_pane(lang="C")
            fifo = terminal.fifo()
            terminal.start()
            # The program waits for the log before it draws anything.
            stream = terminal.path("stream")
            terminal.tmux("pipe-pane", "-O", "-t", terminal.session, "cat > " + stream)
            fifo.write(crlf(self.SHOWN))
            if catch_pause(terminal, fifo, box) is not None:
                break
        else:
            self.fail("the title box's pause was never caught on the screen")
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())

        def painted():
            with open(stream, "rb") as handle:
                data = handle.read()
            return data if data.endswith(b"\x1b[4;1H\x1b[?25h") else None
        data = pane.wait(painted, what="the last paint in the stream")
        # Control codes, DEL and 80h to 9Fh go out as '?'; the rest as the
        # bytes themselves, never as UTF-8.
        controls = bytes(byte for byte in self.SHOWN if byte < 32)
        shown = (b"?" * len(controls) + bytes(range(32, 127)) + b"?" * 33
                 + bytes(range(0xa0, 0x100)))
        self.assertIn(b"\x1b[4;1H" + shown[:80], data)
        self.assertIn(b"\x1b[5;1H" + shown[80:160], data)
        self.assertIn(b"\x1b[6;1H" + shown[160:240], data)
        self.assertIn(b"\x1b[7;1H" + shown[240:], data)
        self.assertIn(b"\x1b[3;1H" + b" " * 17 + b"\xc9" + b"\xcd" * 19 + b"\xbb", data)
        self.assertIn(b"\x1b[4;1H" + b" " * 17 + b"\xba   K A V E L O R   \xba", data)
        self.assertIn(b"\x1b[7;1H" + b" " * 17 + b"\xc8" + b"\xcd" * 19 + b"\xbc", data)
        self.assertNotIn("═".encode(), data)


@pane.skip_without_tmux
class ResizeTest(PaneTest):
    # ThreadSanitizer does not intercept pselect and runs the window-size
    # handler only at the next call that it intercepts, after the key wait
    # has looked for the change: the wait then ends as at a key press.
    @unittest.skipIf(built_with_thread_sanitizer(),
                     "ThreadSanitizer defers the window-size handler past the key wait's pselect")
    def test_resize_during_the_scan_and_the_key_wait(self):
        terminal = self.open_pane()
        fifo = terminal.fifo()
        terminal.start()
        fifo.write(crlf(*numbered(1, 20)))
        terminal.wait_screen(lambda screen: "line 01" in screen, what="the first lines")
        terminal.resize(60, 20)
        fifo.write(crlf(*numbered(21, 40)))
        terminal.resize(100, 30)
        fifo.write(crlf(*numbered(41, 60)) + TOO_LONG)
        fifo.close()
        rows = ["", BANNER, RULE] + numbered(1, 60) + report_rows()
        model = screen_of(rows)
        terminal.wait_for(model + [""] * 5)

        # During the wait for a key: the top left of the model, then all of it.
        terminal.resize(50, 15)
        terminal.wait_for([row if isinstance(row, re.Pattern) else row[:50] for row in model[:15]])
        terminal.resize(80, 25)
        terminal.wait_for(model)
        self.assertEqual(1, terminal.press_at_key_wait())

    def test_resizes_during_a_long_scan(self):
        terminal = self.open_pane()
        fifo = terminal.fifo()
        terminal.start()
        block = crlf(*("%06d %s" % (number, "text " * (number % 15)) for number in range(5000)))
        for width, height in [(70, 20), (90, 30), (40, 10), (80, 25)] * 3:
            fifo.write(block)
            terminal.resize(width, height)
        fifo.close()
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())


if __name__ == "__main__":
    unittest.main()
