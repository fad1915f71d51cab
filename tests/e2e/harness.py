"""Runs the built kavelor binary in a fresh temporary directory.

A run gets the log's bytes, optional export files that exist beforehand, and
what standard input holds; it answers with the exit status, the transcript
(standard output, decoded as UTF-8) and the bytes of every file left in the
directory.
"""
import os
import re
import shutil
import subprocess
import tempfile

BINARY = os.environ.get("KAVELOR_BINARY", "kavelor")
SOURCE_DIR = os.environ.get(
    "KAVELOR_SOURCE_DIR",
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
FIXTURES = os.path.join(SOURCE_DIR, "tests", "fixtures")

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


# The failure report's line, with the message as its group.
REPORT = re.compile(r"(.*) in module MAVRENTA at address 1F4B:[0-9A-F]{4}")


def outcome(result):
    """(status, echoed lines, failure message or None after a normal end)."""
    echoed = result.echoed()
    if result.lines[-len(END_SCREENS):] == END_SCREENS:
        return result.status, echoed, None
    match = REPORT.fullmatch(echoed[-1]) if len(echoed) >= 2 and echoed[-2] == "" else None
    if match is None:
        return result.status, echoed, "<no failure report>"
    return result.status, echoed[:-2], match.group(1)


def crlf(*lines):
    """The lines as log or export-file bytes: each one ends in CR LF."""
    return b"".join((line.encode("latin-1") if isinstance(line, str) else line) + b"\r\n"
                    for line in lines)


def fixture(name):
    with open(os.path.join(FIXTURES, name), "rb") as handle:
        return handle.read()


class Result:
    def __init__(self, status, transcript, files, directory):
        self.status = status
        self.transcript = transcript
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


def run(log=b"", files=None, stdin=b"", args=None, log_name="log.txt", keep=False,
        timeout=120, env=None):
    """Runs kavelor once in a fresh directory and returns a Result.

    `files` maps names to bytes written before the run. `args` defaults to the
    log's name. With `keep`, the directory is left for the caller (and its
    path is in Result.directory); otherwise it is removed.
    """
    directory = tempfile.mkdtemp(prefix="kavelor-e2e-")
    try:
        if log is not None:
            with open(os.path.join(directory, log_name), "wb") as handle:
                handle.write(log)
        for name, data in (files or {}).items():
            with open(os.path.join(directory, name), "wb") as handle:
                handle.write(data)
        command = [BINARY] + ([log_name] if args is None else list(args))
        completed = subprocess.run(command, cwd=directory, input=stdin, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=timeout, env=env)
        left = {}
        for name in os.listdir(directory):
            path = os.path.join(directory, name)
            if os.path.isfile(path) and name != log_name:
                with open(path, "rb") as handle:
                    left[name] = handle.read()
        return Result(completed.returncode, completed.stdout.decode("utf-8"), left, directory)
    finally:
        if not keep:
            shutil.rmtree(directory, ignore_errors=True)
