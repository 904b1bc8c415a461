#!/bin/sh
# Writes SHA256SUMS, in the format `sha256sum --check` reads, once every
# release file exists: one line per FILE, sorted by name. Every FILE is in
# one folder, the folder SHA256SUMS goes to.
# Usage: write_checksums.sh OUTPUT FILE...
set -eu
output=$1
shift
folder=${output%/*}
for file in "$@"; do
  [ "${file%/*}" = "$folder" ] || { echo "write_checksums: $file is not in $folder" >&2; exit 1; }
  printf '%s\n' "${file##*/}"
done | LC_ALL=C sort >"$output.names"
(cd "$folder" && tr '\n' '\0' <"${output##*/}.names" | xargs -0 -r sha256sum) >"$output.new"
rm "$output.names"
[ "$(wc -l <"$output.new")" -eq $# ] ||
  { echo "write_checksums: cannot read every file" >&2; rm "$output.new"; exit 1; }
mv "$output.new" "$output"
