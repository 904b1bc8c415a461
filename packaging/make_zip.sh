#!/bin/sh
# Writes the .zip of a release: the staged folder NAME, members sorted,
# without the extra fields that would carry the builder's user and the
# file's other times (-X); each member's time is its staged time,
# SOURCE_DATE_EPOCH, which zip writes as local time, and the time zone is
# UTC.
# Usage: make_zip.sh STAGE_DIR NAME OUTPUT
set -eu
stage=$1 name=$2 output=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

(cd "$stage" && find "$name" | LC_ALL=C sort) >"$work/members"
(cd "$stage" && zip -X -9 --quiet --names-stdin "$work/package.zip") <"$work/members"
mv "$work/package.zip" "$output"
