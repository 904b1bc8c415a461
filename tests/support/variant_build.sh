#!/bin/sh
# Configures and builds the project once more with other settings (another
# compiler, the sanitizers, a cross toolchain) in a build folder of its own,
# then builds and runs that build's own test suite unless --no-test is given.
# A test run that finds no tests fails: it would prove nothing.
# Usage: variant_build.sh --cmake CMAKE --ctest CTEST --source-dir SOURCE_DIR
#                         [--no-test] --build-dir BUILD_DIR [CMAKE_OPTION...]
set -eu
usage() {
  echo "usage: $0 --cmake CMAKE --ctest CTEST --source-dir SOURCE_DIR [--no-test]" \
    "--build-dir BUILD_DIR [CMAKE_OPTION...]" >&2
  exit 2
}
tests=ON cmake="" ctest="" source_dir="" build_dir=""
while [ $# -gt 0 ]; do
  case $1 in
    --cmake) cmake=$2; shift 2 ;;
    --ctest) ctest=$2; shift 2 ;;
    --source-dir) source_dir=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --no-test) tests=OFF; shift ;;
    *) break ;;
  esac
done
[ -n "$cmake" ] && [ -n "$ctest" ] && [ -n "$source_dir" ] && [ -n "$build_dir" ] || usage
"$cmake" -S "$source_dir" -B "$build_dir" \
  -DAVXLEVEL_BUILD_TESTS=$tests -DAVXLEVEL_VARIANT_BUILDS=OFF "$@"
"$cmake" --build "$build_dir" --parallel
if [ "$tests" = ON ]; then
  "$ctest" --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel 4
fi
