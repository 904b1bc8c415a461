#!/bin/sh
# Every release file must be the same bytes from every build of the same
# commit. The first build runs both release workflows as a user does; the
# second builds the same presets from a copy at another path, into build
# folders of other names, under umask 077 and with the clock a year ahead,
# and dates every file it built 1970 before packaging it, so that the
# packagers meet files both newer and older than the commit.
# Then every file each build names in its SHA256SUMS, and SHA256SUMS itself,
# is compared; diffoscope shows what differs.
# Usage: reproducible_build_test.sh CMAKE CPACK SOURCE_DIR WORK_DIR
set -eu
cmake=$1 cpack=$2 source_dir=$3 work=$4
rm -rf "$work"

copy_sources() {
  mkdir -p "$1"
  # The sources with their history (the packages' time stamp is the last
  # commit's), without any build folders.
  (cd "$source_dir" && tar --exclude='./build' --exclude='./build-*' -cf - .) |
    (cd "$1" && tar -xf -)
}

first=$work/a/avxlevel
copy_sources "$first"
for preset in release-linux release-windows; do
  (cd "$first" && "$cmake" --workflow --preset "$preset" >"$work/a-$preset.log" 2>&1) ||
    { cat "$work/a-$preset.log"; exit 1; }
done

second=$work/b-at-another-path/sources
copy_sources "$second"
for preset in release-linux release-windows; do
  (
    umask 077
    cd "$second"
    faketime -f +365d "$cmake" --preset "$preset" -B "out/$preset-renamed" &&
      faketime -f +365d "$cmake" --build "out/$preset-renamed" &&
      find "out/$preset-renamed" -exec touch -h -d @86400 {} + &&
      cd "out/$preset-renamed" && faketime -f +365d "$cpack"
  ) >"$work/b-$preset.log" 2>&1 || { cat "$work/b-$preset.log"; exit 1; }
done

status=0
compare() {  # FIRST_DIR SECOND_DIR
  if [ ! -s "$1/SHA256SUMS" ]; then
    echo "FAIL: $1/SHA256SUMS names no file: nothing would be compared" >&2
    status=1
  fi
  for name in SHA256SUMS $(cut -d' ' -f3 "$1/SHA256SUMS"); do
    if cmp -s "$1/$name" "$2/$name"; then
      echo "identical: $name ($(wc -c <"$1/$name") bytes)"
    else
      echo "FAIL: $name differs between the two builds:" >&2
      diffoscope --text - "$1/$name" "$2/$name" >&2 || true
      status=1
    fi
  done
}
compare "$first/build-release/linux" "$second/out/release-linux-renamed"
compare "$first/build-release/windows" "$second/out/release-windows-renamed"
[ "$status" -eq 0 ] && rm -rf "$work"
exit $status
