#!/bin/sh
# Runs COMMAND in the one environment every step of a release build runs
# in: the compiler and the linker (as their launcher), and each packager.
# Nothing of the builder's own environment reaches it, so no CFLAGS,
# CPATH, LIBRARY_PATH, GCC_EXEC_PREFIX, TAR_OPTIONS, ZIPOPT, GZIP or
# ~/.rpmmacros can change the bytes unseen: only Debian's programs on PATH,
# an empty home, one locale and time zone, a umask of 022, and
# SOURCE_DATE_EPOCH as the build record (RELEASE_INPUTS) names it.
# Usage: release_env.sh RELEASE_INPUTS HOME_DIR COMMAND [ARGUMENT...]
set -eu
inputs=$1 home=$2
shift 2
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$inputs")
[ -n "$epoch" ] || { echo "release_env: $inputs names no Source-Date-Epoch" >&2; exit 1; }
mkdir -p "$home"
umask 022
exec env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" LC_ALL=C.UTF-8 TZ=UTC \
  SOURCE_DATE_EPOCH="$epoch" "$@"
