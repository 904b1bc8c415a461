#!/bin/sh
# Builds one release preset as a user does (configure, then build), into a
# folder of the test run's own. With --trace, under strace: every program
# run and every file opened is written to TRACE, for the test that checks
# the build record against what the build really used.
# Usage: release_build.sh --cmake CMAKE --source-dir SOURCE_DIR --preset PRESET
#                         --build-dir BUILD_DIR [--trace TRACE]
set -eu
usage() {
  echo "usage: $0 --cmake CMAKE --source-dir SOURCE_DIR --preset PRESET" \
    "--build-dir BUILD_DIR [--trace TRACE]" >&2
  exit 2
}
cmake="" source_dir="" preset="" build_dir="" trace=""
while [ $# -gt 0 ]; do
  case $1 in
    --cmake) cmake=$2; shift 2 ;;
    --source-dir) source_dir=$2; shift 2 ;;
    --preset) preset=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --trace) trace=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$cmake" ] && [ -n "$source_dir" ] && [ -n "$preset" ] && [ -n "$build_dir" ] || usage

rm -rf "$build_dir"
if [ -n "$trace" ]; then
  rm -f "$trace"
  set -- strace --follow-forks --quiet=all --trace=execve,openat --output="$trace" --output-append-mode
fi
cd "$source_dir"
"$@" "$cmake" --preset "$preset" -B "$build_dir"
"$@" "$cmake" --build "$build_dir" --parallel
