"""The end of every Python test file: runs its tests, and fails where that
proved nothing: when no test ran at all, or, under CI=true, when any test
was skipped (there every test must really run)."""
import os
import sys
import unittest


def main():
    result = unittest.main(exit=False).result
    ran = result.testsRun - len(result.skipped)
    if ran == 0:
        print("FAIL: no test ran", file=sys.stderr)
        sys.exit(1)
    if result.skipped and os.environ.get("CI") == "true":
        print("FAIL: CI=true: every test must run, and some were skipped", file=sys.stderr)
        sys.exit(1)
    sys.exit(0 if result.wasSuccessful() else 1)
