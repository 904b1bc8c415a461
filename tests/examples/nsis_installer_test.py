#!/usr/bin/env python3
"""examples/nsis/avxlevel.nsi built by makensis (warnings as errors) and
installed silently under Wine. With the release exe (and signed, with its
uninstaller, by an integrator's signing command), the installed program
must be the build that the Linux tool's verdict on this processor names;
with a stand-in check, each other answer must give its build. The uninstall
key records what was found, and the uninstaller leaves nothing behind.
(WINEPREFIX names a prefix made for this test run)."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import test_main
from answer_cases import ANSWERS, BUILD_OF_LEVEL, KILLED, MISSING, wrong_status_reason
from authenticode import (TimestampServer, make_publisher, sign_in_place_command,
                          verify_file)
from standins import build_check, build_programs, check_answer, parse_report
from tool_check import missing
from tool_outputs import AVXI
from wine_run import run_windows, windows_path

ARGS = test_main.arguments("--nsi", "--exe", "--linux-tool")
LINUX_TOOL = os.path.abspath(ARGS.linux_tool)
EXE = os.path.abspath(ARGS.exe)
NSI = os.path.abspath(ARGS.nsi)
MAKENSIS = shutil.which("makensis") or missing("makensis (Debian's nsis)")
PREFIX = os.environ.get("WINEPREFIX") or missing("WINEPREFIX, a prefix of the test run's own")

try:
    import pefile
except ImportError:
    missing("the Python module pefile (Debian's python3-pefile)")

NAME = "avxlevel-nsis-test"
UNINSTALL_KEY = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{NAME}"
IMAGE_FILE_MACHINE_AMD64 = 0x8664


def registry_values():
    """The values of the program's uninstall key, or None without the key."""
    result = run_windows("reg", "query", UNINSTALL_KEY)
    if result.returncode != 0:
        return None
    values = {}
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0]] = parts[2]
    return values


