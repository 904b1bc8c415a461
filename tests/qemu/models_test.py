#!/usr/bin/env python3
"""The unmodified builds on processors that nobody scripted: QEMU's emulated
models, some with features or leaves taken away. One table of cases for
every build: the Linux binary, and the Windows exes under Wine, whose whole
process (loader included) then runs inside the emulator.

For each case the expected stdout and exit status follow from the model's
published features. A second run under gdb, through QEMU's gdb stub, records
every processor query the build makes, so the CPUID leaves asked (and where
XCR0 was read) are checked on the built files too. QEMU's warnings about
features it cannot emulate go to its stderr and are not the tool's. For
--kind windows, WINEPREFIX names a prefix with a running wineserver.
"""
import concurrent.futures
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import test_main
from tool_check import missing
from tool_outputs import AVX2, AVX_ONLY, AVXI, NONE

ARGS = test_main.arguments("--kind", "--tool", optional=("--static-tool",))
KIND = ARGS.kind
TOOL = ARGS.tool
STATIC_TOOL = ARGS.static_tool if KIND == "linux" else None
QEMU = shutil.which("qemu-x86_64") or missing("qemu-x86_64 (Debian's qemu-user)")
GDB = shutil.which("gdb") or missing("gdb")
# Wine's loader normally starts itself again natively; with this set it
# stays in the process QEMU started, so the exe asks the emulated processor.
WINE64 = "/usr/lib/wine/wine64"
WINE_ENV = {"WINELOADERNOEXEC": "1", "WINEDEBUG": "-all"}
if KIND == "windows" and not os.path.exists(WINE64):
    missing(f"{WINE64} (Debian's wine64)")
if KIND == "windows":
    OBJDUMP = shutil.which("x86_64-w64-mingw32-objdump") or missing(
        "x86_64-w64-mingw32-objdump (Debian's binutils-mingw-w64-x86-64)")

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
# leaf 0; the static musl build has no loader and runs there. Wine's loader
# needs glibc too, so those rows are the Linux static build's alone. Wine
# itself does not start on Haswell,level=4 either (its own start-up meets an
# illegal instruction): that row is the Linux binary's alone.
DYNAMIC, STATIC, NOT_UNDER_WINE = "dynamic", "static", "not under Wine"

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
    ("Haswell,level=4", AVXI, 1, AVXI_LEAF1_TO_6, NOT_UNDER_WINE),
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

# The Linux binary keeps its symbols: break on the two query functions and
# read their arguments (System V ABI: EDI, ESI).
LINUX_GDB_SCRIPT = """\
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
"""

# An exe: break on each CPUID and XGETBV instruction of the exe itself, at
# the address objdump gives it (Wine maps the exe at its preferred image
# base; were it moved, no breakpoint would hit and the queries would not
# match), and read the registers the instruction is about to use.
WINDOWS_BREAKPOINT = {
    "cpuid": 'printf "query %u/%u\\n", $eax, $ecx',
    "xgetbv": 'if $ecx == 0\nprintf "query xcr0\\n"\nelse\nprintf "query xgetbv %u\\n", $ecx\nend',
}


def windows_gdb_script(exe):
    listing = subprocess.run([OBJDUMP, "-d", "--no-show-raw-insn", exe], capture_output=True,
                             text=True, check=True).stdout
    script = []
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) == 2 and fields[1] in WINDOWS_BREAKPOINT:
            address = fields[0].rstrip(":")
            script += [f"break *0x{address}", "commands", "silent",
                       WINDOWS_BREAKPOINT[fields[1]], "continue", "end"]
    return "\n".join(script) + "\n"


def command_on(cpu, tool, gdb_socket=None):
    """The command line and environment that run `tool` on `cpu`."""
    stub = ["-g", gdb_socket] if gdb_socket else []
    if KIND == "windows":
        return [QEMU, *stub, "-cpu", cpu, WINE64, tool], dict(os.environ, **WINE_ENV)
    return [QEMU, *stub, "-cpu", cpu, tool], None


def run_on(cpu, tool):
    command, env = command_on(cpu, tool)
    return subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, env=env,
                          check=False, timeout=120)


def queries_on(cpu, tool, breakpoints):
    """The processor queries the tool makes on `cpu`, as gdb sees them."""
    with tempfile.TemporaryDirectory() as work:
        socket = os.path.join(work, "gdb.sock")
        script = os.path.join(work, "queries.gdb")
        with open(script, "w", encoding="ascii") as out:
            out.write(f"set pagination off\nset confirm off\ntarget remote {socket}\n"
                      f"{breakpoints}continue\n")
        command, env = command_on(cpu, tool, socket)
        emulator = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL, env=env)
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(socket) and time.monotonic() < deadline:
                time.sleep(0.01)
            debugger = subprocess.run([GDB, "-nx", "-batch", "-x", script] +
                                      ([tool] if KIND == "linux" else []),
                                      stdin=subprocess.DEVNULL, capture_output=True,
                                      check=False, timeout=120, text=True)
        finally:
            emulator.wait(timeout=120)
    return " ".join(line.split(" ", 1)[1] for line in debugger.stdout.splitlines()
                    if line.startswith("query "))


def expected_stdout(stdout):
    return stdout.replace(b"\n", b"\r\n") if KIND == "windows" else stdout


class EmulatedProcessors(unittest.TestCase):
    def test_models_and_properties(self):
        breakpoints = windows_gdb_script(TOOL) if KIND == "windows" else LINUX_GDB_SCRIPT
        cases = []
        for cpu, stdout, status, queries, *build in CASES:
            if build and KIND == "windows":
                continue  # see the tests of what does not start below
            tool = STATIC_TOOL if build == [STATIC] else TOOL
            cases.append((cpu, tool, STATIC if build == [STATIC] else DYNAMIC,
                          expected_stdout(stdout), status, queries))
        # Each case is two emulated runs of about half a second under Wine:
        # run them side by side, then judge them in order.
        with concurrent.futures.ThreadPoolExecutor(os.cpu_count()) as pool:
            runs = [(pool.submit(run_on, cpu, tool), pool.submit(queries_on, cpu, tool, breakpoints))
                    for cpu, tool, *_ in cases]
            for (cpu, _, build, stdout, status, queries), (run, asked) in zip(cases, runs):
                with self.subTest(cpu=cpu, build=build):
                    result = run.result()
                    self.assertEqual(result.stdout, stdout)
                    self.assertEqual(result.returncode, status)
                    self.assertEqual(asked.result(), queries)

    def test_loaders_refuse_highest_leaf_zero(self):
        # Documents why the highest-leaf-0 rows need the static build: glibc's
        # dynamic loader, which Wine's loader needs too, will not start there.
        # If this ever starts to pass, the other builds can join those rows.
        result = run_on("Haswell,level=0", TOOL)
        self.assertEqual(result.stdout, b"")
        self.assertEqual(result.returncode, 127)


if KIND == "windows":
    class WhereWineDoesNotStart(unittest.TestCase):
        def test_haswell_level_4(self):
            # Documents why that row is the Linux binary's alone: not even
            # Wine's own cmd starts there. If this ever starts to pass, the
            # exes can join it.
            command, env = command_on("Haswell,level=4", "cmd")
            result = subprocess.run([*command, "/c", "echo", "started"],
                                    stdin=subprocess.DEVNULL, capture_output=True, env=env,
                                    check=False, timeout=120)
            self.assertNotIn(b"started", result.stdout)


if __name__ == "__main__":
    test_main.main()
