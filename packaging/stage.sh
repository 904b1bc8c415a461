#!/bin/sh
# Installs the build into PREFIX, the staged install tree every package of
# a release is made from, with the modes and times the packages carry:
# folders and executables 0755, other files 0644, every time stamp
# SOURCE_DATE_EPOCH (packagers that only lower newer times would keep the
# time of a file made before the commit).
# Usage: stage.sh CMAKE BUILD_DIR STAGE_DIR PREFIX
set -eu
cmake=$1 build_dir=$2 stage=$3 prefix=$4
rm -rf "$stage"
mkdir -p "$stage"
"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null
chmod -R u=rwX,go=rX "$stage"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
