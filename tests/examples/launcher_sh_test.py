#!/usr/bin/env python3
"""examples/launch/launcher, the POSIX sh launcher, copied next to stand-in
builds of a program, with the real tool under QEMU's processor models, the
real tool beside it, no tool at all, and stand-in checks that lie."""
import os
import shutil
import subprocess
import tempfile
import unittest

import test_main
from answer_cases import ANSWERS, BUILD_OF_LEVEL, KILLED, MISSING, wrong_status_reason
from at_once import at_once
from standins import BUILDS, build_check, build_programs, check_answer, parse_report
from tool_check import missing
from tool_outputs import AVX2, AVXI

ARGS = test_main.arguments("--launcher", "--tool")
TOOL = os.path.abspath(ARGS.tool)
LAUNCHER = os.path.abspath(ARGS.launcher)
QEMU = shutil.which("qemu-x86_64") or missing("qemu-x86_64 (Debian's qemu-user)")
SH = shutil.which("dash") or shutil.which("sh")

# What the real tool says under each model, and the build that must start.
MODELS = {
    "Haswell": "avx2",      # AVX2
    "Opteron_G5": "avx",    # AVX with FMA3 and F16C, no AVX2
    "SandyBridge": "sse2",  # plain AVX: two lines and status 0
    "Nehalem": "sse2",      # no AVX
}


def build_for_status(status):
    return {2: "avx2", 1: "avx"}.get(status, "sse2")


