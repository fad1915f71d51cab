"""A terminal whose output is stopped with Ctrl-S: a signal still ends the
run at once, with its status, and the screen's bytes that the terminal does
not take are given up."""
import os
import signal
import threading
import time

from terminal import pane
from terminal.test_large import MIB, chat_block


@pane.skip_without_tmux
class StoppedTerminalTest(pane.PaneTest):
    # How long the run may take to end after the signal; a plain build
    # takes about half a second.
    LIMIT = 10

    def test_signal_on_a_stopped_terminal(self):
        terminal = self.open_pane()
        fifo = terminal.fifo()
        terminal.start()
        self.addCleanup(fifo.close)
        fifo.open()
        terminal.wait_rows(["", pane.BANNER, pane.RULE])
        terminal.key("C-s")
        # Far more log than the pipe, the run and the terminal hold: with
        # the screen stopped, the run waits to write it and reads no more.
        log = chat_block(8 * MIB, seed=7)
        fed = threading.Event()

        def feed():
            try:
                fifo.write(log)
            except OSError:  # the run has ended
                return
            fed.set()

        feeder = threading.Thread(target=feed, daemon=True)
        feeder.start()
        pid = terminal.pid()
        pane.wait(lambda: terminal.waiting_in("wait_woken") is not False and not fed.is_set()
                  and _asleep(pid), what="the run to wait for the stopped terminal")
        os.kill(pid, signal.SIGINT)
        self.assertEqual(128 + signal.SIGINT, terminal.wait_status(timeout=self.LIMIT))
        self.assertFalse(fed.is_set(), "the run read the whole log: the screen never stopped it")
        terminal.key("C-q")
        with open(terminal.path("report"), "rb") as handle:
            self.assertIn(b"kavelor: ended by SIGINT\n", handle.read())


def _asleep(pid, times=5):
    """Whether the process sleeps at each of a few looks in a row."""
    for _ in range(times):
        try:
            with open("/proc/%d/stat" % pid) as handle:
                if handle.read().rsplit(")", 1)[1].split()[0] != "S":
                    return False
        except OSError:
            return False
        time.sleep(0.02)
    return True
