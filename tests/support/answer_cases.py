"""The one table of what avxlevel may answer an integration, which the tests
of every integration (both launchers, the NSIS installer, the playbook) run
row by row: the honest answers, each of which gives its level silently, and
the wrong ones, each of which gives the build that runs everywhere with a
one-line reason.

Outputs are as written on Linux. The stand-in check writes them in text
mode, so on Windows each "\\n" arrives as "\\r\\n", as from the real tool;
a "\\r\\n" of a row arrives as "\\r\\r\\n", wrong there too."""
from collections import namedtuple

from tool_outputs import AVX2, AVX_ONLY, AVXI, NONE

# status: the exit status, or KILLED or MISSING, which each test makes in
# its host's own way. level: the level to take, or None for none.
Answer = namedtuple("Answer", "status output level")
KILLED = "killed"
MISSING = "missing"

ANSWERS = {
    "AVX2 with its line": Answer(2, AVX2, 2),
    "AVXI with its line": Answer(1, AVXI, 1),
    "0 with its line": Answer(0, NONE, 0),
    "0 with plain AVX's two lines": Answer(0, AVX_ONLY, 0),
    "2 with nothing at all": Answer(2, b"", None),
    "0 with nothing at all": Answer(0, b"", None),
    "2 with the AVXI line": Answer(2, AVXI, None),
    "1 with the AVX2 line": Answer(1, AVX2, None),
    "0 with the AVX2 line": Answer(0, AVX2, None),
    "2 with an extra line": Answer(2, AVX2 + b"more\n", None),
    "0 with plain AVX's first line alone": Answer(0, AVX_ONLY.split(b"\n")[0] + b"\n", None),
    "0 with plain AVX's last line twice": Answer(0, AVX_ONLY + NONE, None),
    "2 with blank lines after": Answer(2, AVX2 + b"\n\n", None),
    "2 with a blank line before": Answer(2, b"\n" + AVX2, None),
    "2 with CR LF": Answer(2, AVX2.replace(b"\n", b"\r\n"), None),
    "2 without the final newline": Answer(2, AVX2.rstrip(b"\n"), None),
    "1 with its line in other case": Answer(1, AVXI.lower(), None),
    "another status": Answer(7, AVX2, None),
    "killed": Answer(KILLED, AVX2, None),
    "missing": Answer(MISSING, b"", None),
}

BUILD_OF_LEVEL = {2: "avx2", 1: "avx", 0: "sse2", None: "sse2"}


def wrong_status_reason(answer, check):
    """What both launchers say of a check that exited on its own with an
    answer that is not honest; None for an honest one."""
    if answer.level is not None:
        return None
    if answer.status in (0, 1, 2):
        return f"{check} exited with {answer.status} without its verdict line"
    return f"{check} exited with {answer.status}, which is no level"
