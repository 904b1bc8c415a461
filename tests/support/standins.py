"""Stand-ins that the integration tests put where a real program's builds
and a real avxlevel would be, compiled from tests/support/standins/ for Linux (cc)
or for Windows (MinGW-w64), and what they report."""
import os
import shutil
import subprocess

from tool_check import missing

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standins")
BUILDS = ("avx2", "avx", "sse2")
WARNINGS = ["-O2", "-Wall", "-Wextra", "-Werror"]


def compiler(windows):
    name = "x86_64-w64-mingw32-gcc-win32" if windows else "cc"
    return shutil.which(name) or missing(name)


def build_program(build, output, windows=False):
    """One build of the stand-in program, which reports which build it is,
    its arguments and its standard input."""
    options = ["-municode", "-static"] if windows else []
    subprocess.run([compiler(windows), *WARNINGS, *options, f'-DBUILD_NAME="{build}"',
                    os.path.join(SOURCES, "standin_program.c"), "-o", output], check=True)
    return output


def build_programs(folder, name, windows=False):
    """The three builds of the stand-in program, as NAME-avx2 and so on."""
    suffix = ".exe" if windows else ""
    for build in BUILDS:
        build_program(build, os.path.join(folder, f"{name}-{build}{suffix}"), windows)


def build_check(output, windows=False):
    """A stand-in avxlevel that writes $STANDIN_OUTPUT and exits with
    $STANDIN_STATUS."""
    options = ["-static"] if windows else []
    subprocess.run([compiler(windows), *WARNINGS, *options,
                    os.path.join(SOURCES, "standin_check.c"), "-o", output], check=True)
    return output


def check_answer(status, output):
    """The environment that makes the stand-in avxlevel answer so."""
    return {"STANDIN_STATUS": str(status), "STANDIN_OUTPUT": output}


def parse_report(stdout, windows=False):
    """What the stand-in program reported: its build, its process id, its
    arguments and its standard input."""
    report = {"build": None, "pid": None, "args": [], "stdin": None}
    for line in stdout.decode("ascii").splitlines():
        key, _, value = line.partition("=")
        if key == "arg":
            raw = bytes.fromhex(value)
            report["args"].append(raw.decode("utf-16-be") if windows else raw)
        elif key == "stdin":
            report["stdin"] = bytes.fromhex(value)
        elif key == "pid":
            report["pid"] = int(value)
        elif key == "build":
            report["build"] = value
    return report
