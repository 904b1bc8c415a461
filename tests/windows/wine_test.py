#!/usr/bin/env python3
"""The Windows exe run under Wine, against the Linux build on the same
processor: the same verdict, every newline as CR LF, the same exit status,
also when standard output cannot be written. With WINEDEBUG=-all Wine keeps
its own chatter off stderr, so stderr must stay empty.
(WINEPREFIX names a prefix made for this test run)."""
import os
import subprocess
import unittest

import test_main
from argument_cases import argument_cases
from failed_writes import FailedWriteCases
from wine_run import WINE

ARGS = test_main.arguments("--exe", "--linux-tool")
LINUX_TOOL = ARGS.linux_tool
EXE = ARGS.exe


def run_exe(args=(), **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    env = dict(os.environ, WINEDEBUG="-all")
    return subprocess.run([*WINE, EXE, *args], stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                          env=env, check=False, timeout=120, **kwargs)


class UnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        linux = subprocess.run([LINUX_TOOL], capture_output=True, check=False)
        cls.expected_stdout = linux.stdout.replace(b"\n", b"\r\n")
        cls.expected_status = linux.returncode

    def test_same_verdict_as_linux_with_crlf(self):
        result = run_exe()
        self.assertEqual(result.stdout, self.expected_stdout)
        self.assertEqual(result.returncode, self.expected_status)
        self.assertEqual(result.stderr, b"")

    def test_arguments_change_nothing(self):
        # Windows caps a command line at 32,767 characters.
        for name, args in argument_cases(longest_argument=30_000).items():
            with self.subTest(name):
                result = run_exe(args)
                self.assertEqual(result.stdout, self.expected_stdout)
                self.assertEqual(result.returncode, self.expected_status)


class FailedWritesUnderWine(FailedWriteCases, unittest.TestCase):
    """Every write fails: the exe still exits with its level and writes
    nothing of its own to stderr."""

    @classmethod
    def setUpClass(cls):
        cls.level = subprocess.run([LINUX_TOOL], capture_output=True, check=False).returncode

    @staticmethod
    def run_tool(**kwargs):
        return run_exe(**kwargs)


if __name__ == "__main__":
    test_main.main()
