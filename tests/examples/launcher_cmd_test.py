#!/usr/bin/env python3
"""examples/launch/launcher.cmd, the cmd launcher, copied next to stand-in
Windows builds of a program and run by Wine's cmd: with the real exe beside
it, on PATH, missing, and with stand-in checks that lie.
(WINEPREFIX names a prefix made for this test run)."""
import os
import shutil
import subprocess
import tempfile
import unittest

import test_main
from answer_cases import (ANSWERS, BUILD_OF_LEVEL, KILLED, MISSING, Answer,
                          wrong_status_reason)
from at_once import at_once
from standins import BUILDS, build_check, build_programs, check_answer, parse_report
from tool_outputs import AVX2, AVXI
from wine_run import run_windows, windows_path

ARGS = test_main.arguments("--launcher", "--exe", "--linux-tool")
LINUX_TOOL = os.path.abspath(ARGS.linux_tool)
EXE = os.path.abspath(ARGS.exe)
LAUNCHER = os.path.abspath(ARGS.launcher)

def wine_temp_folder():
    """The Linux path of %TEMP% in the test's Wine prefix."""
    temp = run_windows("cmd", "/c", "echo %TEMP%").stdout.decode().strip()
    drive, rest = temp.split(":", 1)
    return os.path.join(os.environ["WINEPREFIX"], f"drive_{drive.lower()}",
                        *rest.strip("\\").split("\\"))


def answer_folders(temp):
    """The launcher's folders for avxlevel's answers (other tests that run
    meanwhile in the same prefix put files of their own there)."""
    return [name for name in os.listdir(temp) if name.startswith("prog-avxlevel-")]


