#!/bin/sh
# Writes the build record of a release, once every file it describes
# exists: the head the build started from (RELEASE_INPUTS), and the size
# and SHA-256 of each FILE, as Debian's .buildinfo lists the files it
# built. It refuses to write one that would not be true: when the sources
# changed while the files were made (the commit, or whether a tracked file
# differs from it, is not what the build started from), or when the link
# took a file from a package the record does not list.
# Usage: write_buildinfo.sh RELEASE_INPUTS SOURCE_DIR LINKED_PACKAGES OUTPUT FILE...
set -eu
inputs=$1 source_dir=$2 linked=$3 output=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/source-provenance" "$source_dir" >"$work/now"
grep '^Source-' "$inputs" >"$work/then"
if ! cmp -s "$work/then" "$work/now"; then
  echo "write_buildinfo: the sources changed while the release files were made:" >&2
  diff "$work/then" "$work/now" >&2 || true
  echo "build again to make them from what is there now" >&2
  exit 1
fi
while read -r package; do
  grep -q "^ $package (= " "$inputs" || {
    echo "write_buildinfo: the link took files of $package, which the build record does not list" >&2
    exit 1
  }
done <"$linked"

{
  cat "$inputs"
  echo "Checksums-Sha256:"
  for file in "$@"; do
    hash=$(sha256sum "$file" | cut -d ' ' -f 1)
    printf ' %s %s %s\n' "$hash" "$(wc -c <"$file" | tr -d ' ')" "${file##*/}"
  done
} >"$work/buildinfo"
mv "$work/buildinfo" "$output"
