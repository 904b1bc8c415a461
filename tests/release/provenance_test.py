#!/usr/bin/env python3
"""The build record cannot lie about what was built. In an existing release
build folder (the second build of the reproducibility test, with its own
copy of the sources): an edit that changes the binary's bytes, rebuilt with
`cmake --build`, is recorded as -dirty, and undoing it gives the first
build's files back; cpack makes nothing there; the compiler and the
packagers see nothing of the builder's environment; flags from the
environment or the cache are refused by name; a record is not written when
the sources changed while the files were made."""
import hashlib
import os
import re
import subprocess
import tempfile
import unittest

import test_main

ARGS = test_main.arguments("--cmake", "--source-dir", "--linux-build", "--first-linux-build")
CMAKE = ARGS.cmake
SOURCES = ARGS.source_dir
BUILD = ARGS.linux_build
FIRST_BUILD = ARGS.first_linux_build
REPORT = os.path.join(SOURCES, "src", "verdict_report.cpp")
VERDICT = "Using AVX not possible"


def release_files(folder):
    """Every file SHA256SUMS names, and SHA256SUMS: name -> SHA-256."""
    with open(os.path.join(folder, "SHA256SUMS"), encoding="ascii") as sums:
        names = [line.split("  ", 1)[1].rstrip("\n") for line in sums]
    files = {}
    for name in [*names, "SHA256SUMS"]:
        with open(os.path.join(folder, name), "rb") as file:
            files[name] = hashlib.sha256(file.read()).hexdigest()
    return files


def record_field(folder, name):
    record = next(entry for entry in os.listdir(folder) if entry.endswith(".buildinfo"))
    with open(os.path.join(folder, record), encoding="utf-8") as text:
        return re.search(rf"^{name}: (.*)$", text.read(), re.MULTILINE).group(1)


def provenance(sources):
    output = subprocess.run([os.path.join(SOURCES, "scripts", "source-provenance"), sources],
                            capture_output=True, text=True, check=True).stdout
    return dict(line.split(": ", 1) for line in output.splitlines())


def run(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=False, **kwargs)


def build(env=None):
    result = run(CMAKE, "--build", BUILD, env=env)
    if result.returncode != 0:
        raise AssertionError(result.stdout + result.stderr)


class Provenance(unittest.TestCase):
    def edit_report(self, old, new):
        with open(REPORT, encoding="utf-8") as source:
            text = source.read()
        self.assertIn(old, text)
        with open(REPORT, "w", encoding="utf-8") as source:
            source.write(text.replace(old, new))

    def test_an_edit_is_recorded_as_dirty_and_undoing_it_restores_the_release(self):
        first = release_files(BUILD)
        self.assertEqual(first, release_files(FIRST_BUILD))
        commit = provenance(SOURCES)["Source-Commit"]
        self.assertNotIn("dirty", commit)

        self.edit_report(f'"{VERDICT}\\n"', f'"{VERDICT}!\\n"')
        try:
            build()
            edited = release_files(BUILD)
            self.assertNotEqual(edited["avxlevel"], first["avxlevel"], "the edit changed no byte")
            for name in first:
                with self.subTest(name):
                    self.assertNotEqual(edited[name], first[name], "not made again")
            self.assertEqual(record_field(BUILD, "Source-Commit"), commit + "-dirty")
            self.assertEqual(provenance(SOURCES)["Source-Commit"], commit + "-dirty")
            check = run("sha256sum", "--check", "--strict", "SHA256SUMS", cwd=BUILD)
            self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        finally:
            self.edit_report(f'"{VERDICT}!\\n"', f'"{VERDICT}\\n"')
        build()
        self.assertEqual(release_files(BUILD), first)
        self.assertEqual(record_field(BUILD, "Source-Commit"), commit)

    def test_cpack_makes_no_release_file(self):
        before = release_files(BUILD)
        result = run(os.path.join(os.path.dirname(CMAKE), "cpack"), cwd=BUILD)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("cpack makes no release files", result.stdout + result.stderr)
        self.assertEqual(release_files(BUILD), before)

    def test_the_builders_environment_does_not_reach_the_compiler_or_the_packagers(self):
        before = release_files(BUILD)
        with tempfile.TemporaryDirectory() as shadow:
            # Each would change the bytes, or fail the build, if it were read.
            with open(os.path.join(shadow, "stdio.h"), "w", encoding="ascii") as header:
                header.write("#error the builder's CPATH was read\n")
            env = dict(os.environ, CPATH=shadow, CPLUS_INCLUDE_PATH=shadow,
                       LIBRARY_PATH=shadow, GCC_EXEC_PREFIX=shadow + "/", COMPILER_PATH=shadow,
                       TAR_OPTIONS="--format=posix", ZIPOPT="-0", GZIP="-1",
                       HOME=shadow, LC_ALL="C")
            with open(os.path.join(shadow, ".rpmmacros"), "w", encoding="ascii") as macros:
                macros.write("%_binary_payload w1.gzdio\n%_buildhost leaked\n")
            os.utime(REPORT)  # so that everything is compiled and packed again
            build(env)
        after = release_files(BUILD)
        self.assertEqual(after, before)

    def test_flags_from_the_environment_or_the_cache_are_refused_by_name(self):
        cases = {
            "CXXFLAGS": ({"CXXFLAGS": "-march=native"}, [], "these are set: CXXFLAGS"),
            "LDFLAGS and CC": ({"LDFLAGS": "-Wl,-O2", "CC": "clang"}, [],
                               "these are set: CC LDFLAGS"),
            "a flag given with -D": ({}, ["-DCMAKE_CXX_FLAGS_RELEASE=-O1"],
                                     "these were changed: CMAKE_CXX_FLAGS_RELEASE (-O1)"),
            "a Debug build": ({}, ["-DCMAKE_BUILD_TYPE=Debug"], "not CMAKE_BUILD_TYPE 'Debug'"),
        }
        for name, (env, options, message) in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                result = run(CMAKE, "--preset", "release-linux", "-B", folder, *options,
                             cwd=SOURCES, env=dict(os.environ, **env))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, " ".join(result.stderr.split()))
        with tempfile.TemporaryDirectory() as folder:
            result = run(CMAKE, "--preset", "release-linux", "-B", folder, cwd=SOURCES)
            self.assertEqual(result.returncode, 0, result.stderr)

    def test_no_record_when_the_sources_changed_while_the_files_were_made(self):
        with tempfile.TemporaryDirectory() as folder:
            inputs = os.path.join(folder, "release-inputs")
            with open(os.path.join(BUILD, "packaging", "release-inputs"),
                      encoding="utf-8") as head:
                text = head.read()
            commit = provenance(SOURCES)["Source-Commit"]
            with open(inputs, "w", encoding="utf-8") as head:
                head.write(text.replace(commit, "0" * 40))
            empty = os.path.join(folder, "linked-packages")
            open(empty, "w", encoding="ascii").close()
            output = os.path.join(folder, "record")
            result = run("sh", os.path.join(SOURCES, "packaging", "write_buildinfo.sh"),
                         inputs, SOURCES, empty, output, os.path.join(BUILD, "avxlevel"))
            self.assertNotEqual(result.returncode, 0)
            self.assertIn("the sources changed while the release files were made",
                          result.stderr)
            self.assertFalse(os.path.exists(output))


if __name__ == "__main__":
    test_main.main()
