"""The manual page: it renders cleanly and names what the program does."""
import os
import re
import subprocess
import unittest

from . import support


def rendered_text():
    """The page as plain text, its blanks and line breaks folded to one blank."""
    (groff,) = support.need("groff")
    result = support.run([groff, "-man", "-Tascii", "-P-cbou", support.MAN_PAGE],
                         env=dict(os.environ, LC_ALL="C"))
    if result.returncode != 0:
        raise AssertionError("groff failed:\n" + result.stderr)
    return " ".join(result.stdout.split())


def section(text, name, following):
    start = text.index(" " + name + " ")
    end = text.index(" " + following + " ", start)
    return text[start:end]


class ManualPageTest(unittest.TestCase):
    def test_groff_renders_it_without_warnings(self):
        (groff,) = support.need("groff")
        result = support.run([groff, "-ww", "-man", "-z", support.MAN_PAGE])
        self.assertEqual(0, result.returncode, result.stderr)
        self.assertEqual("", result.stderr)

    def test_mandoc_finds_nothing_to_lint(self):
        (mandoc,) = support.need("mandoc")
        result = support.run([mandoc, "-T", "lint", "-W", "style", support.MAN_PAGE])
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)
        self.assertEqual("", result.stdout + result.stderr)

    def test_man_shows_every_section(self):
        text = support.man_text(support.MAN_PAGE)
        for heading in support.MAN_HEADINGS:
            self.assertRegex(text, re.compile("^" + heading + "$", re.M))
        self.assertIn("kavelor [logfile]", " ".join(text.split()))

    def test_th_line_names_the_cmake_version(self):
        """The page is read as it is from the sources (man -l man/kavelor.1),
        so its version is written there too, and held here to CMake's."""
        with open(support.MAN_PAGE, encoding="utf-8") as page:
            th = next(line for line in page if line.startswith(".TH "))
        self.assertRegex(th, r'^\.TH KAVELOR 1 "\d{4}-\d{2}-\d{2}" "kavelor ([^"]+)" ', th)
        self.assertEqual(support.cmake_version(),
                         re.search(r'"kavelor ([^"]+)"', th).group(1),
                         "the .TH line of man/kavelor.1 names another version than "
                         "project() in CMakeLists.txt")

    def test_it_names_what_the_program_knows(self):
        """Messages, file names and the Compu-Chef trailer's reach are read
        from the sources, so the page cannot fall behind them unnoticed."""
        text = rendered_text()
        diagnostics = section(text, "DIAGNOSTICS", "EXIT STATUS")
        for message in support.failure_messages():
            with self.subTest(message=message):
                self.assertIn(message, diagnostics)

        with open(os.path.join(support.SOURCE_DIR, "src", "base", "record_markers.h"),
                  encoding="utf-8") as header:
            names = re.findall(r'k\w+File = "([^"]+)";', header.read())
        self.assertEqual(4, len(names))
        files = section(text, "FILES", "EXAMPLES")
        for name in names:
            with self.subTest(file=name):
                self.assertIn(name, files)

        with open(os.path.join(support.SOURCE_DIR, "src", "extractors", "compu_chef_converter.h"),
                  encoding="utf-8") as header:
            reach = int(re.search(r"kCompuChefReach = (\d+);", header.read()).group(1))
        self.assertIn("{:,} lines".format(reach), text)

        for status in ("0", "1", "2", "128+N"):
            self.assertRegex(section(text, "EXIT STATUS", "FILES"), r"\b" + re.escape(status) + " ")


if __name__ == "__main__":
    unittest.main()