class Launcher(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.builds = tempfile.mkdtemp()
        build_programs(cls.builds, "prog")
        cls.check = build_check(os.path.join(cls.builds, "check"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.builds)

    def setUp(self):
        """A program folder: the launcher as `prog` and the three builds."""
        self.folder = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.folder)
        self.launcher = os.path.join(self.folder, "prog")
        shutil.copy(LAUNCHER, self.launcher)
        for build in BUILDS:
            shutil.copy(os.path.join(self.builds, f"prog-{build}"), self.folder)

    def script(self, name, body):
        """A check of the test's own, as a shell script."""
        path = os.path.join(self.folder, name)
        with open(path, "w", encoding="ascii") as script:
            script.write(f"#!/bin/sh\n{body}\n")
        os.chmod(path, 0o755)
        return path

    def start(self, args=(), avxlevel=None, extra_env=None, stdin=b"", **kwargs):
        # A PATH without avxlevel, so that only what a case sets up is found.
        env = {"PATH": "/usr/bin:/bin", **(extra_env or {})}
        if avxlevel is not None:
            env["AVXLEVEL"] = avxlevel
        process = subprocess.Popen([self.launcher, *args], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                                   **kwargs)
        stdout, stderr = process.communicate(stdin, timeout=120)
        return process, stdout, stderr

    def started_build(self, reason=None, **kwargs):
        """The build that the launcher started. With `reason`, the launcher
        must also have said on stderr why it took no level; without, it
        must have said nothing."""
        process, stdout, stderr = self.start(**kwargs)
        self.assertEqual(process.returncode, 0, stderr)
        build = parse_report(stdout)["build"]
        if reason is None:
            self.assertEqual(stderr, b"")
        else:
            self.assertEqual(stderr.decode(), f"prog: no AVX level: {reason}; starting prog-{build}\n")
        return build

    def test_each_level_under_emulated_processors(self):
        for model, build in MODELS.items():
            with self.subTest(model):
                self.assertEqual(self.started_build(avxlevel=f"{QEMU} -cpu {model} {TOOL}"), build)

    def test_avxlevel_beside_the_launcher(self):
        shutil.copy(TOOL, os.path.join(self.folder, "avxlevel"))
        level = subprocess.run([TOOL], capture_output=True, check=False).returncode
        self.assertEqual(self.started_build(), build_for_status(level))

    def test_many_starts_at_once_each_get_their_own_answer(self):
        shutil.copy(TOOL, os.path.join(self.folder, "avxlevel"))
        build = build_for_status(subprocess.run([TOOL], capture_output=True,
                                                check=False).returncode)
        with tempfile.TemporaryDirectory() as temp:
            results = at_once(lambda index: self.start(
                args=["start", str(index)],
                extra_env={"STANDIN_EXIT_STATUS": str(index + 1), "TMPDIR": temp}))
            self.assertEqual(os.listdir(temp), [], "left behind in $TMPDIR")
        for index, (process, stdout, stderr) in enumerate(results):
            with self.subTest(start=index):
                report = parse_report(stdout)
                self.assertEqual(stderr, b"")
                self.assertEqual((report["build"], report["args"], process.returncode),
                                 (build, [b"start", str(index).encode()], index + 1))

    def test_avxlevel_on_path(self):
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        shutil.copy(self.check, os.path.join(tools, "avxlevel"))
        env = {"PATH": f"{tools}:/usr/bin:/bin", **check_answer(1, AVXI.decode())}
        self.assertEqual(self.started_build(extra_env=env), "avx")

    def test_without_avxlevel_the_build_that_runs_everywhere_and_says_why(self):
        self.assertEqual(
            self.started_build(reason="avxlevel is neither beside prog nor on PATH"), "sse2")
        # A check beside the launcher that is not a program.
        not_executable = os.path.join(self.folder, "avxlevel")
        shutil.copy(self.check, not_executable)
        os.chmod(not_executable, 0o644)
        self.assertEqual(
            self.started_build(avxlevel=not_executable,
                               reason=f"$AVXLEVEL='{not_executable}' could not start "
                                      "(status 126: not executable)"),
            "sse2")

    def test_every_answer_of_the_table(self):
        # Each check is named by $AVXLEVEL, and the reason names it so.
        killed = self.script("killed", "echo 'AVX2 can be used (OS and CPU)'; kill -KILL $$")
        for name, answer in ANSWERS.items():
            with self.subTest(name):
                env = {}
                if answer.status == KILLED:
                    check = killed
                    reason = f"$AVXLEVEL='{check}' was killed by signal 9"
                elif answer.status == MISSING:
                    check = "/nonexistent/avxlevel"
                    reason = f"$AVXLEVEL='{check}' could not start (status 127: not found)"
                else:
                    check = self.check
                    env = check_answer(answer.status, answer.output.decode())
                    reason = wrong_status_reason(answer, f"$AVXLEVEL='{check}'")
                self.assertEqual(self.started_build(avxlevel=check, reason=reason, extra_env=env),
                                 BUILD_OF_LEVEL[answer.level])

    def test_a_level_that_is_not_a_command_is_named_as_avxlevel(self):
        self.assertEqual(
            self.started_build(avxlevel="2",
                               reason="$AVXLEVEL='2' could not start (status 127: not found)"),
            "sse2")

    def test_falls_down_the_ladder_past_builds_not_shipped(self):
        avx2 = check_answer(2, AVX2.decode())
        os.remove(os.path.join(self.folder, "prog-avx2"))
        self.assertEqual(self.started_build(avxlevel=self.check, extra_env=avx2), "avx")
        os.remove(os.path.join(self.folder, "prog-avx"))
        self.assertEqual(self.started_build(avxlevel=self.check, extra_env=avx2), "sse2")

    def test_no_build_at_all_is_a_clear_failure(self):
        for build in BUILDS:
            os.remove(os.path.join(self.folder, f"prog-{build}"))
        process, stdout, stderr = self.start()
        self.assertEqual(process.returncode, 127)
        self.assertEqual(stdout, b"")
        self.assertIn(b"prog: no build to start", stderr)

    def test_arguments_stdin_and_status_pass_through_and_the_program_replaces_it(self):
        args = [b"two words", b"", b"*", b"~", b"$HOME", b"line\nbreak", b"-x", b"--",
                b"\xff\xfe not UTF-8", b"'\"\\"]
        # A check that would swallow the program's input if it were given it.
        process, stdout, stderr = self.start(
            args=args, avxlevel=self.check, stdin=b"standard input\n\x00\xff",
            extra_env={**check_answer(2, AVX2.decode()), "STANDIN_READS_INPUT": "1",
                       "STANDIN_EXIT_STATUS": "42"})
        report = parse_report(stdout)
        self.assertEqual(report["build"], "avx2")
        self.assertEqual(report["args"], args)
        self.assertEqual(report["stdin"], b"standard input\n\x00\xff", "the check took input")
        self.assertEqual(process.returncode, 42)
        self.assertEqual(report["pid"], process.pid, "the launcher did not exec the program")
        self.assertEqual(stderr, b"")

    def test_started_through_path_from_another_folder(self):
        env = {"PATH": f"{self.folder}:/usr/bin:/bin"}
        process = subprocess.run(["prog"], cwd="/", env=env, capture_output=True, check=False)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(parse_report(process.stdout)["build"], "sse2")

    def test_through_symbolic_links_the_builds_beside_its_real_file(self):
        # /usr/local/bin/prog -> /opt/prog/prog, the usual way onto PATH, and
        # longer chains with relative links and another name on the way.
        links = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, links)
        os.mkdir(os.path.join(links, "bin"))
        os.mkdir(os.path.join(links, "mid"))
        direct = os.path.join(links, "bin", "prog")
        os.symlink(self.launcher, direct)
        os.symlink(os.path.relpath(self.launcher, os.path.join(links, "mid")),
                   os.path.join(links, "mid", "prog-link"))
        chain = os.path.join(links, "bin", "other-name")
        os.symlink("../mid/prog-link", chain)

        # A PATH without readlink, for systems that lack it.
        no_readlink = os.path.join(links, "no-readlink")
        os.mkdir(no_readlink)
        for tool in ("dirname", "basename", "ls"):
            os.symlink(shutil.which(tool), os.path.join(no_readlink, tool))

        avx2 = check_answer(2, AVX2.decode())
        for path in ("/usr/bin:/bin", no_readlink):
            for link in (direct, chain):
                with self.subTest(link=os.path.basename(link), path=path):
                    process = subprocess.run(
                        [link], env={"PATH": path, "AVXLEVEL": self.check, **avx2},
                        capture_output=True, check=False)
                    self.assertEqual(process.stderr, b"")
                    self.assertEqual(parse_report(process.stdout)["build"], "avx2")

    def test_runs_under_a_strict_posix_shell(self):
        process = subprocess.run([SH, self.launcher, "arg"], env={"PATH": "/usr/bin:/bin"},
                                 capture_output=True, check=False)
        self.assertEqual(process.returncode, 0, process.stderr)
        self.assertEqual(parse_report(process.stdout)["args"], [b"arg"])


if __name__ == "__main__":
    test_main.main()
