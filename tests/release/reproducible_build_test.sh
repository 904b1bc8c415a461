#!/bin/sh
# Every release file must be the same bytes from every build of the same
# commit. The first builds (LINUX_BUILD, WINDOWS_BUILD) ran both release
# presets as a user does; this one builds them again from another copy of
# the sources at another path, into build folders of other names, under
# umask 077 and with the clock a year behind, so that every file it makes
# is older than the commit (the first builds made theirs newer). Then every
# file each first build names in its SHA256SUMS, and SHA256SUMS itself, is
# compared; diffoscope shows what differs. The second builds stay in
# SECOND_DIR (sources/, linux/, windows/) for the provenance test.
# Usage: reproducible_build_test.sh --cmake CMAKE --source-dir SOURCE_DIR
#          --linux-build LINUX_BUILD --windows-build WINDOWS_BUILD --second-dir SECOND_DIR
set -eu
usage() {
  echo "usage: $0 --cmake CMAKE --source-dir SOURCE_DIR --linux-build LINUX_BUILD" \
    "--windows-build WINDOWS_BUILD --second-dir SECOND_DIR" >&2
  exit 2
}
cmake="" source_dir="" linux_build="" windows_build="" second=""
while [ $# -gt 0 ]; do
  case $1 in
    --cmake) cmake=$2; shift 2 ;;
    --source-dir) source_dir=$2; shift 2 ;;
    --linux-build) linux_build=$2; shift 2 ;;
    --windows-build) windows_build=$2; shift 2 ;;
    --second-dir) second=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$cmake" ] && [ -n "$source_dir" ] && [ -n "$linux_build" ] &&
  [ -n "$windows_build" ] && [ -n "$second" ] || usage

rm -rf "$second"
mkdir -p "$second"
"$source_dir/scripts/clone-source" "$source_dir" HEAD "$second/sources"
for preset in release-linux release-windows; do
  (
    umask 077
    cd "$second/sources"
    faketime -f -365d "$cmake" --preset "$preset" -B "$second/${preset#release-}" &&
      faketime -f -365d "$cmake" --build "$second/${preset#release-}"
  ) >"$second/$preset.log" 2>&1 || { cat "$second/$preset.log"; exit 1; }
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
compare "$linux_build" "$second/linux"
compare "$windows_build" "$second/windows"
exit $status
