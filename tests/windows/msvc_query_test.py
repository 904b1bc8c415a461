#!/usr/bin/env python3
"""The MSVC form of the processor queries, read in the machine code.

clang compiles in MSVC mode (the MSVC target, ABI and name mangling,
_MSC_VER defined, its own intrin.h providing __cpuidex and _xgetbv). The
query file is compiled so, freestanding, with the project's warnings as
errors, at each optimisation level, and its object is disassembled. A small
symbolic run of each function from its entry, under the Windows x64 calling
convention, shows what the instruction really gets: QueryCpuid must run
CPUID with EAX = its leaf and ECX = its subleaf, QueryXcr0 must run XGETBV
with ECX = 0. (The whole clang-cl build of the tool is tested beside this,
on emulated processors.)
"""
import os
import re
import subprocess
import tempfile
import unittest

import test_main

# --warnings: the project's warning options, as one CMake list ("-Wall;-Wextra").
ARGS = test_main.arguments("--clangxx", "--objdump", "--query-source", "--warnings")
CLANGXX, OBJDUMP = ARGS.clangxx, ARGS.objdump
QUERY_SOURCE = os.path.abspath(ARGS.query_source)
WARNINGS = ARGS.warnings.split(";")

MSVC_FLAGS = ["--target=x86_64-pc-windows-msvc", "-fms-compatibility", "-ffreestanding",
              "-std=c++20", "-fno-exceptions", "-fno-rtti"]
QUERY_CPUID = "?QueryCpuid@avxlevel@@YA?AUCpuidRegisters@1@II@Z"
QUERY_XCR0 = "?QueryXcr0@avxlevel@@YAIXZ"

GENERAL_REGISTERS = ["rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp"] + \
    [f"r{n}" for n in range(8, 16)]


def full_register(name):
    """The 64-bit register a 64- or 32-bit register name belongs to; None for
    anything else (8- and 16-bit names, memory, immediates)."""
    if name in GENERAL_REGISTERS:
        return name
    if re.fullmatch(r"e(ax|bx|cx|dx|si|di|bp|sp)", name):
        return "r" + name[1:]
    if re.fullmatch(r"r(8|9|1[0-5])d", name):
        return name[:-1]
    return None


def symbolic_run(instructions, entry):
    """Follows values through moves, exchanges, spills and reloads from the
    entry state. Returns, for every CPUID and XGETBV reached, the values of
    RAX and RCX just before it. Anything the run cannot follow becomes None."""
    state = dict(entry)  # register or memory operand text -> value
    seen = []

    def read(operand):
        register = full_register(operand)
        if register:
            return state.get(register)
        if re.fullmatch(r"0x[0-9a-f]+|\d+", operand):
            return int(operand, 0)
        return state.get(operand)  # a memory operand, by its text

    def write(operand, value):
        register = full_register(operand)
        if register:
            state[register] = value
            if register == "rsp":  # stack slots are named relative to RSP
                for key in [key for key in state if "[" in key]:
                    del state[key]
        elif "[" in operand:
            state[operand] = value
        else:  # a partial register: its full register is no longer known
            for register in GENERAL_REGISTERS:
                if operand in (register[1:-1] + "l", register + "b", register + "w"):
                    state[register] = None

    for mnemonic, operands in instructions:
        if mnemonic in ("cpuid", "xgetbv"):
            seen.append((mnemonic, state.get("rax"), state.get("rcx")))
            for register in ("rax", "rbx", "rcx", "rdx"):
                state[register] = None
        elif mnemonic == "mov" and len(operands) == 2:
            write(operands[0], read(operands[1]))
        elif mnemonic == "xchg" and len(operands) == 2:
            first, second = read(operands[0]), read(operands[1])
            write(operands[0], second)
            write(operands[1], first)
        elif mnemonic == "xor" and len(operands) == 2 and operands[0] == operands[1]:
            write(operands[0], 0)
        elif mnemonic in ("push", "pop", "call"):
            if mnemonic != "push":
                for register in GENERAL_REGISTERS:
                    state[register] = None
            write("rsp", None)
        elif operands:
            write(operands[0], None)
    return seen


def disassemble(obj):
    text = subprocess.run([OBJDUMP, "-d", "-M", "intel", "--no-show-raw-insn", obj],
                          capture_output=True, text=True, check=True).stdout
    functions, current = {}, None
    for line in text.splitlines():
        header = re.match(r"^[0-9a-f]+ <(.+)>:$", line)
        if header:
            current = functions.setdefault(header.group(1), [])
            continue
        body = re.match(r"^\s+[0-9a-f]+:\s+(\S+)\s*(.*)$", line)
        if body and current is not None:
            operands = [operand.strip().replace("DWORD PTR ", "").replace("QWORD PTR ", "")
                        for operand in body.group(2).split(",")] if body.group(2) else []
            current.append((body.group(1), operands))
    return functions


class MsvcQueries(unittest.TestCase):
    def compile(self, work, *options):
        obj = f"{work}/cpu_query.obj"
        subprocess.run([CLANGXX, *MSVC_FLAGS, *WARNINGS, *options, "-c", QUERY_SOURCE,
                        "-o", obj], check=True)
        return obj

    def test_the_msvc_intrinsics_are_the_code_compiled(self):
        with tempfile.TemporaryDirectory() as work:
            preprocessed = subprocess.run(
                [CLANGXX, *MSVC_FLAGS, "-E", "-P", QUERY_SOURCE],
                capture_output=True, text=True, check=True, cwd=work).stdout
        # The definitions: the file's own namespace block, after its headers.
        body = preprocessed[preprocessed.rindex("namespace avxlevel"):]
        self.assertIn("__cpuidex(", body)
        self.assertIn("_xgetbv(0)", body)
        self.assertNotIn("__asm__", body)

    def test_queries_get_their_leaf_subleaf_and_ecx(self):
        # Windows x64: a 16-byte record is returned through a hidden pointer
        # in RCX, so the leaf arrives in EDX and the subleaf in R8D.
        cpuid_entry = {"rcx": "result pointer", "rdx": "leaf", "r8": "subleaf"}
        for optimisation in ("-O0", "-O1", "-O2"):
            with self.subTest(optimisation), tempfile.TemporaryDirectory() as work:
                functions = disassemble(self.compile(work, optimisation))
                self.assertEqual(symbolic_run(functions[QUERY_CPUID], cpuid_entry),
                                 [("cpuid", "leaf", "subleaf")])
                self.assertEqual(symbolic_run(functions[QUERY_XCR0], {}),
                                 [("xgetbv", None, 0)])


class SymbolicRun(unittest.TestCase):
    """The checker itself must notice a wrong register."""

    def test_swapped_leaf_and_subleaf_are_seen(self):
        swapped = [("mov", ["eax", "r8d"]), ("mov", ["ecx", "edx"]), ("cpuid", [])]
        self.assertEqual(symbolic_run(swapped, {"rdx": "leaf", "r8": "subleaf"}),
                         [("cpuid", "subleaf", "leaf")])

    def test_a_clobbered_register_is_unknown(self):
        clobbered = [("mov", ["eax", "edx"]), ("add", ["eax", "1"]), ("xor", ["ecx", "ecx"]),
                     ("cpuid", [])]
        self.assertEqual(symbolic_run(clobbered, {"rdx": "leaf"}), [("cpuid", None, 0)])


if __name__ == "__main__":
    test_main.main()
