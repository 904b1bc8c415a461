#!/usr/bin/env python3
"""The unmodified Linux binary on processors that nobody scripted: QEMU's
emulated models, some with features or leaves taken away.

For each case the expected stdout and exit status follow from the model's
published features. A second run under gdb, through QEMU's gdb stub, records
every call of the processor queries, so the CPUID leaves asked (and where
XCR0 was read) are checked on the shipped binary too. QEMU's warnings about
features it cannot emulate go to its stderr and are not the tool's.

Usage: qemu_models_test.py AVXLEVEL AVXLEVEL_STATIC
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import test_main
from tool_check import missing
from tool_outputs import AVX2, AVX_ONLY, AVXI, NONE

STATIC_TOOL = sys.argv.pop(2)
TOOL = sys.argv.pop(1)
QEMU = shutil.which("qemu-x86_64") or missing("qemu-x86_64 (Debian's qemu-user)")
GDB = shutil.which("gdb") or missing("gdb")

# The query sequences the tool makes: "L/S" is CPUID leaf L subleaf S,
# "xcr0" is XGETBV with ECX 0 (only ever read once the leaf-1 flags pass).
AVX2_QUERIES = "0/0 1/0 xcr0 7/0"
AVXI_LEAF7 = "0/0 1/0 xcr0 7/0 0/0 1/0 xcr0"
AVXI_LEAF1_TO_6 = "0/0 0/0 1/0 xcr0"
AVX_ONLY_LEAF7 = "0/0 1/0 0/0 1/0 0/0 1/0 xcr0"
AVX_ONLY_LEAF1_TO_6 = "0/0 0/0 1/0 0/0 1/0 xcr0"
NO_AVX_LEAF7 = "0/0 1/0 0/0 1/0 0/0 1/0"
NO_AVX_LEAF1_TO_6 = "0/0 0/0 1/0 0/0 1/0"
NO_LEAF1 = "0/0 0/0 0/0"

# glibc's dynamic loader refuses to start on a processor with highest basic
# leaf 0; the static musl build has no loader and runs there.
DYNAMIC, STATIC = "dynamic", "static"

# (QEMU -cpu value, expected stdout, exit status, queries[, build])
CASES = [
    # No AVX: Core 2, Nehalem-era and Atom-class models, early 64-bit AMD.
    ("qemu64", NONE, 0, NO_AVX_LEAF7),
    ("Conroe", NONE, 0, NO_AVX_LEAF7),
    ("Penryn", NONE, 0, NO_AVX_LEAF7),
    ("Nehalem", NONE, 0, NO_AVX_LEAF7),
    ("Westmere", NONE, 0, NO_AVX_LEAF7),
    ("Denverton", NONE, 0, NO_AVX_LEAF7),
    ("Snowridge", NONE, 0, NO_AVX_LEAF7),
    ("Opteron_G3", NONE, 0, NO_AVX_LEAF1_TO_6),  # highest basic leaf 5
    # AVX without FMA3 and F16C; IvyBridge adds F16C, still without FMA3.
    ("SandyBridge", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    ("Opteron_G4", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    ("IvyBridge", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    # AVX with FMA3 and F16C, no AVX2.
    ("Opteron_G5", AVXI, 1, AVXI_LEAF7),
    # AVX2.
    ("Haswell", AVX2, 2, AVX2_QUERIES),
    ("Broadwell", AVX2, 2, AVX2_QUERIES),
    ("Skylake-Client", AVX2, 2, AVX2_QUERIES),
    ("Icelake-Server", AVX2, 2, AVX2_QUERIES),
    ("EPYC", AVX2, 2, AVX2_QUERIES),
    ("EPYC-Rome", AVX2, 2, AVX2_QUERIES),
    ("EPYC-Milan", AVX2, 2, AVX2_QUERIES),
    ("Dhyana", AVX2, 2, AVX2_QUERIES),
    ("max", AVX2, 2, AVX2_QUERIES),
    # A highest basic leaf from 1 to 6 hides leaf 7 and with it AVX2.
    ("Haswell,level=1", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=2", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=3", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=4", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=5", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=6", AVXI, 1, AVXI_LEAF1_TO_6),
    ("Haswell,level=7", AVX2, 2, AVX2_QUERIES),
    ("SandyBridge,level=6", AVX_ONLY, 0, AVX_ONLY_LEAF1_TO_6),
    ("Nehalem,level=6", NONE, 0, NO_AVX_LEAF1_TO_6),
    # Bit 31 set: a negative highest basic leaf.
    ("Haswell,level=0x80000000", NONE, 0, NO_LEAF1),
    # Features taken away one at a time.
    ("Haswell,-avx2", AVXI, 1, AVXI_LEAF7),
    ("Haswell,-fma", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    ("Haswell,-f16c", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    ("Haswell,-fma,-f16c", AVX_ONLY, 0, AVX_ONLY_LEAF7),
    ("Haswell,-xsave", NONE, 0, NO_AVX_LEAF7),  # clears OSXSAVE
    ("Haswell,-avx", NONE, 0, NO_AVX_LEAF7),
    ("Haswell,-sse4.1", NONE, 0, NO_AVX_LEAF7),
    ("Haswell,-sse3", NONE, 0, NO_AVX_LEAF7),
    ("Opteron_G5,-avx", NONE, 0, NO_AVX_LEAF7),
    # A highest basic leaf of 0: nothing past leaf 0 is asked.
    ("Haswell,level=0", NONE, 0, NO_LEAF1, STATIC),
    ("max,level=0", NONE, 0, NO_LEAF1, STATIC),
]

GDB_SCRIPT = """\
set pagination off
set confirm off
target remote {socket}
break avxlevel::QueryCpuid
commands
silent
printf "query %u/%u\\n", $edi, $esi
continue
end
break avxlevel::QueryXcr0
commands
silent
printf "query xcr0\\n"
continue
end
continue
"""


def run_on(cpu, tool):
    return subprocess.run([QEMU, "-cpu", cpu, tool], stdin=subprocess.DEVNULL,
                          capture_output=True, check=False, timeout=60)


def queries_on(cpu, tool):
    """The processor queries the tool makes on `cpu`, as gdb sees them."""
    with tempfile.TemporaryDirectory() as work:
        socket = os.path.join(work, "gdb.sock")
        script = os.path.join(work, "queries.gdb")
        with open(script, "w", encoding="ascii") as out:
            out.write(GDB_SCRIPT.format(socket=socket))
        emulator = subprocess.Popen([QEMU, "-g", socket, "-cpu", cpu, tool],
                                    stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(socket) and time.monotonic() < deadline:
                time.sleep(0.01)
            debugger = subprocess.run([GDB, "-nx", "-batch", "-x", script, tool],
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      check=False, timeout=60, text=True)
        finally:
            emulator.wait(timeout=60)
    return " ".join(line.split(" ", 1)[1] for line in debugger.stdout.splitlines()
                    if line.startswith("query "))


class EmulatedProcessors(unittest.TestCase):
    def test_models_and_properties(self):
        for cpu, stdout, status, queries, *build in CASES:
            tool = STATIC_TOOL if build == [STATIC] else TOOL
            with self.subTest(cpu=cpu, build=build[0] if build else DYNAMIC):
                result = run_on(cpu, tool)
                self.assertEqual(result.stdout, stdout)
                self.assertEqual(result.returncode, status)
                self.assertEqual(queries_on(cpu, tool), queries)

    def test_dynamic_loader_refuses_highest_leaf_zero(self):
        # Documents why the case above needs the static build: if this ever
        # starts to pass, the dynamic build can join the table.
        result = run_on("Haswell,level=0", TOOL)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.returncode, 127)


if __name__ == "__main__":
    test_main.main()
