"""Where the package tests find the sources, the build tree and the tools.

CTest sets KAVELOR_SOURCE_DIR, KAVELOR_BUILD_DIR and KAVELOR_BINARY; run by
hand, the sources are found from this file and the rest must be set.
"""
import os
import re
import shutil
import subprocess
import unittest

import harness

SOURCE_DIR = harness.SOURCE_DIR
MAN_PAGE = os.path.join(SOURCE_DIR, "man", "kavelor.1")
SAMPLE_LOG = os.path.join(SOURCE_DIR, "samples", "sample.log")
EXPORT_FILES = tuple(harness.EXPORT_NAMES)


def build_dir():
    """The configured build tree, or a skip when there is none."""
    directory = os.environ.get("KAVELOR_BUILD_DIR")
    if not directory:
        raise unittest.SkipTest("KAVELOR_BUILD_DIR is not set (run through ctest)")
    if not os.path.isfile(os.path.join(directory, "CMakeCache.txt")):
        raise unittest.SkipTest("KAVELOR_BUILD_DIR holds no configured build: " + directory)
    return directory


def binary():
    path = os.environ.get("KAVELOR_BINARY")
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest("KAVELOR_BINARY is not set to the built program")
    return path


def need(*tools):
    """Skips the test unless every tool is on PATH; answers their paths."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        raise unittest.SkipTest("not installed: " + ", ".join(missing))
    return [shutil.which(tool) for tool in tools]


def cmake_version():
    """The version that project(kavelor VERSION ...) in CMakeLists.txt names:
    the one place it is written."""
    with open(os.path.join(SOURCE_DIR, "CMakeLists.txt"), encoding="utf-8") as lists:
        match = re.search(r"^project\(kavelor\s+VERSION\s+([0-9][0-9.]*)\b", lists.read(), re.M)
    if not match:
        raise AssertionError("CMakeLists.txt names no project(kavelor VERSION ...)")
    return match.group(1)


def in_ci():
    """Whether the CI environment variable is set, as CI services set it."""
    return os.environ.get("CI", "").strip().lower() not in ("", "0", "false", "no")


def need_in_ci(test, tool):
    """A tool's path; without it the test fails under CI (scripts/setup
    installs it there) and is skipped elsewhere."""
    path = shutil.which(tool)
    if path is None:
        if in_ci():
            test.fail(tool + " is not installed, and CI is set: scripts/test installs it "
                      "through scripts/setup test lintian")
        raise unittest.SkipTest("not installed: " + tool)
    return path


def man_text(page):
    """The page rendered by man(1), 80 columns wide, as plain text. `page`
    may be compressed with gzip, as an installed page is."""
    (man,) = need("man")
    env = dict(os.environ, MANWIDTH="80", MANPAGER="cat", PAGER="cat", LC_ALL="C")
    result = run([man, "-l", page], env=env)
    if result.returncode != 0 or result.stderr:
        raise AssertionError("man -l {} failed:\n{}".format(page, result.stderr))
    return result.stdout


MAN_HEADINGS = ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "STANDARD ERROR", "DIAGNOSTICS", "EXIT STATUS",
                "FILES", "EXAMPLES", "SEE ALSO")


def run(command, **options):
    """Runs a command to its end; answers its CompletedProcess, text decoded."""
    options.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **options)


def run_on_sample(program, directory):
    """Runs `program` on the sample log in `directory`; answers the run's
    harness.Result and the bytes of each export file there (None when
    missing)."""
    result = harness.run_in(directory, [SAMPLE_LOG], program=program)
    return result, {name: result.files.get(name) for name in EXPORT_FILES}


def failure_messages():
    """The fixed failure messages that the program can report."""
    with open(os.path.join(SOURCE_DIR, "src", "io", "run_failure.h"), encoding="utf-8") as header:
        text = header.read()
    messages = dict(re.findall(r'inline constexpr std::string_view (k\w+) = "([^"]*)";', text))
    for not_a_failure in ("kModuleName", "kHitAnyKey"):
        messages.pop(not_a_failure, None)
    return sorted(messages.values())
