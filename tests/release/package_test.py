#!/usr/bin/env python3
"""The release files as a user gets them: installed with `cmake --install`,
unpacked from the .deb, the .rpm, the .tar.gz and the .zip, the man page
rendered, the .deb checked by lintian and the .rpm by rpmlint, SHA256SUMS
checked by sha256sum, every member owned by root with a normalised mode, and
the Linux binary checked for being one static, stripped, hardened file."""
import io
import os
import shutil
import stat
import subprocess
import tarfile
import tempfile
import unittest
import zipfile

import test_main
from tool_check import missing
from tool_outputs import ALLOWED

ARGS = test_main.arguments("--cmake", "--source-dir", "--version", "--linux-build",
                            "--windows-build")
WINDOWS_BUILD = ARGS.windows_build
LINUX_BUILD = ARGS.linux_build
VERSION = ARGS.version
SOURCE_DIR = ARGS.source_dir
CMAKE = ARGS.cmake
DEB = f"avxlevel_{VERSION}_amd64.deb"
RPM = f"avxlevel-{VERSION}-1.x86_64.rpm"
TARBALL = f"avxlevel-{VERSION}-linux-x86_64.tar.gz"
ZIP = f"avxlevel-{VERSION}-windows-x86_64.zip"
BUILDINFO_LINUX = f"avxlevel-{VERSION}-linux-x86_64.buildinfo"
BUILDINFO_WINDOWS = f"avxlevel-{VERSION}-windows-x86_64.buildinfo"
SBOM_LINUX = f"avxlevel-{VERSION}-linux-x86_64.cdx.json"
SBOM_WINDOWS = f"avxlevel-{VERSION}-windows-x86_64.cdx.json"


def tool(name):
    return shutil.which(name) or missing(name)


