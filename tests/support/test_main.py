"""The start and the end of every Python test file.

arguments() reads the file's own named arguments (--name VALUE) and leaves
the rest (-v, test names) to unittest; main() runs the tests, and fails
where that proved nothing: when no test ran at all, or, under CI=true, when
any test was skipped (there every test must really run)."""
import argparse
import os
import sys
import unittest


def arguments(*names, optional=()):
    """Each of `names` and `optional` takes one value; those in `names` are
    required. Returns the values as attributes: --source-dir gives
    .source_dir."""
    parser = argparse.ArgumentParser(prog=os.path.basename(sys.argv[0]),
                                     description=sys.modules["__main__"].__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in (*names, *optional):
        metavar = name.lstrip("-").replace("-", "_").upper()
        parser.add_argument(name, required=name not in optional, metavar=metavar)
    values, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return values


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
