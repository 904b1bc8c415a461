#!/usr/bin/env python3
"""What the release files say about themselves: the notices of the code
linked into each binary (musl in the Linux packages, the mingw-w64 runtime
in the .zip), the .deb's Static-Built-Using and the .rpm's bundled()
provides, and each workflow's build record; all checked against this
machine's Debian packages. And the merging of copyright files on small
fixtures."""
import os
import re
import shutil
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

import test_main
from tool_check import missing

ARGS = test_main.arguments("--source-dir", "--linux-build", "--windows-build")
WINDOWS_BUILD = ARGS.windows_build
LINUX_BUILD = ARGS.linux_build
SOURCE_DIR = ARGS.source_dir
MERGE = os.path.join(SOURCE_DIR, "packaging", "merge_copyright.awk")


def tool(name):
    return shutil.which(name) or missing(name)


def output(*command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, check=True, **kwargs).stdout


def release_file(build, suffix):
    names = [name for name in os.listdir(build) if name.endswith(suffix)]
    if len(names) != 1:
        raise AssertionError(f"not exactly one *{suffix} in {build}: {names}")
    return os.path.join(build, names[0])


def installed(package, field="Version"):
    return output(tool("dpkg-query"), "--show", f"--showformat=${{{field}}}", package)


def owner(program):
    """The Debian package of a program on PATH."""
    path = shutil.which(program) or missing(program)
    answer = output(os.path.join(SOURCE_DIR, "scripts", "package-owner"), path)
    package = answer.rstrip("\n").split("\t")[1]
    if not package:
        raise AssertionError(f"no package owns {path}")
    return package


def paragraphs(text):
    return [paragraph for paragraph in re.split(r"\n[ \t]*\n", text.strip()) if paragraph]


def field(paragraph, name):
    """The value of a field of a deb822 paragraph, continuation lines joined."""
    match = re.search(rf"^{name}:(.*(?:\n[ \t].*)*)", paragraph, re.MULTILINE)
    return None if match is None else match.group(1)


def copyright_holders(text):
    """Every holder named in the Copyright fields of a copyright file."""
    return {line.strip() for paragraph in paragraphs(text)
            for line in (field(paragraph, "Copyright") or "").splitlines() if line.strip()}


class MachineReadable:
    """Checks that a Debian machine-readable copyright file is well formed:
    a header, and one text for each licence name that is used."""

    def assert_machine_readable(self, text):
        found = paragraphs(text)
        self.assertTrue(found[0].startswith("Format: https://www.debian.org/doc/"
                                            "packaging-manuals/copyright-format/1.0/"))
        texts, used = {}, set()
        for paragraph in found[1:]:
            name, _, body = field(paragraph, "License").partition("\n")
            name = name.strip().lower()
            if paragraph.startswith("Files:"):
                # An expression may name several: "bsd-2-clause and isc".
                used.update(re.split(r",?\s+(?:and|or)\s+", name))
                if body.strip():
                    texts.setdefault(name, body)
            else:
                self.assertTrue(paragraph.startswith("License:"), paragraph[:60])
                self.assertNotIn(name, [n for n, t in texts.items() if t != body],
                                 f"licence {name} has two texts")
                texts[name] = body
        self.assertEqual(used - set(texts), set(), "licences named without a text")


