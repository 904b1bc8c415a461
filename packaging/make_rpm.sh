#!/bin/sh
# Writes the .rpm of a release from the staged install tree, with rpmbuild
# and SPEC, which holds every setting that shapes the bytes. What the link
# took from other projects (RPM_PROVIDES) is declared as bundled().
# Usage: make_rpm.sh SPEC STAGE_DIR RPM_PROVIDES OUTPUT
set -eu
spec=$1 stage=$2 provides=$3 output=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rpmbuild -bb --quiet --target x86_64 \
  --define "_topdir $work" \
  --define "_rpmdir $work" \
  --define "_rpmfilename package.rpm" \
  --define "avxlevel_stage $stage" \
  --define "avxlevel_bundled $(cat "$provides")" \
  "$spec"
mv "$work/package.rpm" "$output"
