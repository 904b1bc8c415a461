#!/usr/bin/env python3
"""The version is written by hand only in project(): a copy of the sources
whose project() names another version than the newest changelog entries
must fail to configure, with a message that names the changelog to mend."""
import os
import shutil
import subprocess
import tempfile
import unittest

import test_main

ARGS = test_main.arguments("--cmake", "--source-dir", "--version")
VERSION = ARGS.version
SOURCE_DIR = ARGS.source_dir
CMAKE = ARGS.cmake
DEBIAN = "packaging/debian/changelog"
RPM = "packaging/rpm/changelog"


class ChangelogVersion(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)
        self.sources = os.path.join(self.work, "sources")
        shutil.copytree(SOURCE_DIR, self.sources,
                        ignore=shutil.ignore_patterns(".git", "build", "build-*"))

    def edit(self, path, old, new):
        path = os.path.join(self.sources, path)
        with open(path, encoding="utf-8") as file:
            text = file.read()
        self.assertIn(old, text, path)
        with open(path, "w", encoding="utf-8") as file:
            file.write(text.replace(old, new, 1))

    def configure(self):
        return subprocess.run([CMAKE, "-S", self.sources, "-B", os.path.join(self.work, "b")],
                              capture_output=True, text=True, check=False)

    def test_the_sources_agree(self):
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_a_version_without_its_changelog_entries_fails(self):
        self.edit("CMakeLists.txt", f"VERSION {VERSION}", "VERSION 99.0.0")
        result = self.configure()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"{DEBIAN}: the newest entry is for version '{VERSION}'", result.stderr)

    def test_each_changelog_is_checked(self):
        self.edit("CMakeLists.txt", f"VERSION {VERSION}", "VERSION 99.0.0")
        self.edit(DEBIAN, f"avxlevel ({VERSION})", "avxlevel (99.0.0)")
        result = self.configure()
        self.assertNotEqual(result.returncode, 0)
        self.assertIn(f"{RPM}: the newest entry is for '{VERSION}-1'", result.stderr)

        self.edit(RPM, f"- {VERSION}-1", "- 99.0.0-1")
        result = self.configure()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.work, "b", "packaging", "avxlevel.1"),
                  encoding="utf-8") as man_page:
            self.assertIn('"avxlevel 99.0.0"', man_page.readline(), "the man page's header")


if __name__ == "__main__":
    test_main.main()
