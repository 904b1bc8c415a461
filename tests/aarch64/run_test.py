#!/usr/bin/env python3
"""The build for a processor without CPUID (64-bit Arm), run under
qemu-aarch64: every feature test answers false there."""
import shutil
import subprocess
import unittest

import test_main
from argument_cases import argument_cases
from tool_check import missing
from tool_outputs import NONE

ARGS = test_main.arguments("--tool")
TOOL = ARGS.tool
QEMU = shutil.which("qemu-aarch64") or missing("qemu-aarch64 (Debian's qemu-user)")
SYSROOT = "/usr/aarch64-linux-gnu"  # the Arm C library, from the cross compiler


class Aarch64(unittest.TestCase):
    def test_not_possible_with_any_arguments(self):
        for name, args in argument_cases().items():
            with self.subTest(name):
                result = subprocess.run([QEMU, "-L", SYSROOT, TOOL, *args],
                                        stdin=subprocess.DEVNULL, capture_output=True,
                                        check=False, timeout=60)
                self.assertEqual(result.stdout, NONE)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")


if __name__ == "__main__":
    test_main.main()