class CmdLauncher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.builds = tempfile.mkdtemp()
        build_programs(cls.builds, "prog", windows=True)
        cls.check = build_check(os.path.join(cls.builds, "check.exe"), windows=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.builds)

    def setUp(self):
        """A program folder where many programs are installed, with blanks
        and parentheses in its name: the launcher as prog.cmd and the three
        builds."""
        top = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, top)
        self.folder = os.path.join(top, "Program Files (x86)", "My App")
        os.makedirs(self.folder)
        shutil.copy(LAUNCHER, os.path.join(self.folder, "prog.cmd"))
        for build in BUILDS:
            shutil.copy(os.path.join(self.builds, f"prog-{build}.exe"), self.folder)

    def start(self, args=(), extra_env=None, stdin=b"", path=()):
        """Runs `prog ARGS` as a user would once the program folder is on
        PATH (followed by the folders in `path`), from another folder."""
        search = ";".join(windows_path(folder) for folder in (self.folder, *path))
        return run_windows("cmd", "/c", "prog", *args, stdin=stdin, cwd="/",
                           extra_env={**(extra_env or {}), "WINEPATH": search})

    def started_build(self, reason=None, **kwargs):
        """The build that the launcher started. With `reason`, the launcher
        must also have said on stderr why it took no level; without, it
        must have said nothing."""
        result = self.start(**kwargs)
        self.assertEqual(result.returncode, 0, result.stderr)
        build = parse_report(result.stdout, windows=True)["build"]
        if reason is None:
            self.assertEqual(result.stderr, b"")
        else:
            self.assertEqual(result.stderr.decode(),
                             f"prog: no AVX level: {reason}; starting prog-{build}.exe\r\n")
        return build

    def test_the_real_exe_beside_it(self):
        shutil.copy(EXE, os.path.join(self.folder, "avxlevel.exe"))
        level = subprocess.run([LINUX_TOOL], capture_output=True, check=False).returncode
        self.assertEqual(self.started_build(), {2: "avx2", 1: "avx"}.get(level, "sse2"))

    def test_many_starts_at_once_each_get_their_own_answer(self):
        shutil.copy(EXE, os.path.join(self.folder, "avxlevel.exe"))
        level = subprocess.run([LINUX_TOOL], capture_output=True, check=False).returncode
        build = {2: "avx2", 1: "avx"}.get(level, "sse2")
        temp = wine_temp_folder()
        results = at_once(lambda index: self.start(
            args=["start", str(index)], extra_env={"STANDIN_EXIT_STATUS": str(index + 1)}))
        for index, result in enumerate(results):
            with self.subTest(start=index):
                report = parse_report(result.stdout, windows=True)
                self.assertEqual(result.stderr, b"")
                self.assertEqual((report["build"], report["args"], result.returncode),
                                 (build, ["start", str(index)], index + 1))
        self.assertEqual(answer_folders(temp), [], "left behind in %TEMP%")

    def test_avxlevel_on_path(self):
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        shutil.copy(self.check, os.path.join(tools, "avxlevel.exe"))
        self.assertEqual(
            self.started_build(path=[tools], extra_env=check_answer(1, AVXI.decode())), "avx")

    def test_without_avxlevel_the_build_that_runs_everywhere_and_says_why(self):
        self.assertEqual(
            self.started_build(reason="avxlevel.exe is neither beside prog.cmd nor on PATH"),
            "sse2")

    def test_every_answer_of_the_table(self):
        check = os.path.join(self.folder, "avxlevel.exe")
        temp = wine_temp_folder()
        cases = {**ANSWERS,
                 "2 with a line that is a command": Answer(2, b'x"=="x" set "level=2" & rem "\n',
                                                           None)}
        for name, answer in cases.items():
            with self.subTest(name):
                env = {}
                if answer.status == MISSING:
                    # Beside the launcher, but no program.
                    with open(check, "wb") as not_a_program:
                        not_a_program.write(b"not a program\r\n")
                    reason = "avxlevel.exe could not start"
                else:
                    shutil.copy(self.check, check)
                    # Stopped as Windows stops a program that crashed.
                    status = -1073741819 if answer.status == KILLED else answer.status
                    env = check_answer(status, answer.output.decode())
                    reason = (f"avxlevel.exe crashed or was stopped (status {status})"
                              if answer.status == KILLED
                              else wrong_status_reason(answer, "avxlevel.exe"))
                self.assertEqual(self.started_build(reason=reason, extra_env=env),
                                 BUILD_OF_LEVEL[answer.level])
        self.assertEqual(answer_folders(temp), [], "left behind in %TEMP%")

    def test_falls_down_the_ladder_past_builds_not_shipped(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        avx2 = check_answer(2, AVX2.decode())
        os.remove(os.path.join(self.folder, "prog-avx2.exe"))
        self.assertEqual(self.started_build(extra_env=avx2), "avx")
        os.remove(os.path.join(self.folder, "prog-avx.exe"))
        self.assertEqual(self.started_build(extra_env=avx2), "sse2")

    def test_no_build_at_all_is_a_clear_failure(self):
        for build in BUILDS:
            os.remove(os.path.join(self.folder, f"prog-{build}.exe"))
        result = self.start()
        # 9009, cmd's "not found"; Wine gives Linux its low byte.
        self.assertEqual(result.returncode, 9009 & 0xFF)
        self.assertEqual(result.stdout, b"")
        folder = windows_path(self.folder) + "\\"
        self.assertEqual(result.stderr.decode(), "prog: no build to start: none of prog-avx2.exe, "
                         f"prog-avx.exe, prog-sse2.exe in {folder}\r\n")

    def test_arguments_stdin_and_status_pass_through(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        # As cmd passes them on: %* is the command line as it was typed, so
        # cmd's own separators (, ; =) stay inside an argument.
        args = ["two words", "", "*.txt", "a,b;c=d", "\u00e9 \u00fc", "--x"]
        result = self.start(args=args, stdin=b"standard input\r\n",
                            extra_env={**check_answer(2, AVX2.decode()),
                                       "STANDIN_READS_INPUT": "1",
                                       "STANDIN_EXIT_STATUS": "42"})
        report = parse_report(result.stdout, windows=True)
        self.assertEqual(report["build"], "avx2")
        self.assertEqual(report["args"], args)
        self.assertEqual(report["stdin"], b"standard input\r\n", "the check took input")
        self.assertEqual(result.returncode, 42)
        self.assertEqual(result.stderr, b"")

    def batch_file(self, *lines):
        """A batch file of the test's own, in a folder of its own, that
        starts the launcher by its full path."""
        folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, folder)
        path = os.path.join(folder, "caller.cmd")
        launcher = windows_path(os.path.join(self.folder, "prog.cmd"))
        with open(path, "w", encoding="ascii", newline="\r\n") as batch:
            batch.write("@echo off\n")
            for line in lines:
                batch.write(line.replace("LAUNCHER", f'"{launcher}"') + "\n")
        return path

    def test_a_batch_file_gets_control_back_only_with_call(self):
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        # (Wine's cmd leaves errorlevel 1 after a call of another batch file
        # instead of its exit status, so only the return is checked here.)
        env = check_answer(2, AVX2.decode())
        for starts, comes_back in (("call LAUNCHER", True), ("LAUNCHER", False)):
            with self.subTest(starts):
                caller = self.batch_file(f"{starts} x", "echo back in the caller")
                result = run_windows("cmd", "/c", windows_path(caller), extra_env=env, cwd="/")
                self.assertEqual(parse_report(result.stdout, windows=True)["build"], "avx2")
                self.assertEqual(b"back in the caller" in result.stdout, comes_back)

    def test_special_characters_arrive_intact_only_when_quoted(self):
        # The launcher's %* is parsed once more, so cmd's & | < > ^ in an
        # argument must be quoted; escaped with ^ they get through the
        # first parse only.
        shutil.copy(self.check, os.path.join(self.folder, "avxlevel.exe"))
        env = check_answer(2, AVX2.decode())
        quoted = ["a&b", "a|b", "a<b", "a>b", "a^b"]
        caller = self.batch_file("LAUNCHER " + " ".join(f'"{arg}"' for arg in quoted))
        result = run_windows("cmd", "/c", windows_path(caller), extra_env=env, cwd="/")
        self.assertEqual(parse_report(result.stdout, windows=True)["args"], quoted)

        caller = self.batch_file("LAUNCHER a^&echo b")
        result = run_windows("cmd", "/c", windows_path(caller), extra_env=env, cwd="/")
        self.assertEqual(parse_report(result.stdout, windows=True)["args"], ["a"])
        self.assertTrue(result.stdout.endswith(b"b\r\n"), result.stdout)


if __name__ == "__main__":
    test_main.main()
