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

    def test_a_build_of_the_program_alone_installs(self):
        # As scripts/demo builds it: a fresh tree without the tests, and only
        # the program's target; the page is made with the program.
        (cmake,) = support.need("cmake")
        with tempfile.TemporaryDirectory() as build, tempfile.TemporaryDirectory() as prefix:
            for step in ([cmake, "-S", support.SOURCE_DIR, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                          "-DBUILD_TESTING=OFF"],
                         [cmake, "--build", build, "-j", str(os.cpu_count() or 1), "--target", "kavelor"],
                         [cmake, "--install", build, "--prefix", prefix]):
                result = support.run(step)
                self.assertEqual(0, result.returncode, result.stdout + result.stderr)
            self.assertTrue(os.path.isfile(os.path.join(prefix, "share", "man", "man1", "kavelor.1.gz")))
            self.assertTrue(os.access(os.path.join(prefix, "bin", "kavelor"), os.X_OK))


if __name__ == "__main__":
    unittest.main()
