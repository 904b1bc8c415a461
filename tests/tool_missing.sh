#!/bin/sh
# Stands in for a test whose tools are missing on this machine.
echo "skipped: needs $* (.ci/run installs it)" >&2
if [ "${CI:-}" = true ]; then
  echo "CI=true: every test must run, so a missing tool is a failure" >&2
  exit 1
fi
exit 77