def output(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


class Checksums(unittest.TestCase):
    def test_sha256sums_names_every_release_file_and_verifies(self):
        for build, files in ((LINUX_BUILD, ["avxlevel", RPM, BUILDINFO_LINUX, SBOM_LINUX,
                                            TARBALL, DEB]),
                             (WINDOWS_BUILD, [BUILDINFO_WINDOWS, SBOM_WINDOWS, ZIP,
                                              "avxlevel.exe"])):
            with self.subTest(build):
                with open(os.path.join(build, "SHA256SUMS"), encoding="ascii") as sums:
                    names = [line.split("  ", 1)[1].rstrip("\n") for line in sums]
                self.assertEqual(names, files)
                result = subprocess.run([tool("sha256sum"), "--check", "--strict", "SHA256SUMS"],
                                        cwd=build, capture_output=True, text=True, check=False)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


class NormalisedMembers(unittest.TestCase):
    """Owner root, folders and executables 0755, other files 0644, in every
    package, whatever the umask and the user that built it."""

    def assert_normalised(self, members):
        """members: (name, mode, owner) with mode as st_mode."""
        self.assertTrue(members)
        for name, mode, owner in members:
            with self.subTest(name):
                self.assertIn(owner, (0, "root"))
                if stat.S_ISDIR(mode):
                    self.assertEqual(stat.S_IMODE(mode), 0o755)
                elif name.endswith("bin/avxlevel") or name.endswith("avxlevel.exe"):
                    self.assertEqual(stat.S_IMODE(mode), 0o755)
                else:
                    self.assertEqual(stat.S_IMODE(mode), 0o644)

    def tar_members(self, archive):
        return [(member.name, member.mode | (stat.S_IFDIR if member.isdir() else stat.S_IFREG),
                 member.uid) for member in archive.getmembers()]

    def test_deb(self):
        data = subprocess.run([tool("dpkg-deb"), "--fsys-tarfile", os.path.join(LINUX_BUILD, DEB)],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assert_normalised(self.tar_members(archive))
        members = output(tool("ar"), "tv", os.path.join(LINUX_BUILD, DEB)).splitlines()
        self.assertEqual([line.split()[0:2] for line in members], [["rw-r--r--", "0/0"]] * 3)

    def test_rpm(self):
        listing = output(tool("rpm"), "-qp", "--queryformat",
                         "[%{FILEMODES} %{FILEUSERNAME} %{FILEGROUPNAME} %{FILENAMES}\n]",
                         os.path.join(LINUX_BUILD, RPM))
        members = []
        for line in listing.splitlines():
            mode, user, group, name = line.split(" ", 3)
            self.assertEqual(group, "root")
            members.append((name, int(mode), user))
        self.assert_normalised(members)

    def test_tarball_sorted(self):
        with tarfile.open(os.path.join(LINUX_BUILD, TARBALL)) as archive:
            self.assert_normalised(self.tar_members(archive))
            names = archive.getnames()
        self.assertEqual(names, sorted(names))

    def test_zip_sorted(self):
        with zipfile.ZipFile(os.path.join(WINDOWS_BUILD, ZIP)) as archive:
            infos = archive.infolist()
        self.assert_normalised([(info.filename, info.external_attr >> 16, 0) for info in infos])
        names = [info.filename for info in infos]
        self.assertEqual(names, sorted(names))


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
        # The footer names the version that built it.
        self.assertIn(f"avxlevel {VERSION}", text.rstrip().splitlines()[-1])

    def installed_files(self):
        return sorted(os.path.relpath(os.path.join(folder, name), self.work)
                      for folder, _, names in os.walk(self.work) for name in names)

    def test_cmake_install_into_a_prefix(self):
        subprocess.run([CMAKE, "--install", LINUX_BUILD, "--prefix", self.work],
                       check=True, capture_output=True)
        # What the README lists, and nothing that only a package needs.
        self.assertEqual(self.installed_files(), [
            "bin/avxlevel", "share/doc/avxlevel/changelog.gz", "share/doc/avxlevel/copyright",
            "share/man/man1/avxlevel.1.gz"])
        self.assert_runs(os.path.join(self.work, "bin", "avxlevel"))
        self.assert_man_page_renders(
            os.path.join(self.work, "share", "man", "man1", "avxlevel.1.gz"))

    def test_deb_unpacks_runs_and_passes_lintian(self):
        deb = os.path.join(LINUX_BUILD, DEB)
        subprocess.run([tool("dpkg-deb"), "-x", deb, self.work], check=True)
        self.assertIn("usr/share/lintian/overrides/avxlevel", self.installed_files())
        self.assert_runs(os.path.join(self.work, "usr", "bin", "avxlevel"))
        self.assert_man_page_renders(
            os.path.join(self.work, "usr", "share", "man", "man1", "avxlevel.1.gz"))
        lintian = subprocess.run([tool("lintian"), "--tag-display-limit", "0", deb],
                                 capture_output=True, text=True, check=False)
        errors = [line for line in lintian.stdout.splitlines() if line.startswith("E:")]
        self.assertEqual(errors, [], lintian.stdout)

    def test_deb_installs_and_purges_leaving_nothing_behind(self):
        # dpkg with a database of its own, in a folder of its own.
        database = os.path.join(self.work, "var", "lib", "dpkg")
        os.makedirs(os.path.join(database, "info"))
        os.makedirs(os.path.join(database, "updates"))
        open(os.path.join(database, "status"), "w", encoding="ascii").close()
        dpkg = [tool("dpkg"), f"--root={self.work}", "--log=/dev/null"]
        if os.geteuid() != 0:
            dpkg.append("--force-not-root")
        subprocess.run([*dpkg, "--install", os.path.join(LINUX_BUILD, DEB)], check=True,
                       capture_output=True)
        self.assert_runs(os.path.join(self.work, "usr", "bin", "avxlevel"))
        subprocess.run([*dpkg, "--purge", "avxlevel"], check=True, capture_output=True)
        self.assertEqual(sorted(os.listdir(self.work)), ["var"])
        self.assertEqual([path for path in self.installed_files()
                          if not path.startswith("var/lib/dpkg/")], [])

    def test_rpm_unpacks_runs_and_passes_rpmlint(self):
        rpm = os.path.join(LINUX_BUILD, RPM)
        cpio = subprocess.run([tool("rpm2cpio"), rpm], capture_output=True, check=True).stdout
        subprocess.run([tool("cpio"), "--extract", "--make-directories", "--quiet"],
                       input=cpio, cwd=self.work, check=True)
        self.assertNotIn("usr/share/lintian/overrides/avxlevel", self.installed_files())
        self.assert_runs(os.path.join(self.work, "usr", "bin", "avxlevel"))
        self.assert_man_page_renders(
            os.path.join(self.work, "usr", "share", "man", "man1", "avxlevel.1.gz"))

        def query(tag):
            return output(tool("rpm"), "-qp", "--queryformat", tag, rpm)
        self.assertEqual(query("%{ARCH}"), "x86_64")
        self.assertEqual(query("%{LICENSE}"), "MIT")
        requires = output(tool("rpm"), "-qp", "--requires", rpm).splitlines()
        self.assertEqual([r for r in requires if not r.startswith("rpmlib(")], [],
                         "a static binary needs nothing")
        # Summary and description as in the .deb.
        deb = os.path.join(LINUX_BUILD, DEB)
        deb_description = output(tool("dpkg-deb"), "--field", deb, "Description").splitlines()
        self.assertEqual(query("%{SUMMARY}"), deb_description[0])
        self.assertEqual(query("%{DESCRIPTION}").splitlines(),
                         [line[1:] for line in deb_description[1:]])

        rpmlint = subprocess.run(
            [tool("rpmlint"), "--rpmlintrc",
             os.path.join(SOURCE_DIR, "packaging", "rpm", "avxlevel.rpmlintrc"), rpm],
            capture_output=True, text=True, check=False)
        errors = [line for line in rpmlint.stdout.splitlines() if ": E: " in line]
        self.assertEqual(errors, [], rpmlint.stdout)
        self.assertIn(" 0 errors", rpmlint.stdout)

    def test_tarball_unpacks_and_runs(self):
        name = f"avxlevel-{VERSION}-linux-x86_64"
        with tarfile.open(os.path.join(LINUX_BUILD, TARBALL)) as archive:
            # The safe extraction filter, where this Python has it.
            safe = {"filter": "data"} if hasattr(tarfile, "data_filter") else {}
            archive.extractall(self.work, **safe)
        self.assertEqual(self.installed_files(), [
            f"{name}/bin/avxlevel", f"{name}/share/doc/avxlevel/changelog.gz",
            f"{name}/share/doc/avxlevel/copyright", f"{name}/share/man/man1/avxlevel.1.gz"])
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


class SameBinaryInEveryPackage(unittest.TestCase):
    """Each package carries the release's own binary, byte for byte: no
    packager strips or otherwise rewrites it on the way in."""

    def test_deb_rpm_and_tarball(self):
        with open(os.path.join(LINUX_BUILD, "avxlevel"), "rb") as built:
            binary = built.read()
        data = subprocess.run([tool("dpkg-deb"), "--fsys-tarfile", os.path.join(LINUX_BUILD, DEB)],
                              capture_output=True, check=True).stdout
        with tarfile.open(fileobj=io.BytesIO(data)) as archive:
            self.assertEqual(archive.extractfile("./usr/bin/avxlevel").read(), binary, DEB)
        cpio = subprocess.run([tool("rpm2cpio"), os.path.join(LINUX_BUILD, RPM)],
                              capture_output=True, check=True).stdout
        from_rpm = subprocess.run([tool("cpio"), "--extract", "--quiet", "--to-stdout",
                                   "./usr/bin/avxlevel"], input=cpio, capture_output=True,
                                  check=True).stdout
        self.assertEqual(from_rpm, binary, RPM)
        with tarfile.open(os.path.join(LINUX_BUILD, TARBALL)) as archive:
            member = f"avxlevel-{VERSION}-linux-x86_64/bin/avxlevel"
            self.assertEqual(archive.extractfile(member).read(), binary, TARBALL)


class ReleaseWindows(unittest.TestCase):
    def test_zip_holds_the_exe_at_its_top_and_the_licences_with_cr_lf(self):
        name = f"avxlevel-{VERSION}-windows-x86_64"
        with zipfile.ZipFile(os.path.join(WINDOWS_BUILD, ZIP)) as archive:
            self.assertEqual(sorted(archive.namelist()), [
                f"{name}/", f"{name}/COPYRIGHT.txt", f"{name}/LICENSE.txt",
                f"{name}/avxlevel.exe"])
            with open(os.path.join(WINDOWS_BUILD, "avxlevel.exe"), "rb") as built:
                self.assertEqual(archive.read(f"{name}/avxlevel.exe"), built.read())
            for text in ("LICENSE.txt", "COPYRIGHT.txt"):
                with self.subTest(text):
                    lines = archive.read(f"{name}/{text}").split(b"\n")
                    self.assertEqual(lines[-1], b"", "no line end at the end")
                    self.assertEqual([line for line in lines[:-1]
                                      if not line.endswith(b"\r")], [])


if __name__ == "__main__":
    test_main.main()
