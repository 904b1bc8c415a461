#!/bin/sh
# Configures and builds the project once more with other settings (another
# compiler, the sanitizers, a cross toolchain) in a build folder of its own,
# then builds and runs that build's own test suite unless --no-test is given.
# A test run that finds no tests fails: it would prove nothing.
# Usage: variant_build.sh [--no-test] CMAKE CTEST SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
set -eu
tests=ON
if [ "$1" = --no-test ]; then
  tests=OFF
  shift
fi
cmake=$1 ctest=$2 source_dir=$3 build_dir=$4
shift 4
"$cmake" -S "$source_dir" -B "$build_dir" \
  -DAVXLEVEL_BUILD_TESTS=$tests -DAVXLEVEL_VARIANT_BUILDS=OFF "$@"
"$cmake" --build "$build_dir" --parallel
if [ "$tests" = ON ]; then
  "$ctest" --test-dir "$build_dir" --output-on-failure --no-tests=error --parallel 4
fi
