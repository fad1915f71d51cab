"""Runs the built kavelor binary in a tmux pane and reads the pane's screen.

Every Pane has a tmux server of its own on a socket named for the pane
alone, so the tests never touch a tmux the user runs, and suites that run
at once never meet. The program runs in a fresh folder of the harness (kept
when the test fails) under a small shell script: it writes the program's
process id to the file "pid" and its exit status to "status", and then keeps
the pane alive, so the screen that the program leaves can still be read.

Everything waits by polling with generous timeouts; nothing depends on how
fast the machine is.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import termios
import time
import unittest
import uuid

import harness

BINARY = harness.BINARY
BANNER = harness.BANNER
RULE = harness.RULE

TIMEOUT = 60.0
POLL = 0.05

_ESCAPE = re.compile(r"\x1b\[[0-9;]*m")


def tmux_missing():
    """Why the terminal tests cannot run here, or None when they can."""
    if shutil.which("tmux") is None:
        return "tmux is not installed"
    if not os.path.exists(BINARY) and shutil.which(BINARY) is None:
        return "the kavelor binary is not built (set KAVELOR_BINARY)"
    return None


def skip_without_tmux(cls):
    reason = tmux_missing()
    return unittest.skip(reason)(cls) if reason else cls


def wait(predicate, timeout=TIMEOUT, what="a condition"):
    """Polls until the predicate answers something true, and returns it."""
    deadline = time.monotonic() + timeout
    while True:
        answer = predicate()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(POLL)


class Fifo:
    """A named pipe that the program opens as its input log.

    The test writes the log to it piece by piece and holds it open, so the
    scan waits for the next piece and the screen can be read meanwhile.
    """

    def __init__(self, path):
        self.path = path
        os.mkfifo(path)
        self.descriptor = None

    def open(self, timeout=TIMEOUT):
        # A non-blocking open for writing fails until the reader is there.
        def opened():
            try:
                return os.open(self.path, os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return None
        self.descriptor = wait(opened, timeout, "the program to open the log")
        os.set_blocking(self.descriptor, True)

    def write(self, data):
        if self.descriptor is None:
            self.open()
        view = memoryview(data)
        while view:
            view = view[os.write(self.descriptor, view):]

    def close(self):
        if self.descriptor is not None:
            os.close(self.descriptor)
            self.descriptor = None


class Pane:
    """One program run in a detached tmux session of a fixed size."""

    def __init__(self, width=80, height=25, lang="C.UTF-8"):
        self.width = width
        self.height = height
        self.socket = "kavelor-test-%d-%s" % (os.getpid(), uuid.uuid4().hex[:12])
        self.session = "kavelor"
        self.directory = harness.folder()
        self.environment = dict(os.environ)
        self.environment.update(LANG=lang, LC_ALL=lang, TERM="xterm")
        self.environment.pop("TMUX", None)
        self.started = False
        self.socket_path = None
        # No status line, so that the pane has the window's full size from
        # the start; the pane stays when its command has ended.
        self.write_file("tmux.conf", b"set -g status off\nset -g remain-on-exit on\n")

    # Setting up and running.

    def path(self, name):
        return os.path.join(self.directory, name)

    def write_file(self, name, data):
        with open(self.path(name), "wb") as handle:
            handle.write(data)

    def fifo(self, name="log.txt"):
        return Fifo(self.path(name))

    def tmux(self, *arguments, check=True):
        completed = subprocess.run(
            ["tmux", "-L", self.socket, "-f", self.path("tmux.conf")] + list(arguments),
            env=self.environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            timeout=TIMEOUT)
        if check and completed.returncode != 0:
            raise AssertionError("tmux %s failed: %s" % (arguments[0], completed.stderr.decode()))
        return completed.stdout.decode("utf-8", "surrogateescape")

    def start(self, arguments=("log.txt",), drain_keys=False, stdin=None, report_on_pane=False,
              wrapper=()):
        """Starts the program with the given arguments in the directory,
        behind the command `wrapper` when one is given.

        With `drain_keys`, the bytes that reach the terminal's input after
        the program has ended are collected into the file "leftover". With
        `stdin`, standard input is that file instead of the terminal. The
        run's report on standard error goes to the file "report", or with
        `report_on_pane` onto the terminal, below the last screen.
        """
        command = " ".join(shlex.quote(a) for a in list(wrapper) + [BINARY] + list(arguments))
        if stdin is not None:
            command += " < " + shlex.quote(stdin)
        if not report_on_pane:
            command += " 2> report"
        script = ["cd %s || exit 1" % shlex.quote(self.directory),
                  "sh -c 'echo $$ > pid.part && mv pid.part pid && exec \"$0\" \"$@\"' " + command,
                  "echo $? > status.part && mv status.part status"]
        if drain_keys:
            script.append("stty -icanon -echo min 0 time 20; cat > leftover.part; "
                          "mv leftover.part leftover")
        script.append("exec sleep 100000")
        self.write_file("run.sh", ("\n".join(script) + "\n").encode())
        self.tmux("new-session", "-d", "-s", self.session, "-x", str(self.width),
                  "-y", str(self.height), "sh " + shlex.quote(self.path("run.sh")))
        self.started = True
        self.socket_path = self.tmux("display-message", "-p", "#{socket_path}").strip()

    def close(self):
        if self.started:
            self.tmux("kill-server", check=False)
            self.started = False
            if self.socket_path:
                try:
                    os.unlink(self.socket_path)
                except OSError:
                    pass

    # The program's process.

    def pid(self):
        return int(wait(lambda: self._read("pid"), what="the program to start"))

    def status(self):
        """The exit status, or None while the program runs."""
        text = self._read("status")
        return None if text is None else int(text)

    def wait_status(self, timeout=TIMEOUT):
        return wait(lambda: self._read("status"), timeout, "the program to end") and self.status()

    def leftover(self):
        """The bytes that reached the terminal's input after the end."""
        wait(lambda: os.path.exists(self.path("leftover")), what="the leftover keys")
        with open(self.path("leftover"), "rb") as handle:
            return handle.read()

    def _read(self, name):
        try:
            with open(self.path(name)) as handle:
                return handle.read().strip() or None
        except FileNotFoundError:
            return None

    def waiting_in(self, kernel_function):
        """Whether the program waits in the named kernel function, or None
        when the system does not tell."""
        try:
            with open("/proc/%d/wchan" % self.pid()) as handle:
                where = handle.read()
        except OSError:
            return None
        if where in ("", "0"):
            return None
        return kernel_function in where

    def keyboard_raw(self):
        """Whether the pane's terminal has line editing and echo off."""
        tty = self.tmux("display-message", "-p", "-t", self.session, "#{pane_tty}").strip()
        descriptor = os.open(tty, os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)
        try:
            local = termios.tcgetattr(descriptor)[3]
        finally:
            os.close(descriptor)
        return not local & (termios.ICANON | termios.ECHO)

    # Typing.

    def type(self, text):
        self.tmux("send-keys", "-t", self.session, "-l", text)

    def key(self, *names):
        self.tmux("send-keys", "-t", self.session, *names)

    def resize(self, width, height):
        self.tmux("resize-window", "-t", self.session, "-x", str(width), "-y", str(height))
        self.width = width
        self.height = height

    # Reading the screen.

    def capture(self):
        """The pane's rows, trailing blanks removed, as tmux shows them.

        The capture carries escape sequences for any cell attributes; the
        program draws plain text only, so any attribute is a fault.
        """
        text = self.tmux("capture-pane", "-p", "-e", "-t", self.session)
        rows = text.split("\n")
        if rows and rows[-1] == "":
            rows.pop()
        for row in rows:
            if _ESCAPE.sub("", row) != row:
                raise AssertionError("the screen has attributes: %r" % row)
        rows += [""] * (self.height - len(rows))
        return [row.rstrip(" ") for row in rows]

    def cursor(self):
        """The cursor as (row, column), counted from 1."""
        x, y = self.tmux("display-message", "-p", "-t", self.session,
                         "#{cursor_x} #{cursor_y}").split()
        return int(y) + 1, int(x) + 1

    def wait_screen(self, predicate, timeout=TIMEOUT, what="the screen"):
        """Polls the screen until the predicate holds for it; returns it."""
        last = []

        def check():
            last[:] = [self.capture()]
            return last[0] if predicate(last[0]) else None
        try:
            return wait(check, timeout, what)
        except AssertionError:
            raise AssertionError("timed out waiting for %s; the screen:\n%s"
                                 % (what, show(last[0] if last else [])))

    def wait_rows(self, expected, first=1, timeout=TIMEOUT):
        """Waits until rows first, first+1, ... read as expected."""
        expected = list(expected)

        def matches(screen):
            return screen[first - 1:first - 1 + len(expected)] == expected
        return self.wait_screen(matches, timeout, "rows %d to %d" % (first, first + len(expected) - 1))

    def wait_for(self, expected, timeout=TIMEOUT, what="the expected screen"):
        """Waits until the whole screen reads as expected; returns it."""
        try:
            return self.wait_screen(lambda screen: matches(screen, expected), timeout, what)
        except AssertionError as error:
            raise AssertionError("%s\nexpected:\n%s" % (error, show(expected)))

    def press_at_key_wait(self, key="q"):
        """Presses one key once the program waits for it, and waits for the
        program's end. A key that reaches the terminal while the program is
        still about to throw typed-ahead keys away is lost; only then is
        the key pressed again."""
        wait(self.keyboard_raw, what="the program to wait for a key")
        for _ in range(5):
            self.key(key)
            try:
                return self.wait_status(timeout=10)
            except AssertionError:
                continue
        raise AssertionError("the program did not end at a key press")

    def wait_final(self, expected_status=0, timeout=TIMEOUT):
        """Waits for the program's end and answers the screen it left."""
        status = self.wait_status(timeout)
        if status != expected_status:
            raise AssertionError("exit status %r, not %r; the screen:\n%s"
                                 % (status, expected_status, show(self.capture())))
        # The last paint may still be on its way through tmux.
        return self.wait_screen(lambda screen: True)


