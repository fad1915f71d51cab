"""Standard output going away stops only the screen: the scan goes on to the
end, the export files come out whole, and the run ends as it would have."""
import fcntl
import os
import pty
import signal
import subprocess
import termios
import time

import harness
from faults import tools


class ScreenGoneTest(tools.FaultCase):
    def setUp(self):
        super().setUp()
        # Far more transcript than a pipe or a terminal holds.
        self.log = tools.recipes_log("gone", 400)
        self.reference = tools.reference_files(self.log)

    def assertFilesWhole(self, directory):
        for name in harness.EXPORT_NAMES:
            self.assertEqual(self.reference[name], harness.read(os.path.join(directory, name)), name)

    def test_transcript_piped_into_head(self):
        harness.write(self.path("log.txt"), self.log)
        run = self.start(["log.txt"], stdout=subprocess.PIPE)
        head = subprocess.Popen(["head", "-n", "1"], stdin=run.stdout, stdout=subprocess.PIPE)
        self.watch(head)
        run.stdout.close()  # head alone reads the pipe now
        shown, _ = head.communicate(timeout=harness.PATIENCE)
        status, errors = self.finish(run)
        self.assertEqual(0, status, errors)
        self.assertEqual(harness.BANNER + "\n", shown.decode("utf-8"))
        self.assertFilesWhole(self.directory)

    def test_failure_after_the_screen_went_away(self):
        # A failure still ends with status 1 and keeps what was written.
        harness.write(self.path("log.txt"), self.log + harness.crlf(tools.DATABASE_HEADER))
        run = self.start(["log.txt"], stdout=subprocess.PIPE)
        head = subprocess.Popen(["head", "-n", "1"], stdin=run.stdout, stdout=subprocess.DEVNULL)
        self.watch(head)
        run.stdout.close()
        head.wait(timeout=harness.PATIENCE)
        status, errors = self.finish(run)
        self.assertEqual(1, status, errors)
        # The header on the last line opened a record that the failed read
        # left without its lines.
        self.reference["log-mm.exp"] += harness.crlf(tools.DATABASE_HEADER)
        self.assertFilesWhole(self.directory)

    def start_on_terminal(self, controlling):
        """Starts the run on a new pseudo-terminal, as its controlling
        terminal or not, with the log behind a FIFO."""
        feeder = tools.FifoFeeder(self.directory)
        self.addCleanup(feeder.close)
        leader, follower = pty.openpty()

        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        options = {"preexec_fn": take_terminal} if controlling else {"start_new_session": True}
        try:
            run = self.start(["log.txt"], stdin=follower, stdout=follower, stderr=follower, **options)
        finally:
            os.close(follower)
        feeder.start(run)
        return run, feeder, leader

    def close_terminal_when_waiting(self, run, feeder, leader):
        """Takes the screen's bytes until the run waits for more of its log,
        then closes the terminal under it."""
        os.set_blocking(leader, False)
        shown = bytearray()
        deadline = time.monotonic() + harness.PATIENCE
        while time.monotonic() < deadline:
            try:
                shown += os.read(leader, 65536)
            except BlockingIOError:
                if feeder.unread() == 0 and tools.process_state(run.pid) == "S":
                    break
                time.sleep(0.02)
        os.close(leader)
        self.assertIn(b"Orvek's Conversion Program", bytes(shown))

    def test_terminal_closed_mid_run(self):
        run, feeder, leader = self.start_on_terminal(controlling=False)
        half = len(self.log) // 2
        feeder.feed(self.log[:half])
        self.close_terminal_when_waiting(run, feeder, leader)
        feeder.feed(self.log[half:])
        feeder.close()
        status, _ = self.finish(run)
        self.assertEqual(0, status)
        self.assertFilesWhole(self.directory)

    def test_controlling_terminal_hung_up(self):
        # Closing the run's controlling terminal sends it SIGHUP: it ends
        # as that signal makes it, with what it had read so far written.
        # How far that is depends on when the run last slept (a read that
        # would not wait, a wait for the screen), not only on the bytes
        # fed, so each file must hold the start of what the fed part gives,
        # up to a line end, and never a byte of a line not fed.
        run, feeder, leader = self.start_on_terminal(controlling=True)
        half = self.log.index(b"chat gone00200")
        feeder.feed(self.log[:half] + b"n")
        self.close_terminal_when_waiting(run, feeder, leader)
        status, _ = self.finish(run)
        self.assertEqual(128 + signal.SIGHUP, status)
        reference = tools.reference_files(self.log[:half])
        for name in harness.EXPORT_NAMES:
            written = harness.read(self.path(name)) if os.path.exists(self.path(name)) else b""
            self.assertEqual(reference[name][:len(written)], written, name)
            self.assertTrue(written == b"" or written.endswith(b"\r\n"), name)

    def test_terminal_hung_up_before_the_run(self):
        # A terminal whose window closed as the run began no longer says
        # that it is one; it is a screen gone away all the same: no word of
        # a lost transcript, status 0.
        harness.write(self.path("log.txt"), self.log)
        leader, follower = pty.openpty()
        os.close(leader)
        try:
            run = self.start(["log.txt"], stdout=follower, start_new_session=True)
        finally:
            os.close(follower)
        status, errors = self.finish(run)
        self.assertEqual(0, status, errors)
        self.assertNotIn(b"standard output", errors)
        self.assertFilesWhole(self.directory)
