"""Running a Windows program under Wine from a test (WINEPREFIX names a
prefix made for the test run)."""
import os
import shutil
import subprocess
import tempfile

from tool_check import missing

# Wine, with address space randomisation off for it and every process it
# starts (setarch -R sets a personality that exec keeps): randomised, about
# one Wine 8 start in 3,000 finds something already at 0x7ffe0000 and ends
# at once with status 1, "failed to map the shared user data", which
# WINEDEBUG=-all keeps silent; the program never ran.
WINE = [shutil.which("setarch") or missing("setarch (util-linux)"), "-R",
        shutil.which("wine") or missing("wine (Debian's wine and wine64)")]


def windows_path(path):
    """The Windows name of a Linux path, through Wine's drive Z:."""
    return "Z:" + path.replace("/", "\\")


def run_windows(*args, extra_env=None, stdin=b"", cwd=None):
    """Runs `wine ARGS...`. Output is collected in files, not pipes: a GUI
    program (an installer) has Wine start helpers that outlive it and would
    hold a pipe open for many seconds."""
    env = dict(os.environ, WINEDEBUG="-all")
    env.pop("WINEPATH", None)
    env.update(extra_env or {})
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run([*WINE, *args], input=stdin, stdout=out, stderr=err, env=env,
                                cwd=cwd, check=False, timeout=300)
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(result.args, result.returncode, out.read(), err.read())
