#!/bin/sh
# Writes the build record of a release workflow, in the deb822 style of
# Debian's .buildinfo files: which source (commit and time stamp), on which
# architecture, and every Debian package whose version can change the bytes
# of the release files: the packages that own the programs the workflow
# runs and the files the linker took, with everything those depend on.
# A rebuild on the same toolchain writes the same bytes.
#
# Usage: write_buildinfo.sh OUTPUT VERSION RELEASE WORKFLOW COMMIT EPOCH
#                           LINKED_PACKAGES PROGRAM...
#   RELEASE          what the files are for, e.g. linux-x86_64
#   WORKFLOW         the CMake workflow preset that makes them
#   LINKED_PACKAGES  a file naming, one a line, the packages of the files
#                    the linker took
#   PROGRAM          each program the workflow runs, or file that steers one:
#                    a path, or a name on PATH
set -eu
output=$1 version=$2 release=$3 workflow=$4 commit=$5 epoch=$6 linked=$7
shift 7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/package_of.sh"

# The packages that own the programs, and those of the linked files.
cp "$linked" "$work/roots"
for program in "$@"; do
  case $program in
    */*) path=$program ;;
    *) path=$(command -v -- "$program") || { echo "write_buildinfo: $program not found" >&2; exit 1; } ;;
  esac
  package=$(package_of "$path")
  if [ -z "$package" ]; then
    echo "write_buildinfo: no Debian package owns $path" >&2
    exit 1
  fi
  printf '%s\n' "$package" >>"$work/roots"
done

# Everything they depend on (Pre-Depends and Depends; of alternatives, the
# installed one), from one listing of the installed packages.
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
      if (name != "" && !(name in provider)) provider[name] = $2
    }
  }
  function resolve(name) {
    if (name in version) return name
    if (name in provider) return provider[name]
    return ""
  }
  END {
    while ((getline name < roots) > 0) {
      name = bare(name)
      if (name in version && !(name in seen)) { seen[name] = 1; queue[++tail] = name }
    }
    for (head = 1; head <= tail; head++) {
      groups = split(depends[queue[head]], group, ",")
      for (g = 1; g <= groups; g++) {
        alternatives = split(group[g], alternative, "|")
        for (a = 1; a <= alternatives; a++) {
          name = resolve(bare(alternative[a]))
          if (name != "") break
        }
        if (name != "" && !(name in seen)) { seen[name] = 1; queue[++tail] = name }
      }
    }
    for (name in seen) print name " (= " version[name] ")"
  }
' "$work/installed" | LC_ALL=C sort >"$work/packages"

{
  echo "Format: 1.0"
  echo "Source: avxlevel"
  echo "Version: $version"
  echo "Release: $release"
  echo "Workflow: $workflow"
  echo "Source-Commit: $commit"
  echo "Source-Date-Epoch: $epoch"
  echo "Build-Origin: Debian"
  echo "Build-Architecture: $architecture"
  echo "Installed-Build-Depends:"
  sed -e 's/^/ /' -e '$!s/$/,/' "$work/packages"
} >"$output"