class Notices(MachineReadable, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        subprocess.run([tool("dpkg-deb"), "-x", release_file(LINUX_BUILD, ".deb"),
                        os.path.join(cls.work, "deb")], check=True)
        with open(os.path.join(cls.work, "deb", "usr", "share", "doc", "avxlevel", "copyright"),
                  encoding="utf-8") as copyright_file:
            cls.deb_copyright = copyright_file.read()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    def test_deb_carries_the_notices_of_musl_and_names_gcc_runtime(self):
        self.assert_machine_readable(self.deb_copyright)
        with open("/usr/share/doc/musl-dev/copyright", encoding="utf-8") as musl:
            musl_copyright = musl.read()
        self.assertLessEqual(copyright_holders(musl_copyright),
                             copyright_holders(self.deb_copyright))
        for paragraph in paragraphs(self.deb_copyright)[1:]:
            if paragraph.startswith("Files:") and "Rich Felker" in paragraph:
                self.assertTrue(all(pattern.startswith("musl/")
                                    for pattern in field(paragraph, "Files").split()))
        header = paragraphs(self.deb_copyright)[0]
        self.assertIn(f"musl {installed('musl-dev', 'source:Version')}", header)
        self.assertIn("GCC Runtime Library Exception", header)

    def test_rpm_and_tarball_carry_the_same_notices(self):
        rpm = release_file(LINUX_BUILD, ".rpm")
        cpio = subprocess.run([tool("rpm2cpio"), rpm], capture_output=True, check=True).stdout
        unpacked = os.path.join(self.work, "rpm")
        os.mkdir(unpacked)
        subprocess.run([tool("cpio"), "--extract", "--make-directories", "--quiet"],
                       input=cpio, cwd=unpacked, check=True)
        with open(os.path.join(unpacked, "usr/share/doc/avxlevel/copyright"),
                  encoding="utf-8") as rpm_copyright:
            self.assertEqual(rpm_copyright.read(), self.deb_copyright)
        # Marked as the licence, which rpm keeps even without documentation.
        flags = output(tool("rpm"), "-qp", "--queryformat",
                       "[%{FILEFLAGS:fflags} %{FILENAMES}\n]", rpm)
        self.assertIn("l /usr/share/doc/avxlevel/copyright", flags)

        with tarfile.open(release_file(LINUX_BUILD, ".tar.gz")) as tarball:
            member = next(name for name in tarball.getnames()
                          if name.endswith("share/doc/avxlevel/copyright"))
            self.assertEqual(tarball.extractfile(member).read().decode(), self.deb_copyright)

    def test_zip_carries_the_notices_of_the_mingw_w64_runtime(self):
        with zipfile.ZipFile(release_file(WINDOWS_BUILD, ".zip")) as archive:
            name = next(name for name in archive.namelist() if name.endswith("/COPYRIGHT.txt"))
            text = archive.read(name).decode().replace("\r\n", "\n")
        self.assert_machine_readable(text)
        with open("/usr/share/doc/mingw-w64-x86-64-dev/copyright", encoding="utf-8") as mingw:
            self.assertLessEqual(copyright_holders(mingw.read()), copyright_holders(text))
        header = paragraphs(text)[0]
        self.assertIn(f"mingw-w64 {installed('mingw-w64-x86-64-dev', 'source:Version')}", header)
        self.assertRegex(header, r"gcc-mingw-w64 \S+ \([^)]*libgcc\.a[^)]*\)")
        self.assertIn("GCC Runtime Library Exception", header)


class DeclaredContents(unittest.TestCase):
    def test_deb_static_built_using_names_musl_as_installed(self):
        built_using = output(tool("dpkg-deb"), "--field", release_file(LINUX_BUILD, ".deb"),
                             "Static-Built-Using").strip()
        entries = dict(re.fullmatch(r"(\S+) \(= (\S+)\)", entry).groups()
                       for entry in built_using.split(", "))
        self.assertEqual(entries.get("musl"), installed("musl-dev", "source:Version"))
        self.assertEqual(entries.get("gcc-12"), installed("libgcc-12-dev", "source:Version"))

    def test_rpm_provides_bundled_musl_at_its_upstream_version(self):
        provides = output(tool("rpm"), "-qp", "--provides",
                          release_file(LINUX_BUILD, ".rpm")).splitlines()
        upstream = installed("musl-dev").split(":")[-1].rsplit("-", 1)[0]
        self.assertIn(f"bundled(musl) = {upstream}", provides)


class BuildRecord(unittest.TestCase):
    def record(self, build):
        with open(release_file(build, ".buildinfo"), encoding="utf-8") as buildinfo:
            text = buildinfo.read()
        self.assertEqual(len(paragraphs(text)), 1)
        return text

    def test_names_the_source_and_how_it_was_built(self):
        provenance = output(os.path.join(SOURCE_DIR, "scripts", "source-provenance"),
                            SOURCE_DIR)
        for build, release, workflow in ((LINUX_BUILD, "linux-x86_64", "release-linux"),
                                         (WINDOWS_BUILD, "windows-x86_64", "release-windows")):
            with self.subTest(workflow):
                text = self.record(build)
                self.assertEqual(field(text, "Release").strip(), release)
                self.assertEqual(field(text, "Workflow").strip(), workflow)
                self.assertIn(provenance, text)
                self.assertRegex(field(text, "Source-Commit").strip(), r"^[0-9a-f]{40}$")
                self.assertRegex(field(text, "Source-Date-Epoch").strip(), r"^[0-9]+$")
                self.assertEqual(field(text, "Build-Architecture").strip(),
                                 output(tool("dpkg"), "--print-architecture").strip())

    def test_lists_the_toolchain_at_the_installed_versions(self):
        declared = output(os.path.join(SOURCE_DIR, "scripts", "install-deps"), "--list",
                          "release-build").split()
        essential = [line.split()[1] for line in output(
            tool("dpkg-query"), "--show", "--showformat=${Essential} ${Package}\n").splitlines()
            if line.startswith("yes ")]
        for build, programs in (
                (LINUX_BUILD, ["x86_64-linux-gnu-g++", "x86_64-linux-gnu-ld", "cmake",
                               "tar", "gzip", "dpkg-deb", "rpmbuild", "git", "make"]),
                (WINDOWS_BUILD, ["x86_64-w64-mingw32-g++-win32", "x86_64-w64-mingw32-ld",
                                 "x86_64-w64-mingw32-windres", "cmake", "zip", "git", "make"])):
            with self.subTest(build):
                depends = field(self.record(build), "Installed-Build-Depends")
                listed = dict(re.fullmatch(r"(\S+) \(= (\S+)\)", entry.strip()).groups()
                              for entry in depends.strip().split(","))
                for program in programs:
                    self.assertIn(owner(program), listed, program)
                for package in (*declared, *essential):
                    self.assertIn(package, listed, package)
                linked = "musl-dev" if build == LINUX_BUILD else "mingw-w64-x86-64-dev"
                self.assertIn(linked, listed)
                # Dependencies too: cmake's archive library, perl for git.
                self.assertIn("libarchive13", listed)
                self.assertIn("perl", listed)
                for package, version in listed.items():
                    self.assertEqual(version, installed(package), package)

    def test_names_each_file_it_describes_with_its_size_and_sha256(self):
        for build in (LINUX_BUILD, WINDOWS_BUILD):
            with self.subTest(build):
                with open(os.path.join(build, "SHA256SUMS"), encoding="ascii") as sums:
                    published = {name: digest for digest, name in
                                 (line.rstrip("\n").split("  ", 1) for line in sums)}
                checksums = field(self.record(build), "Checksums-Sha256").strip().splitlines()
                described = {}
                for line in checksums:
                    digest, size, name = line.split()
                    self.assertEqual(int(size), os.path.getsize(os.path.join(build, name)))
                    described[name] = digest
                record_name = os.path.basename(release_file(build, ".buildinfo"))
                self.assertEqual(described, {name: digest for name, digest in published.items()
                                             if name != record_name})


class MergeCopyright(unittest.TestCase):
    """packaging/merge_copyright.awk on small copyright files."""
    OURS = ("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
            "Upstream-Name: ours\n\nFiles: *\nCopyright: 2026 Us\nLicense: MIT\n\n"
            "License: MIT\n Permission is granted.\n .\n No warranty.\n")

    def merge(self, theirs):
        with tempfile.TemporaryDirectory() as work:
            paths = []
            for name, text in (("ours", self.OURS), ("theirs", theirs)):
                paths.append(os.path.join(work, name))
                with open(paths[-1], "w", encoding="utf-8") as out:
                    out.write(text)
            return subprocess.run([tool("awk"), "-v", "prefix=lib/", "-v", "source=lib",
                                   "-f", MERGE, *paths], capture_output=True, text=True,
                                  check=False)

    def test_cases(self):
        header = "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n\n"
        cases = {
            "patterns go under the prefix, continuation lines too": (
                header + "Files: *\n       src/a.c\nCopyright: 2020 Them\nLicense: ISC\n\n"
                "License: ISC\n Text.\n",
                "Files: lib/*\n       lib/src/a.c\nCopyright: 2020 Them\nLicense: ISC\n\n"
                "License: ISC\n Text.\n\n"),
            "the same licence text, wrapped otherwise, is not repeated": (
                header + "Files: *\nCopyright: 2020 Them\nLicense: MIT\n\n"
                "License: MIT\n Permission is\n granted.\n .\n No   warranty.\n",
                "Files: lib/*\nCopyright: 2020 Them\nLicense: MIT\n\n"),
            "another text under the same name is an error": (
                header + "License: mit\n Something else.\n", None),
        }
        for name, (theirs, appended) in cases.items():
            with self.subTest(name):
                result = self.merge(theirs)
                if appended is None:
                    self.assertNotEqual(result.returncode, 0)
                    self.assertIn('licence "mit" of lib differs', result.stderr)
                else:
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(result.stdout, self.OURS + "\n" + appended)


if __name__ == "__main__":
    test_main.main()
