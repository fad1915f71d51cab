"""cmake --install puts the program, its manual page and its documents under
a prefix."""
import filecmp
import gzip
import os
import tempfile
import unittest

import harness
from . import support


class InstallTest(harness.Case):
    def test_install_puts_program_and_manual_under_the_prefix(self):
        (cmake,) = support.need("cmake")
        build = support.build_dir()
        with tempfile.TemporaryDirectory() as prefix:
            result = support.run([cmake, "--install", build, "--prefix", prefix])
            self.assertEqual(0, result.returncode, result.stdout + result.stderr)

            program = os.path.join(prefix, "bin", "kavelor")
            self.assertTrue(os.path.isfile(program), program)
            self.assertTrue(os.access(program, os.X_OK), program)

            # The page goes in compressed, which man reads as it is.
            page = os.path.join(prefix, "share", "man", "man1", "kavelor.1.gz")
            self.assertTrue(os.path.isfile(page), page)
            with gzip.open(page) as packed, open(support.MAN_PAGE, "rb") as source:
                self.assertEqual(source.read(), packed.read())

            documents = os.path.join(prefix, "share", "doc", "kavelor")
            self.assertEqual(["changelog.gz", "copyright"], sorted(os.listdir(documents)))
            self.assertTrue(filecmp.cmp(os.path.join(support.SOURCE_DIR, "cmake", "debian", "copyright"),
                                        os.path.join(documents, "copyright"), shallow=False))

            # The program runs from where it was installed.
            ran, files = support.run_on_sample(program, self.folder())
            self.assertEqual(0, ran.status, ran.transcript[-400:])
            self.assertTrue(all(files.values()), sorted(n for n, b in files.items() if not b))


if __name__ == "__main__":
    unittest.main()
