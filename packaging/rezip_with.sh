#!/bin/sh
# Writes OUTPUT: the .zip ZIP of a release with its member MEMBER replaced
# by FILE (the Authenticode-signed exe in place of the unsigned one), made
# by the same zip step as ZIP itself (make_zip.sh), from ZIP's members
# unpacked with their stored times and modes; FILE takes MEMBER's. So
# whoever replaces the same member with the same bytes gets the same
# OUTPUT, and replacing a member with itself gives ZIP back.
# Run it as make_zip.sh runs, in the release environment (release_env.sh:
# its time zone is the one zip stores times in).
# Usage: rezip_with.sh ZIP MEMBER FILE OUTPUT
set -eu
[ $# -eq 4 ] || { echo "usage: $0 ZIP MEMBER FILE OUTPUT" >&2; exit 2; }
zip=$1 member=$2 file=$3 output=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir "$work/stage"
unzip -q "$zip" -d "$work/stage"
name=$(cd "$work/stage" && ls -A)
case $name in
  */* | *"
"* | '') echo "rezip_with: $zip does not hold exactly one top folder" >&2; exit 1 ;;
esac
case $member in
  "$name"/*) ;;
  *) echo "rezip_with: $member is not in $zip's folder $name" >&2; exit 1 ;;
esac
target=$work/stage/$member
[ -f "$target" ] || { echo "rezip_with: $zip has no file $member" >&2; exit 1; }

# The new bytes, with the replaced member's mode and time (and its
# folder's time, which writing into it changed).
folder_time=$(date -r "${target%/*}" +%s)
cp "$file" "$target.new"
chmod --reference="$target" "$target.new"
touch -r "$target" "$target.new"
mv "$target.new" "$target"
touch -d "@$folder_time" "${target%/*}"

sh "$(dirname "$0")/make_zip.sh" "$work/stage" "$name" "$work/out.zip"
mv "$work/out.zip" "$output"
