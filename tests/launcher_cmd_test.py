#!/usr/bin/env python3
"""examples/launch/launcher.cmd, the cmd launcher, copied next to stand-in
Windows builds of a program and run by Wine's cmd: with the real exe beside
it, on PATH, missing, and with stand-in checks that lie.
Usage: launcher_cmd_test.py LAUNCHER_CMD AVXLEVEL_EXE LINUX_AVXLEVEL
(WINEPREFIX names a prefix made for this test run)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import test_main
from standins import BUILDS, build_check, build_programs, check_answer, parse_report
from tool_outputs import AVX2, AVXI
from wine_run import run_windows, windows_path

LINUX_TOOL = os.path.abspath(sys.argv.pop(3))
EXE = os.path.abspath(sys.argv.pop(2))
LAUNCHER = os.path.abspath(sys.argv.pop(1))

class CmdLauncher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.builds = tempfile.mkdtemp()
        build_programs(cls.builds, "prog", windows=True)
        cls.check = build_check(os.path.join(cls.builds, "check.exe"), windows=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.builds)

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        shutil.copy(LAUNCHER, os.path.join(self.folder, "prog.cmd"))
        for build in BUILDS:
            shutil.copy(os.path.join(self.builds, f"prog-{build}.exe"), self.folder)

    def start(self, args=(), extra_env=None, stdin=b""):
        return run_windows("cmd", "/c", windows_path(os.path.join(self.folder, "prog.cmd")),
                           *args, extra_env=extra_env, stdin=stdin, cwd="/")

    def started_build(self, **kwargs):
        result = self.start(**kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        return parse_report(result.stdout, windows=True)["build"]

    def test_the_real_exe_beside_it(self):
        shutil.copy(EXE, os.path.join(self.folder, "avxlevel.exe"))
        level = subprocess.run([LINUX_TOOL], capture_output=True, check=False).returncode
        self.assertEqual(self.started_build(), {2: "avx2", 1: "avx"}.get(level, "sse2"))

    def test_avxlevel_on_path(self):
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        shutil.copy(self.check, os.path.join(tools, "avxlevel.exe"))
        env = {"WINEPATH": windows_path(tools), **check_answer(1, AVXI.decode())}
        self.assertEqual(self.started_build(extra_env=env), "avx")

    def test_without_avxlevel_the_build_that_runs_everywhere(self):
        self.assertEqual(self.started_build(), "sse2")

    def test_a_level_only_where_status_and_line_agree(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        cases = {
            "AVX2 with its line": (2, AVX2.decode(), "avx2"),
            "AVXI with its line": (1, AVXI.decode(), "avx"),
            "2 without its line": (2, "", "sse2"),
            "2 with the AVXI line": (2, AVXI.decode(), "sse2"),
            "2 with a second line": (2, AVX2.decode() + "more\n", "sse2"),
            "another status": (7, AVX2.decode(), "sse2"),
            "0": (0, "Using AVX not possible\n", "sse2"),
            "2 with a line that is a command": (2, 'x"=="x" set "level=2" & rem "\n', "sse2"),
        }
        for name, (status, output, build) in cases.items():
            with self.subTest(name):
                self.assertEqual(self.started_build(extra_env=check_answer(status, output)), build)

    def test_falls_down_the_ladder_past_builds_not_shipped(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        avx2 = check_answer(2, AVX2.decode())
        os.remove(os.path.join(self.folder, "prog-avx2.exe"))
        self.assertEqual(self.started_build(extra_env=avx2), "avx")
        os.remove(os.path.join(self.folder, "prog-avx.exe"))
        self.assertEqual(self.started_build(extra_env=avx2), "sse2")

    def test_no_build_at_all_is_a_clear_failure(self):
        for build in BUILDS:
            os.remove(os.path.join(self.folder, f"prog-{build}.exe"))
        result = self.start()
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"prog: no build to start", result.stderr)

    def test_arguments_stdin_and_status_pass_through(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        # As cmd passes them on: %* is the command line as it was typed, so
        # cmd's own separators (, ; =) stay inside an argument.
        args = ["two words", "", "*.txt", "a,b;c=d", "\u00e9 \u00fc", "--x"]
        result = self.start(args=args, stdin=b"standard input\r\n",
                            extra_env={**check_answer(2, AVX2.decode()),
                                       "STANDIN_READS_INPUT": "1",
                                       "STANDIN_EXIT_STATUS": "42"})
        report = parse_report(result.stdout, windows=True)
        self.assertEqual(report["build"], "avx2")
        self.assertEqual(report["args"], args)
        self.assertEqual(report["stdin"], b"standard input\r\n", "the check took input")
        self.assertEqual(result.returncode, 42)
        self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    test_main.main()
