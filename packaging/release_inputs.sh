#!/bin/sh
# Writes the head of a release's build record, in the deb822 style of
# Debian's .buildinfo files: which source (the commit, whether a tracked
# file had changes, the time stamp), on which architecture, and the Debian
# packages whose version can change the bytes. Run at the start of every
# release build: the binary and every package depend on it, so that a new
# commit, an edit or a package update remakes them.
#
# Installed-Build-Depends is complete by construction, as Debian's own
# .buildinfo is: the packages the release workflows are declared to run
# (scripts/install-deps --list release-build), every Essential package, and
# the plugins that binutils' ld and ar load from /usr/lib/bfd-plugins
# whoever installed them, closed over Pre-Depends and Depends, with every
# installed package that satisfies a dependency (each alternative, each
# provider of a virtual package: awk is mawk here, gawk there).
#
# Usage: release_inputs.sh OUTPUT VERSION RELEASE WORKFLOW SOURCE_DIR PROGRAM...
#   RELEASE   what the files are for, e.g. linux-x86_64
#   WORKFLOW  the CMake workflow preset that makes them
#   PROGRAM   each program the build runs by a path of its own choosing
#             (the compiler, cmake, make, ...): each must belong to a
#             package in the record, or the record would not say what ran
set -eu
output=$1 version=$2 release=$3 workflow=$4 source_dir=$5
shift 5
scripts=$source_dir/scripts
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$scripts/source-provenance" "$source_dir" >"$work/provenance"

# The roots: declared, Essential, and the linker plugins.
"$scripts/install-deps" --list release-build >"$work/roots"
dpkg-query --show --showformat='${db:Status-Abbrev} ${Essential} ${Package}\n' |
  awk '$1 ~ /^ii/ && $2 == "yes" { print $3 }' >>"$work/roots"
if [ -d /usr/lib/bfd-plugins ]; then
  for plugin in /usr/lib/bfd-plugins/*; do
    [ -e "$plugin" ] && printf '%s\n' "$plugin"
  done | tr '\n' '\0' | xargs -0 -r "$scripts/package-owner" | cut -f 2 | grep . >>"$work/roots" || true
fi

architecture=$(dpkg --print-architecture)
dpkg-query --show \
  --showformat='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Provides}\t${Pre-Depends}, ${Depends}\n' \
  >"$work/installed"
awk -F '\t' -v native="$architecture" -v roots="$work/roots" '
  function bare(name) {
    sub(/\(.*/, "", name); sub(/:.*/, "", name); gsub(/[ \t]/, "", name)
    return name
  }
  $1 ~ /^ii/ && ($3 == native || $3 == "all") {
    version[$2] = $4
    depends[$2] = $6
    count = split($5, provided, ",")
    for (i = 1; i <= count; i++) {
      name = bare(provided[i])
      if (name != "") providers[name] = providers[name] " " $2
    }
  }
  function take(name) {
    if (name in version && !(name in seen)) { seen[name] = 1; queue[++tail] = name }
  }
  END {
    while ((getline name < roots) > 0) {
      name = bare(name)
      if (!(name in version)) missing = missing " " name
      take(name)
    }
    if (missing != "") {
      print "release_inputs: the release build needs these packages, which are not installed:" \
        missing "; run scripts/install-deps release" > "/dev/stderr"
      exit 1
    }
    for (head = 1; head <= tail; head++) {
      count = split(depends[queue[head]], alternative, /[,|]/)
      for (a = 1; a <= count; a++) {
        name = bare(alternative[a])
        take(name)
        found = split(providers[name], provider, " ")
        for (p = 1; p <= found; p++) take(provider[p])
      }
    }
    for (name in seen) print name " (= " version[name] ")"
  }
' "$work/installed" | LC_ALL=C sort >"$work/packages"

# Every program the build runs by its own path belongs to a package listed.
for program in "$@"; do
  case $program in
    */*) printf '%s\0' "$program" ;;
    *) printf '%s\0' "$(command -v -- "$program" || echo "$program")" ;;
  esac
done | xargs -0 "$scripts/package-owner" >"$work/programs"
while IFS="$(printf '\t')" read -r program package; do
  if [ -z "$package" ]; then
    echo "release_inputs: $program belongs to no Debian package: the build record could not say what ran" >&2
    exit 1
  fi
  grep -q "^$package (= " "$work/packages" || {
    echo "release_inputs: $program belongs to $package, which the build record does not list" >&2
    exit 1
  }
done <"$work/programs"

{
  echo "Format: 1.0"
  echo "Source: avxlevel"
  echo "Version: $version"
  echo "Release: $release"
  echo "Workflow: $workflow"
  cat "$work/provenance"
  echo "Build-Origin: Debian"
  echo "Build-Architecture: $architecture"
  echo "Installed-Build-Depends:"
  sed -e 's/^/ /' -e '$!s/$/,/' "$work/packages"
} >"$output"