def matches(screen, expected):
    """Whether the rows read as expected: texts, or patterns for a row."""
    if len(screen) != len(expected):
        return False
    return all(row.fullmatch(got) if isinstance(row, re.Pattern) else row == got
               for got, row in zip(screen, expected))


def show(screen):
    return "\n".join("%2d|%s" % (number, row) for number, row in enumerate(screen, 1))


# A line longer than the longest line the program reads: reading it ends the
# scan with a failure report, which keeps the echoed lines on the screen and
# waits for a key, so that the screen can be read at leisure.
TOO_LONG = b"x" * 40000
REPORT = harness.report_pattern("Illegal function call")
HIT_ANY_KEY = harness.HIT_ANY_KEY


def report_rows():
    """The rows that a failure report adds after the last echoed line."""
    return ["", REPORT, "", HIT_ANY_KEY]


def screen_of(rows, height=25, columns=None):
    """The screen after the given rows were written one below the other
    from row 1, on a terminal of `height` rows: the text area shows the last
    rows written, and the bottom row stays blank. With `columns`, every row
    is cut to that width."""
    text_rows = height - 1
    screen = list(rows[-text_rows:]) + [""] * max(0, text_rows - len(rows)) + [""]
    if columns is not None:
        screen = [row if isinstance(row, re.Pattern) else row[:columns] for row in screen]
    return screen


