"""cpack builds a Debian package that lintian finds no error in, and whose
program and manual page work once unpacked."""
import glob
import gzip
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from . import support


class DebianPackageTest(harness.Case):
    @classmethod
    def setUpClass(cls):
        cls.cpack, cls.dpkg_deb = support.need("cpack", "dpkg-deb")
        build = support.build_dir()
        cls.scratch = tempfile.mkdtemp(prefix="kavelor-deb-")
        result = support.run([cls.cpack, "-G", "DEB", "-B", cls.scratch], cwd=build)
        if result.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("cpack failed:\n" + result.stdout + result.stderr)
        packages = glob.glob(os.path.join(cls.scratch, "*.deb"))
        if len(packages) != 1:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("cpack made {} packages: {}".format(len(packages), packages))
        cls.package = packages[0]
        cls.version = support.cmake_version()
        # Unpacked as dpkg would install it, into a scratch root.
        cls.root = os.path.join(cls.scratch, "root")
        dpkg = shutil.which("dpkg")
        unpack = [dpkg, "-x"] if dpkg else [cls.dpkg_deb, "-x"]
        result = support.run(unpack + [cls.package, cls.root])
        if result.returncode != 0:
            shutil.rmtree(cls.scratch, ignore_errors=True)
            raise AssertionError("unpacking failed:\n" + result.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.scratch, ignore_errors=True)

    def field(self, name):
        result = support.run([self.dpkg_deb, "-f", self.package, name])
        self.assertEqual(0, result.returncode, result.stderr)
        return result.stdout.strip()

    def test_control_fields(self):
        self.assertEqual("kavelor", self.field("Package"))
        self.assertEqual(self.version, self.field("Version"))
        self.assertEqual("utils", self.field("Section"))
        self.assertRegex(self.field("Maintainer"), r"^\S.* <[^@\s]+@[^@\s]+>$")
        self.assertTrue(self.field("Description"))
        depends = self.field("Depends")
        for library in ("libc6", "libstdc++6"):
            self.assertRegex(depends, r"(^|, )" + re.escape(library) + r"( \(>= [^)]+\))?(,|$)",
                             depends)

        self.assertEqual("optional", self.field("Priority"))

    def test_contents(self):
        result = support.run([self.dpkg_deb, "-c", self.package])
        self.assertEqual(0, result.returncode, result.stderr)
        files = {line.split()[-1] for line in result.stdout.splitlines()
                 if line.strip() and not line.startswith("d")}
        self.assertEqual({"./usr/bin/kavelor",
                          "./usr/share/man/man1/kavelor.1.gz",
                          "./usr/share/doc/kavelor/copyright",
                          "./usr/share/doc/kavelor/changelog.gz"}, files)

    def test_lintian_reports_no_error(self):
        lintian = support.need_in_ci(self, "lintian")
        result = support.run([lintian, "--info", self.package])
        errors = [line for line in result.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual([], errors, result.stdout)
        self.assertEqual(0, result.returncode, result.stdout + result.stderr)

    def test_lintian_finds_the_binary_hardened(self):
        # The packaged builds (optimised, no sanitizer) carry the usual
        # hardening flags and no .comment section.
        cache = {}
        with open(os.path.join(support.build_dir(), "CMakeCache.txt"), encoding="utf-8") as entries:
            for line in entries:
                name, _, value = line.strip().partition("=")
                cache[name.split(":")[0]] = value
        if cache.get("KAVELOR_SANITIZE", "OFF").upper() in ("ON", "1", "TRUE", "YES") or \
                not (cache.get("CMAKE_BUILD_TYPE") or "RelWithDebInfo").startswith(("Rel", "MinSizeRel")):
            self.skipTest("a build that is not packaged: not hardened")
        lintian = support.need_in_ci(self, "lintian")
        result = support.run([lintian, "--pedantic", "-I", self.package])
        tags = [line for line in result.stdout.splitlines()
                if "hardening-" in line or "binary-has-unneeded-section" in line]
        self.assertEqual([], tags, result.stdout)

    def unpacked(self, *path):
        return os.path.join(self.root, "usr", *path)

    def assert_gzip_made_reproducibly(self, path):
        """gzip -9n: no file name and no time stamp in the header."""
        with open(path, "rb") as packed:
            header = packed.read(10)
        self.assertEqual(b"\x1f\x8b\x08", header[:3], path)
        self.assertEqual(0, header[3] & 0x08, path + " holds a file name")
        self.assertEqual(b"\0\0\0\0", header[4:8], path + " holds a time stamp")
        self.assertEqual(2, header[8], path + " is not compressed at level 9")

    def test_manual_page_is_the_source_page_compressed(self):
        page = self.unpacked("share", "man", "man1", "kavelor.1.gz")
        self.assert_gzip_made_reproducibly(page)
        with gzip.open(page) as packed, open(support.MAN_PAGE, "rb") as source:
            self.assertEqual(source.read(), packed.read())

    def test_unpacked_manual_page_renders(self):
        text = support.man_text(self.unpacked("share", "man", "man1", "kavelor.1.gz"))
        for heading in support.MAN_HEADINGS:
            self.assertRegex(text, re.compile("^" + heading + "$", re.M))
        self.assertIn("kavelor " + self.version, text)

    def test_copyright_is_machine_readable_and_names_no_licence_yet(self):
        with open(self.unpacked("share", "doc", "kavelor", "copyright"), encoding="utf-8") as file:
            text = file.read()
        paragraphs = text.strip().split("\n\n")
        header = paragraphs[0].splitlines()
        self.assertEqual(
            "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
            header[0])
        self.assertIn("Upstream-Name: kavelor", header)
        self.assertIn("No licence has been chosen", " ".join(text.split()))
        files = paragraphs[1].splitlines()
        self.assertEqual("Files: *", files[0])
        self.assertTrue([line for line in files if line.startswith("Copyright: ")], files)
        self.assertTrue([line for line in files if line.startswith("License: ")], files)

    def test_changelog_names_this_version(self):
        changelog = self.unpacked("share", "doc", "kavelor", "changelog.gz")
        self.assert_gzip_made_reproducibly(changelog)
        with gzip.open(changelog, "rt", encoding="utf-8") as packed:
            lines = packed.read().splitlines()
        self.assertRegex(lines[0], r"^kavelor \(" + re.escape(self.version) + r"\) \w+; urgency=\w+$")
        self.assertRegex(lines[-1], r"^ -- " + re.escape(self.field("Maintainer"))
                         + r"  \w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2} [+-]\d{4}$")

    def test_unpacked_program_writes_every_export_file(self):
        work = self.folder()
        program = self.unpacked("bin", "kavelor")

        ran, files = support.run_on_sample(program, work)
        self.assertEqual(0, ran.status, ran.transcript[-400:])
        # Standard error holds the run's report alone.
        self.assertIn(b"kavelor: " + support.SAMPLE_LOG.encode() + b": read to its end\n", ran.stderr)
        self.assertTrue(all(line.startswith(b"kavelor: ") for line in ran.stderr.splitlines()),
                        ran.stderr)
        self.assertEqual(sorted(support.EXPORT_FILES), sorted(os.listdir(work)))
        # Each file holds whole records: it begins and ends with its format's
        # record lines.
        for name, opening, closing in zip(harness.EXPORT_NAMES, harness.RECORD_OPENINGS, harness.RECORD_CLOSINGS):
            with self.subTest(file=name):
                self.assertTrue(files[name].startswith(opening.encode() + b"\r\n"), files[name][:80])
                self.assertTrue(files[name].endswith(b"\r\n" + closing.encode() + b"\r\n"), files[name][-80:])

        # The packaged program is the built one: same files, byte for byte.
        if os.environ.get("KAVELOR_BINARY"):
            _, built = support.run_on_sample(support.binary(), self.folder())
            self.assertEqual(built, files)


if __name__ == "__main__":
    unittest.main()
