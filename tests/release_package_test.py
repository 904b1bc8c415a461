#!/usr/bin/env python3
"""The release files as a user gets them: installed with `cmake --install`,
unpacked from the .deb, the .tar.gz and the .zip, the man page rendered, the
.deb checked by lintian, and the Linux binary checked for being one static,
stripped, hardened file.
Usage: release_package_test.py CMAKE LINUX_BUILD_DIR WINDOWS_BUILD_DIR"""
import os
import shutil
import subprocess
import sys
import tarfile
import tempfile
import unittest
import zipfile

from tool_check import missing
from tool_outputs import ALLOWED

WINDOWS_BUILD = sys.argv.pop(3)
LINUX_BUILD = sys.argv.pop(2)
CMAKE = sys.argv.pop(1)
VERSION = "1.0.0"


def tool(name):
    return shutil.which(name) or missing(name)


class ReleaseLinux(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.work)

    def assert_runs(self, binary):
        result = subprocess.run([binary], capture_output=True, check=False)
        self.assertIn(result.stdout, ALLOWED)
        self.assertEqual(result.returncode, ALLOWED[result.stdout])
        self.assertEqual(result.stderr, b"")

    def assert_man_page_renders(self, page):
        env = dict(os.environ, MANWIDTH="80", LC_ALL="C.UTF-8")
        result = subprocess.run([tool("man"), "--warnings", "-l", page], env=env,
                                capture_output=True, check=False)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stderr, b"", "man reported warnings")
        text = result.stdout.decode()
        for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "NOTES"):
            self.assertIn(f"\n{section}\n", text)

    def test_cmake_install_into_a_prefix(self):
        subprocess.run([CMAKE, "--install", LINUX_BUILD, "--prefix", self.work],
                       check=True, capture_output=True)
        self.assert_runs(os.path.join(self.work, "bin", "avxlevel"))
        self.assert_man_page_renders(
            os.path.join(self.work, "share", "man", "man1", "avxlevel.1.gz"))

    def test_deb_unpacks_runs_and_passes_lintian(self):
        deb = os.path.join(LINUX_BUILD, f"avxlevel_{VERSION}_amd64.deb")
        subprocess.run([tool("dpkg-deb"), "-x", deb, self.work], check=True)
        self.assert_runs(os.path.join(self.work, "usr", "bin", "avxlevel"))
        self.assert_man_page_renders(
            os.path.join(self.work, "usr", "share", "man", "man1", "avxlevel.1.gz"))
        lintian = subprocess.run([tool("lintian"), "--tag-display-limit", "0", deb],
                                 capture_output=True, text=True, check=False)
        errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], lintian.stdout)

    def test_tarball_unpacks_and_runs(self):
        name = f"avxlevel-{VERSION}-linux-x86_64"
        with tarfile.open(os.path.join(LINUX_BUILD, name + ".tar.gz")) as archive:
            # The safe extraction filter, where this Python has it.
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(self.work, **safe)
        self.assert_runs(os.path.join(self.work, name, "bin", "avxlevel"))

    def test_one_static_stripped_hardened_file(self):
        binary = os.path.join(LINUX_BUILD, "avxlevel")
        headers = subprocess.run([tool("readelf"), "-lSW", binary], capture_output=True,
                                 text=True, check=True).stdout
        self.assertNotIn("INTERP", headers, "needs a dynamic loader")
        self.assertNotIn(".symtab", headers, "not stripped")
        self.assertNotIn(".note.gnu.build-id", headers, "carries a build ID")
        stack = [line for line in headers.splitlines() if "GNU_STACK" in line]
        self.assertEqual(len(stack), 1)
        self.assertNotIn("RWE", stack[0], "executable stack")


class ReleaseWindows(unittest.TestCase):
    def test_zip_holds_the_exe_and_the_licence(self):
        name = f"avxlevel-{VERSION}-windows-x86_64"
        with zipfile.ZipFile(os.path.join(WINDOWS_BUILD, name + ".zip")) as archive:
            names = set(archive.namelist())
            self.assertIn(f"{name}/bin/avxlevel.exe", names)
            self.assertIn(f"{name}/LICENSE.txt", names)
            with open(os.path.join(WINDOWS_BUILD, "avxlevel.exe"), "rb") as built:
                self.assertEqual(archive.read(f"{name}/bin/avxlevel.exe"), built.read())


if __name__ == "__main__":
    unittest.main()