def final_screen(height=25):
    """The screen after a normal end: the banner and the rule only."""
    return ["", BANNER, RULE] + [""] * (height - 3)


crlf = harness.crlf


PROMPT = "file name:?"
NOT_FOUND = harness.report_pattern("File not found")
# The end notice and the title box, without the banner that follows them.
BOX_SCREEN = harness.END_SCREENS[:7]


class PaneTest(harness.Case):
    def open_pane(self, **options):
        terminal = Pane(**options)
        self.addCleanup(terminal.close)
        return terminal

    def assertScreen(self, expected, screen, message="the screen"):
        if not matches(screen, expected):
            self.fail("%s:\n%s\nexpected:\n%s" % (message, show(screen), show(expected)))


def catch_pause(terminal, fifo, box_screen):
    """Ends the log at the FIFO and stops the program in the title box's
    pause; answers the screen then, or None when the pause was missed.

    Where the system tells what a process waits in, the program is stopped
    as soon as it sleeps, and the screen is read at leisure; elsewhere the
    screen is read as often as possible while the pause lasts.
    """
    pid = terminal.pid()
    fifo.close()
    stopped = False
    while terminal.status() is None:
        sleeping = terminal.waiting_in("nanosleep")
        if sleeping is None:
            screen = terminal.capture()
            if matches(screen, box_screen):
                return screen
            continue
        if sleeping:
            os.kill(pid, signal.SIGSTOP)
            stopped = True
            break
        time.sleep(0.001)
    if not stopped:
        return None
    try:
        final = final_screen(terminal.height)
        screen = terminal.wait_screen(
            lambda screen: matches(screen, box_screen) or screen == final,
            what="the title box or the final screen")
        return screen if matches(screen, box_screen) else None
    finally:
        os.kill(pid, signal.SIGCONT)
