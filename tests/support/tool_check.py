"""What a test does when a tool or module it needs is missing: skip with a
message on a developer's machine, fail under CI=true.

Python tests call missing(); ctest runs this file in place of a test whose
tools were not found at configure time:  tool_check.py TOOL [TOOL...]"""
import os
import sys

SKIP = 77  # ctest's SKIP_RETURN_CODE for these tests


def missing(what):
    print(f"skipped: needs {what} (.ci/run installs it)", file=sys.stderr)
    if os.environ.get("CI") == "true":
        print("CI=true: every test must run, so a missing tool is a failure", file=sys.stderr)
        sys.exit(1)
    sys.exit(SKIP)


if __name__ == "__main__":
    missing(" ".join(sys.argv[1:]))
