#!/bin/sh
# Configures, builds and tests the project once more with other settings
# (another compiler, the sanitizers), in a build folder of its own.
# Usage: variant_build.sh CMAKE CTEST SOURCE_DIR BUILD_DIR [CMAKE_OPTION...]
set -eu
cmake=$1 ctest=$2 source_dir=$3 build_dir=$4
shift 4
"$cmake" -S "$source_dir" -B "$build_dir" -DAVXLEVEL_VARIANT_BUILDS=OFF "$@"
"$cmake" --build "$build_dir" --parallel
"$ctest" --test-dir "$build_dir" --output-on-failure --parallel 4
