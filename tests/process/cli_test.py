#!/usr/bin/env python3
"""The built tool run as a process on this machine's processor.

Whatever the processor, stdout must be one of the four allowed outputs, the
exit status the level of its verdict line, and stderr empty; and nothing a
caller passes, nor where the output goes, may change that.
"""
import os
import subprocess
import sys
import tempfile
import unittest

import test_main
from argument_cases import argument_cases
from failed_writes import FailedWriteCases
from tool_outputs import ALLOWED, AVX2, AVX_ONLY, AVXI, NONE

TOOL = os.environ["AVXLEVEL"]


def run(args=(), **kwargs):
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.run([TOOL, *args], stdin=subprocess.DEVNULL, check=False, **kwargs)


class Verdict(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.plain = run()

    def assert_plain_verdict(self, result, what):
        self.assertEqual(result.stdout, self.plain.stdout, what)
        self.assertEqual(result.returncode, self.plain.returncode, what)
        self.assertEqual(result.stderr, b"", what)

    def test_output_is_allowed_and_status_is_its_level(self):
        self.assertIn(self.plain.stdout, ALLOWED)
        self.assertEqual(self.plain.returncode, ALLOWED[self.plain.stdout])
        self.assertEqual(self.plain.stderr, b"")

    def test_agrees_with_the_kernel(self):
        # Linux lists a flag in /proc/cpuinfo only where the processor has it
        # and the kernel has enabled what it needs (it drops avx and all that
        # builds on it when the YMM state is off).
        try:
            with open("/proc/cpuinfo", encoding="ascii", errors="replace") as cpuinfo:
                line = next(l for l in cpuinfo if l.startswith("flags"))
        except (OSError, StopIteration):
            self.skipTest("no /proc/cpuinfo flags on this system")
        flags = set(line.split(":", 1)[1].split())
        avx = {"pni", "sse4_1", "avx"} <= flags
        avxi = avx and {"fma", "f16c"} <= flags
        if avxi and "avx2" in flags:
            expected = AVX2
        elif avxi:
            expected = AVXI
        elif avx:
            expected = AVX_ONLY
        else:
            expected = NONE
        self.assertEqual(self.plain.stdout, expected)

    def test_arguments_change_nothing(self):
        for name, args in argument_cases().items():
            with self.subTest(name):
                self.assert_plain_verdict(run(args), name)

    def test_empty_environment(self):
        self.assert_plain_verdict(run(env={}), "env -i")

    def test_strange_environment(self):
        env = {"LANG": "tr_TR.UTF-8", "LC_ALL": "C.UTF-8", "POSIXLY_CORRECT": "1",
               "AVXLEVEL": "2", "TERM": "dumb"}
        self.assert_plain_verdict(run(env=env), "strange environment")

    def test_output_to_a_file(self):
        with tempfile.TemporaryFile() as out:
            result = run(stdout=out)
            out.seek(0)
            self.assertEqual(out.read(), self.plain.stdout)
        self.assertEqual(result.returncode, self.plain.returncode)
        self.assertEqual(result.stderr, b"")

    def test_output_to_a_pipe(self):
        # The captured run already writes to a pipe; this one goes through a
        # reader that takes it byte by byte.
        reader = subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        result = run(stdout=reader.stdin)
        reader.stdin.close()
        self.assertEqual(reader.stdout.read(), self.plain.stdout)
        reader.wait()
        self.assertEqual(result.returncode, self.plain.returncode)
        self.assertEqual(result.stderr, b"")


class FailedWrites(FailedWriteCases, unittest.TestCase):
    """Every write fails: the status is still the level, stderr still empty."""

    @classmethod
    def setUpClass(cls):
        cls.level = run().returncode

    @staticmethod
    def run_tool(**kwargs):
        return run(**kwargs)


def readelf(*options):
    return subprocess.run(["readelf", *options, TOOL], capture_output=True, text=True,
                          check=True).stdout


@unittest.skipUnless(sys.platform == "linux", "ELF only")
class ElfFile(unittest.TestCase):
    def test_needs_no_cxx_runtime(self):
        # The tool is C++ that asks nothing of the C++ runtime; linking it
        # must not make libstdc++ or libgcc_s a run-time dependency.
        needed = [line for line in readelf("-d").splitlines() if "(NEEDED)" in line]
        for line in needed:
            self.assertNotIn("libstdc++", line)
            self.assertNotIn("libgcc_s", line)
            self.assertNotIn("libm.", line)

    def test_hardened(self):
        # Non-executable stack, and full RELRO: relocations resolved at start
        # (BIND_NOW), then made read-only.
        headers = readelf("-lW")
        stack = [line for line in headers.splitlines() if "GNU_STACK" in line]
        self.assertEqual(len(stack), 1)
        self.assertNotIn("RWE", stack[0])
        self.assertIn("GNU_RELRO", headers)
        self.assertRegex(readelf("-d"), r"\(FLAGS(_1)?\)\s+.*\bNOW\b")


if __name__ == "__main__":
    test_main.main()
