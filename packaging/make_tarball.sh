#!/bin/sh
# Writes the .tar.gz of a release: the staged /usr tree under the folder
# NAME, members sorted, owned by root, modes normalised, dated
# SOURCE_DATE_EPOCH, and no name or time in the gzip header.
# Usage: make_tarball.sh STAGE_DIR NAME OUTPUT
set -eu
stage=$1 name=$2 output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tar --create --file="$work/package.tar" --format=gnu --sort=name \
  --owner=0 --group=0 --numeric-owner --mode=u=rwX,go=rX \
  --mtime="@$SOURCE_DATE_EPOCH" --transform="s,^usr,$name," \
  --directory="$stage" usr
gzip -9 --no-name --stdout "$work/package.tar" >"$work/package.tar.gz"
mv "$work/package.tar.gz" "$output"
