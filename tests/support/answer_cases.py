"""What a check may answer a launcher, for every launcher's test: the
machine's own answers, which give a level (or the honest 0) silently, and
answers whose status and output disagree, which give the SSE2 build and a
reason on stderr."""
from tool_outputs import AVX2, AVX_ONLY, AVXI, NONE

_WITHOUT_LINE = "{check} exited with {status} without its verdict line"


def answer_cases(check):
    """Name: (status, output, build started, the reason the launcher gives,
    or None where it must say nothing). `check` is the check's name as the
    launcher says it."""
    def without_line(status):
        return _WITHOUT_LINE.format(check=check, status=status)

    return {
        "AVX2 with its line": (2, AVX2, "avx2", None),
        "AVXI with its line": (1, AVXI, "avx", None),
        "0 with its line": (0, NONE, "sse2", None),
        "0 with plain AVX's two lines": (0, AVX_ONLY, "sse2", None),
        "2 without its line": (2, b"", "sse2", without_line(2)),
        "2 with the AVXI line": (2, AVXI, "sse2", without_line(2)),
        "1 with the AVX2 line": (1, AVX2, "sse2", without_line(1)),
        "2 with a second line": (2, AVX2 + b"more\n", "sse2", without_line(2)),
        "2 with a blank line after": (2, AVX2 + b"\n", "sse2", without_line(2)),
        "0 with the AVX2 line": (0, AVX2, "sse2", without_line(0)),
        "0 with plain AVX's line alone": (0, AVX_ONLY.splitlines(keepends=True)[0], "sse2",
                                          without_line(0)),
        "another status": (7, AVX2, "sse2", f"{check} exited with 7, which is no level"),
    }
