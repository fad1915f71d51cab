"""cpack builds a Debian package whose program works once unpacked."""
import glob
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from . import support

DATABASE_HEADER = b"------------- Recipe Extracted from Meal-Master (tm) Database --------------\r\n"
CLOSING_RULE = b"-" * 77 + b"\r\n"
BEGIN = b"-Begin Recipe Export-\r\n"
END = b"-End Recipe Export-\r\n"


class DebianPackageTest(unittest.TestCase):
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
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            cls.version = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", cache.read(), re.M).group(1)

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

    def test_contents(self):
        result = support.run([self.dpkg_deb, "-c", self.package])
        self.assertEqual(0, result.returncode, result.stderr)
        listed = {line.split()[-1] for line in result.stdout.splitlines() if line.strip()}
        self.assertIn("./usr/bin/kavelor", listed)
        self.assertIn("./usr/share/man/man1/kavelor.1", listed)
        self.assertFalse([path for path in listed if not path.startswith("./usr")], listed)

    def test_unpacked_program_writes_the_four_export_files(self):
        dpkg = shutil.which("dpkg")
        with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as work:
            unpack = [dpkg, "-x"] if dpkg else [self.dpkg_deb, "-x"]
            result = support.run(unpack + [self.package, root])
            self.assertEqual(0, result.returncode, result.stderr)
            program = os.path.join(root, "usr", "bin", "kavelor")

            ran, files = support.run_on_sample(program, work)
            self.assertEqual(0, ran.returncode, ran.stdout[-400:])
            self.assertEqual(b"", ran.stderr)
            self.assertEqual(sorted(support.EXPORT_FILES), sorted(os.listdir(work)))
            meal_master = files["log-mm.exp"]
            self.assertTrue(meal_master.startswith(DATABASE_HEADER), meal_master[:80])
            self.assertTrue(meal_master.endswith(CLOSING_RULE), meal_master[-80:])
            for name in ("free-log.exp", "Compu-QB.exp", "vit-log.exp"):
                with self.subTest(file=name):
                    self.assertTrue(files[name].startswith(BEGIN), files[name][:80])
                    self.assertTrue(files[name].endswith(END), files[name][-80:])

            # The packaged program is the built one: same files, byte for byte.
            if os.environ.get("KAVELOR_BINARY"):
                with tempfile.TemporaryDirectory() as other:
                    _, built = support.run_on_sample(support.binary(), other)
                self.assertEqual(built, files)


if __name__ == "__main__":
    unittest.main()
