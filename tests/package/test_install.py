"""cmake --install puts the program and its manual page under a prefix."""
import filecmp
import os
import tempfile
import unittest

from . import support


class InstallTest(unittest.TestCase):
    def test_install_puts_program_and_manual_under_the_prefix(self):
        (cmake,) = support.need("cmake")
        build = support.build_dir()
        with tempfile.TemporaryDirectory() as prefix:
            result = support.run([cmake, "--install", build, "--prefix", prefix])
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)

            program = os.path.join(prefix, "bin", "kavelor")
            self.assertTrue(os.path.isfile(program), program)
            self.assertTrue(os.access(program, os.X_OK), program)

            page = os.path.join(prefix, "share", "man", "man1", "kavelor.1")
            self.assertTrue(os.path.isfile(page), page)
            self.assertTrue(filecmp.cmp(support.MAN_PAGE, page, shallow=False))

            # The program runs from where it was installed.
            with tempfile.TemporaryDirectory() as work:
                ran, files = support.run_on_sample(program, work)
                self.assertEqual(0, ran.returncode, ran.stdout[-400:])
                self.assertTrue(all(files.values()), sorted(n for n, b in files.items() if not b))


if __name__ == "__main__":
    unittest.main()
