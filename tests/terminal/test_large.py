"""A large log on the terminal, and the sample log of the source tree."""
import os
import random
import shutil
import sys
import time
import unittest

import harness
from terminal import pane

MIB = 1024 * 1024


def chat_block(size, seed):
    """Lines of chat without any recipe marker, some with code page 437
    glyphs, about `size` bytes in all."""
    chooser = random.Random(seed)
    words = [b"salt", b"pepper", b"onion", b"garlic", b"butter", b"flour", b"sugar", b"simmer",
             b"bake", b"stir", b"chop", b"serve", b"minutes", b"until", b"golden", b"\xc9\xcd\xbb",
             b"caf\x82", b"\xb0\xb1\xb2", b"1/2", b"(tm)"]
    lines = []
    total = 0
    while total < size:
        line = b" ".join(chooser.choice(words) for _ in range(chooser.randint(0, 16)))
        lines.append(line)
        total += len(line) + 2
    return b"".join(line + b"\r\n" for line in lines)


@pane.skip_without_tmux
class LargeLogTest(pane.PaneTest):
    def test_100_mib_log(self):
        terminal = self.open_pane()
        block = chat_block(MIB, seed=5)
        with open(terminal.path("log.txt"), "wb") as handle:
            for _ in range(100):
                handle.write(block)

        started = time.monotonic()
        completed = harness.run_in(terminal.directory, ["log.txt"], omit=["log.txt"],
                                   transcript=False, timeout=1200)
        transcript = time.monotonic() - started
        self.assertEqual(0, completed.status, completed.stderr)

        terminal.start()
        pane.wait(lambda: os.path.exists(terminal.path("pid")), timeout=120, what="the start")
        started = time.monotonic()
        while terminal.status() is None:
            if time.monotonic() - started > 1200:
                self.fail("the run on the terminal did not end")
            time.sleep(0.002)
        on_terminal = time.monotonic() - started
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())
        # A figure to read, not to judge: the machine may be busy.
        sys.stderr.write("\n100 MiB log: transcript to /dev/null %.2f s, 80x25 terminal in tmux "
                         "%.2f s (the title box's pause of 0.3 s included)\n"
                         % (transcript, on_terminal))


@pane.skip_without_tmux
class SampleLogTest(pane.PaneTest):
    def test_sample_log(self):
        sample = os.path.join(harness.SOURCE_DIR, "samples", "sample.log")
        if not os.path.exists(sample):
            self.skipTest("no samples/sample.log in the source tree")
        terminal = self.open_pane()
        shutil.copy(sample, terminal.path("sample.log"))
        terminal.start(arguments=("sample.log",))
        self.assertEqual(pane.final_screen(), terminal.wait_final())
        self.assertEqual((4, 1), terminal.cursor())
        written = sorted(name for name in os.listdir(terminal.directory) if name.endswith(".exp"))
        self.assertTrue(written, "no export file written")


if __name__ == "__main__":
    unittest.main()
