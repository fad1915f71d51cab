"""One version: project(kavelor VERSION ...) in CMakeLists.txt, handed on to
the build tree's kavelor_version.h (the package, its changelog and the
manual page are held to it in test_debian_package and test_manual)."""
import os
import re
import unittest

from . import support


class VersionTest(unittest.TestCase):
    def test_build_tree_is_configured_with_it(self):
        build = support.build_dir()
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as cache:
            configured = re.search(r"^CMAKE_PROJECT_VERSION:\w+=(.*)$", cache.read(), re.M)
        self.assertIsNotNone(configured)
        self.assertEqual(support.cmake_version(), configured.group(1))

    def test_generated_header_names_it(self):
        header = os.path.join(support.build_dir(), "generated", "kavelor_version.h")
        self.assertTrue(os.path.isfile(header), header)
        with open(header, encoding="utf-8") as text:
            versions = re.findall(r'^inline constexpr std::string_view kVersion = "([^"]*)";$',
                                  text.read(), re.M)
        self.assertEqual([support.cmake_version()], versions)


if __name__ == "__main__":
    unittest.main()
