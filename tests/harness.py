"""What every Python suite shares: running the built kavelor binary, reading
back what a run leaves, the failure report's pattern and a small disk.

A run goes in a fresh folder. Each test's folders lie in one folder of its
own under $TMPDIR (or /tmp): it is removed when the test passes and kept when
it fails, and its path is then printed, so that the logs, export files and
transcripts of a failed case can be looked at afterwards. Folders are made
through `folder()`; tests derive from `Case`, which does the keeping.

CTest hands the suites the binary, the build tree and the sources in
KAVELOR_BINARY, KAVELOR_BUILD_DIR and KAVELOR_SOURCE_DIR; run by hand, the
sources are found from this file, the binary is "kavelor" on PATH and the
build tree is build/ beside the sources. The export files' names come from
the table of formats, as the build writes it into the build tree
(generated/kavelor_formats.py).
"""
import atexit
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = os.environ.get("KAVELOR_BINARY", "kavelor")
SOURCE_DIR = os.environ.get("KAVELOR_SOURCE_DIR",
                            os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")
BUILD_DIR = os.environ.get("KAVELOR_BUILD_DIR", os.path.join(SOURCE_DIR, "build"))

sys.path.insert(0, os.path.join(BUILD_DIR, "generated"))
import kavelor_formats  # noqa: E402  (written by the build)

# Long enough for any step of a run on a loaded machine.
PATIENCE = 120

EXPORT_NAMES = kavelor_formats.EXPORT_NAMES
RECORD_OPENINGS = kavelor_formats.RECORD_OPENINGS
RECORD_CLOSINGS = kavelor_formats.RECORD_CLOSINGS

BANNER = " " * 16 + "Orvek's Conversion Program (1:105/42)"
RULE = " " * 16 + "-" * 38
END_SCREENS = [
    "End of file reached",
    "",
    " " * 17 + "╔" + "═" * 19 + "╗",
    " " * 17 + "║   K A V E L O R   ║",
    " " * 17 + "║  ***************  ║",
    " " * 17 + "║  By Orvek Tallow  ║",
    " " * 17 + "╚" + "═" * 19 + "╝",
    BANNER,
    RULE,
]
HIT_ANY_KEY = "Hit any key to return to system"

# The failure report's line: the message, then where it was raised.
_WHERE = " in module MAVRENTA at address 1F4B:"
# Any report, with its message as the group.
REPORT = re.compile("(.*)" + re.escape(_WHERE) + r"[0-9A-F]{4}\Z")


def report_pattern(message, digits=4):
    """The report of one message; `digits` fewer than 4 match a report cut
    at the edge of a narrow screen."""
    return re.compile(re.escape(message + _WHERE) + "[0-9A-F]{%d}\\Z" % digits)


def crlf(*lines):
    """The lines as log or export-file bytes: each one ends in CR LF."""
    return b"".join((line.encode("latin-1") if isinstance(line, str) else line) + b"\r\n"
                    for line in lines)


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def write(path, data):
    with open(path, "wb") as handle:
        handle.write(data)


def fixture(name):
    return read(os.path.join(FIXTURES, name))


def read_lines(data):
    """The log's lines by the reading rules, byte by byte."""
    lines, at = [], 0
    while at < len(data) and data[at] != 0x1A:  # the end-of-input test
        line, after_line_feed = bytearray(), False
        while at < len(data) and data[at] != 0x1A:
            byte = data[at]
            at += 1
            if byte == 0x0D and not after_line_feed:
                if at < len(data) and data[at] == 0x0A:
                    at += 1
                break
            if byte != 0:
                line.append(byte)
            # A CR is text only right after an LF of the same line; a NUL
            # between them parts them.
            after_line_feed = byte == 0x0A
        lines.append(bytes(line))
    return lines


# Folders.

class _Folders:
    """The folders made for one test, all inside one folder made at the
    first of them."""

    def __init__(self, name):
        self.name = name
        self.root = None
        self.count = 0

    def new(self):
        if self.root is None:
            self.root = tempfile.mkdtemp(prefix="kavelor-%s-" % self.name[:40])
            # Open to other users, for a test that runs the binary as one.
            os.chmod(self.root, 0o755)
        self.count += 1
        path = os.path.join(self.root, str(self.count))
        os.mkdir(path)
        return path

    def remove(self):
        if self.root is not None:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None


_open_tests = []
_outside_tests = _Folders("outside-a-test")
atexit.register(_outside_tests.remove)


def folder():
    """A fresh, empty folder, kept with the current test's others when the
    test fails. Outside a test (in setUpClass, say) it lasts until the end
    of the suite."""
    return (_open_tests[-1] if _open_tests else _outside_tests).new()


def _failures(result):
    return len(getattr(result, "failures", ())) + len(getattr(result, "errors", ()))


class Case(unittest.TestCase):
    """A test whose folders are kept when it fails, and whose processes
    started with `start` are killed and reaped at its end."""

    def run(self, result=None):
        if result is None:
            result = self.defaultTestResult()
        before = _failures(result)
        folders = _Folders(self._testMethodName)
        _open_tests.append(folders)
        try:
            return super().run(result)
        finally:
            _open_tests.remove(folders)
            if _failures(result) > before and folders.root is not None:
                sys.stderr.write("\n%s failed; its folders are kept in %s\n" % (self.id(), folders.root))
            else:
                folders.remove()

    def folder(self):
        return folder()

    def start(self, args, cwd, wrapper=(), **options):
        """Starts the binary in `cwd`, standard input from /dev/null and
        standard error to a pipe unless given otherwise."""
        options.setdefault("stdin", subprocess.DEVNULL)
        options.setdefault("stderr", subprocess.PIPE)
        process = subprocess.Popen(command(args, wrapper), cwd=cwd, **options)
        self.watch(process)
        return process

    def watch(self, process):
        """Has a process started elsewhere killed and reaped at the end too."""
        if not hasattr(self, "_processes"):
            self._processes = []
            self.addCleanup(self._reap)
        self._processes.append(process)

    def finish(self, process):
        """Waits for the run's end and answers its status and standard error."""
        try:
            _, errors = process.communicate(timeout=PATIENCE)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            self.fail("the run did not end")
        return process.returncode, errors or b""

    def _reap(self):
        for process in self._processes:
            if process.poll() is None:
                process.kill()
            try:
                process.communicate(timeout=PATIENCE)
            except (subprocess.TimeoutExpired, ValueError):
                pass

    @contextlib.contextmanager
    def small_disk(self, mount_point, options):
        """A tmpfs mounted at `mount_point` (made when missing) with the
        given mount options, such as "size=64k", for as long as the block
        lasts. Skips the test where mounting is not allowed. When the block
        fails, what the disk held is copied beside it first, to be kept."""
        if os.geteuid() != 0:
            self.skipTest("mounting a small tmpfs needs root")
        if shutil.which("mount") is None or shutil.which("umount") is None:
            self.skipTest("mount and umount are not installed")
        os.makedirs(mount_point, exist_ok=True)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", mount_point],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mounted.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + mounted.stdout.decode(errors="replace").strip())
        try:
            yield mount_point
        except BaseException:
            shutil.copytree(mount_point, mount_point.rstrip(os.sep) + "-held", symlinks=True,
                            ignore=_all_but_files, dirs_exist_ok=True)
            raise
        finally:
            subprocess.run(["umount", mount_point], check=True)


def _all_but_files(directory, names):
    """What a copy of a folder leaves out: anything but folders and regular
    files (a FIFO would hold the copy up)."""
    return [name for name in names
            if not (os.path.isdir(os.path.join(directory, name))
                    or os.path.isfile(os.path.join(directory, name)))]


# Runs.

class Result:
    """What a run left: its exit status, the transcript (standard output as
    UTF-8), standard error's bytes, and the bytes of the files in its folder."""

    def __init__(self, status, transcript, stderr, files, directory):
        self.status = status
        self.transcript = transcript
        self.stderr = stderr
        self.files = files
        self.directory = directory

    @property
    def lines(self):
        """The transcript's lines, without the final line feed."""
        text = self.transcript
        if text.endswith("\n"):
            text = text[:-1]
        return text.split("\n")

    def echoed(self):
        """The transcript between the opening banner and the end screens."""
        lines = self.lines
        assert lines[:2] == [BANNER, RULE], lines[:2]
        body = lines[2:]
        if body[-len(END_SCREENS):] == END_SCREENS:
            body = body[:-len(END_SCREENS)]
        return body


def outcome(result):
    """(status, echoed lines, failure message or None after a normal end)."""
    echoed = result.echoed()
    if result.lines[-len(END_SCREENS):] == END_SCREENS:
        return result.status, echoed, None
    match = REPORT.fullmatch(echoed[-1]) if len(echoed) >= 2 and echoed[-2] == "" else None
    if match is None:
        return result.status, echoed, "<no failure report>"
    return result.status, echoed[:-2], match.group(1)


def files_in(directory, omit=()):
    """name -> bytes of every regular file in the folder that is readable
    and not a symbolic link, but those named in `omit`."""
    files = {}
    for name in os.listdir(directory):
        path = os.path.join(directory, name)
        if (name not in omit and os.path.isfile(path) and not os.path.islink(path)
                and os.access(path, os.R_OK)):
            files[name] = read(path)
    return files


def command(args, wrapper=()):
    """The command line of a run: the binary (behind `wrapper`, such as a
    valgrind command) and its arguments."""
    return list(wrapper) + [BINARY] + list(args)


def run_in(directory, args, stdin=None, omit=(), timeout=PATIENCE, program=None, wrapper=(),
           transcript=True, **options):
    """Runs the binary to its end in a folder the caller prepared. Standard
    input is /dev/null, or holds the bytes `stdin`. `program` runs another
    build of kavelor instead; without `transcript`, standard output goes to
    /dev/null. The Result's files are those of `files_in`."""
    line = command(args, wrapper) if program is None else list(wrapper) + [program] + list(args)
    if stdin is None:
        options["stdin"] = subprocess.DEVNULL
    else:
        options["input"] = stdin
    completed = subprocess.run(line, cwd=directory,
                               stdout=subprocess.PIPE if transcript else subprocess.DEVNULL,
                               stderr=subprocess.PIPE, timeout=timeout, **options)
    return Result(completed.returncode, (completed.stdout or b"").decode("utf-8"), completed.stderr,
                  files_in(directory, omit), directory)


def run(log=b"", files=None, stdin=None, args=None, log_name="log.txt", timeout=PATIENCE, env=None):
    """Runs kavelor once in a fresh folder and returns a Result.

    The folder holds the log's bytes under `log_name` (none when `log` is
    None) and `files`, a map of names to bytes written before the run.
    `args` defaults to the log's name. The Result's files leave the log out.
    """
    directory = folder()
    if log is not None:
        write(os.path.join(directory, log_name), log)
    for name, data in (files or {}).items():
        write(os.path.join(directory, name), data)
    return run_in(directory, [log_name] if args is None else args, stdin=stdin, omit=(log_name,),
                  timeout=timeout, env=env)