def processes_in_prefix():
    """The command lines of the processes running in the test's prefix (as
    Wine shows a Windows program's to Linux: its Windows command line)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        if int(pid) == os.getpid():
            continue
        try:
            with open(f"/proc/{pid}/environ", "rb") as environ:
                if f"WINEPREFIX={PREFIX}".encode() not in environ.read().split(b"\0"):
                    continue
            with open(f"/proc/{pid}/cmdline", "rb") as cmdline:
                command = cmdline.read().replace(b"\0", b" ").decode("utf-8", "replace")
            found.append(command.rstrip())
        except OSError:  # it ended while we looked
            pass
    return found


def uninstaller_running(folder):
    """Whether the uninstaller's copy for FOLDER still runs: its command
    line ends with _?=FOLDER."""
    marker = "_?=" + windows_path(folder)
    return any(marker in command for command in processes_in_prefix())


class Installer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp()
        build_programs(cls.work, NAME, windows=True)
        # The installer of the release exe is signed, with its uninstaller,
        # as an integrator would sign them.
        cls.publisher = make_publisher(os.path.join(cls.work, "publisher"), "Test Integrator")
        with TimestampServer(cls.publisher.authority) as timestamps:
            cls.real = cls.make_installer("real", EXE, sign_command=sign_in_place_command(
                cls.publisher, timestamps.url, cls.work, NAME))
        cls.standin = cls.make_installer(
            "standin", build_check(os.path.join(cls.work, "check.exe"), windows=True))
        not_a_program = os.path.join(cls.work, "not-a-program.exe")
        with open(not_a_program, "wb") as text:
            text.write(b"not a program\r\n")
        cls.not_a_program = cls.make_installer("not-a-program", not_a_program)

    @classmethod
    def tearDownClass(cls):
        run_windows("reg", "delete", UNINSTALL_KEY, "/f")
        shutil.rmtree(cls.work)

    @classmethod
    def make_installer(cls, label, check, sign_command=None):
        outfile = os.path.join(cls.work, f"{NAME}-{label}-installer.exe")
        defines = {
            "AVXLEVEL_EXE": check,
            "PROGRAM_NAME": NAME,
            "PROGRAM_AVX2": os.path.join(cls.work, f"{NAME}-avx2.exe"),
            "PROGRAM_AVX": os.path.join(cls.work, f"{NAME}-avx.exe"),
            "PROGRAM_SSE2": os.path.join(cls.work, f"{NAME}-sse2.exe"),
            "OUTFILE": outfile,
        }
        if sign_command:
            defines["SIGN_COMMAND"] = sign_command
        subprocess.run([MAKENSIS, "-V2", "-WX", *(f"-D{key}={value}" for key, value in
                                                   defines.items()), NSI], check=True)
        return outfile

    def install(self, installer, folder=None, extra_env=None):
        args = [installer, "/S"]
        if folder:
            args.append("/D=" + windows_path(folder))  # last, unquoted
        result = run_windows(*args, extra_env=extra_env)
        self.assertEqual(result.returncode, 0, (
            f"{args}: {result.stderr!r}; the folder holds "
            f"{os.listdir(folder) if folder and os.path.isdir(folder) else None}; "
            f"running in the prefix: {processes_in_prefix()}"))

    def installed_build(self, folder):
        result = run_windows(os.path.join(folder, f"{NAME}.exe"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return parse_report(result.stdout, windows=True)["build"]

    def uninstall(self, folder):
        # The uninstaller copies itself to a temporary folder and goes on
        # from there, so wine returns before it has finished; it removes
        # the folder before its key, so the next install may start only
        # once its copy has ended.
        result = run_windows(os.path.join(folder, "uninstall.exe"), "/S")
        self.assertEqual(result.returncode, 0, result.stderr)
        deadline = time.monotonic() + 120
        while ((os.path.exists(folder) or uninstaller_running(folder))
               and time.monotonic() < deadline):
            time.sleep(0.2)
        self.assertFalse(uninstaller_running(folder), "the uninstaller did not end")

    def test_real_check_installs_the_build_of_this_processor_and_uninstalls(self):
        # Signed, the installer still passes its own integrity check, and
        # the uninstaller it writes carries its own signature.
        signed = verify_file(self.publisher.authority, self.real)
        self.assertEqual(signed.returncode, 0, signed.stdout + signed.stderr)
        level = subprocess.run([LINUX_TOOL], capture_output=True, check=False).returncode
        expected = {2: "avx2", 1: "avx"}.get(level, "sse2")
        folder = os.path.join(tempfile.mkdtemp(dir=self.work), NAME)
        self.install(self.real, folder)
        uninstaller = verify_file(self.publisher.authority, os.path.join(folder, "uninstall.exe"))
        self.assertEqual(uninstaller.returncode, 0, uninstaller.stdout + uninstaller.stderr)
        self.assertEqual(sorted(os.listdir(folder)), sorted([f"{NAME}.exe", "uninstall.exe"]))
        self.assertEqual(self.installed_build(folder), expected)
        values = registry_values()
        self.assertEqual(values["AvxLevel"], str(level))
        self.assertEqual(values["AvxLevelCheck"], f"exit status {level}")
        self.assertEqual(values["InstalledBuild"], expected)
        self.assertEqual(values["InstallLocation"], windows_path(folder))
        self.assertEqual(values["QuietUninstallString"],
                         f'"{windows_path(folder)}\\uninstall.exe" /S')
        left = [os.path.join(folder, name)
                for folder, _, names in os.walk(os.path.join(PREFIX, "drive_c"))
                for name in names if name.lower() == "avxlevel.exe"]
        self.assertEqual(left, [], "the check was left behind")

        self.uninstall(folder)
        self.assertFalse(os.path.exists(folder), "the uninstaller left files")
        self.assertIsNone(registry_values(), "the uninstaller left its key")

    def test_every_answer_of_the_table(self):
        for name, answer in ANSWERS.items():
            with self.subTest(name):
                env = {}
                if answer.status == MISSING:
                    installer, check = self.not_a_program, "could not be started"
                    reason = "avxlevel.exe could not start"
                else:
                    # Stopped as Windows stops a program that crashed.
                    status = -1073741819 if answer.status == KILLED else answer.status
                    installer, check = self.standin, f"exit status {status}"
                    env = check_answer(status, answer.output.decode())
                    reason = (f"avxlevel.exe crashed or was stopped (status {status})"
                              if answer.status == KILLED
                              else wrong_status_reason(answer, "avxlevel.exe"))
                folder = os.path.join(tempfile.mkdtemp(dir=self.work), NAME)
                self.install(installer, folder, env)
                build = BUILD_OF_LEVEL[answer.level]
                self.assertEqual(self.installed_build(folder), build)
                values = registry_values()
                self.assertEqual(values["AvxLevel"],
                                 "none" if answer.level is None else str(answer.level))
                self.assertEqual(values["AvxLevelCheck"], check)
                self.assertEqual(values.get("AvxLevelReason"), reason)
                self.assertEqual(values["InstalledBuild"], build)
                self.uninstall(folder)

    def test_per_user_default_folder(self):
        self.install(self.standin, extra_env=check_answer(1, AVXI.decode()))
        local_app_data = run_windows("cmd", "/c", "echo %LOCALAPPDATA%").stdout.decode().strip()
        expected = f"{local_app_data}\\Programs\\{NAME}"
        values = registry_values()
        self.assertEqual(values["InstallLocation"], expected)
        folder = run_windows("winepath", "-u", expected).stdout.decode().strip()
        self.assertEqual(self.installed_build(folder), "avx", values)
        self.uninstall(folder)
        self.assertFalse(os.path.exists(folder))
        self.assertIsNone(registry_values())

    def test_a_64_bit_installer_that_asks_for_no_elevation(self):
        pe = pefile.PE(self.real)
        self.assertEqual(pe.FILE_HEADER.Machine, IMAGE_FILE_MACHINE_AMD64)
        manifests = [pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
                     for resource_type in pe.DIRECTORY_ENTRY_RESOURCE.entries
                     if resource_type.id == 24
                     for resource in resource_type.directory.entries
                     for language in resource.directory.entries]
        self.assertEqual(len(manifests), 1)
        self.assertIn(b'level="asInvoker"', manifests[0])


if __name__ == "__main__":
    test_main.main()
