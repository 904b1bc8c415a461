#!/bin/sh
# Builds and packages one release preset into a folder of the test run's own.
# Usage: release_build.sh CMAKE CPACK SOURCE_DIR PRESET BUILD_DIR
set -eu
cmake=$1 cpack=$2 source_dir=$3 preset=$4 build_dir=$5
cd "$source_dir"
"$cmake" --preset "$preset" -B "$build_dir"
"$cmake" --build "$build_dir" --parallel
cd "$build_dir"
"$cpack"
