#!/bin/sh
# Two release builds of the same sources, from source folders at different
# paths into build folders at different paths, must give byte-identical files.
# Usage: reproducible_build_test.sh CMAKE SOURCE_DIR WORK_DIR
set -eu
cmake=$1 source_dir=$2 work=$3
rm -rf "$work"
for copy in a "b-with-a-longer-path"; do
  mkdir -p "$work/$copy/avxlevel"
  # The sources alone: no build folders, no version control data.
  (cd "$source_dir" && tar --exclude='./build' --exclude='./build-*' --exclude='./.git' -cf - .) |
    (cd "$work/$copy/avxlevel" && tar -xf -)
  for preset in release-linux release-windows; do
    (cd "$work/$copy/avxlevel" && "$cmake" --preset "$preset" -B "$work/$copy/out-$copy-$preset" >/dev/null)
    "$cmake" --build "$work/$copy/out-$copy-$preset" >/dev/null
  done
done

status=0
for file in out-%-release-linux/avxlevel out-%-release-windows/avxlevel.exe \
            out-%-release-linux/packaging/avxlevel.1.gz; do
  first="$work/a/$(echo "$file" | sed 's/%/a/')"
  second="$work/b-with-a-longer-path/$(echo "$file" | sed 's/%/b-with-a-longer-path/')"
  if cmp "$first" "$second"; then
    echo "identical: $(basename "$first") ($(wc -c < "$first") bytes)"
  else
    echo "FAIL: $(basename "$first") differs between the two builds" >&2
    status=1
  fi
done
rm -rf "$work"
exit $status
