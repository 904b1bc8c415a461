#!/bin/sh
# What the linker put into a release binary from outside this project, and
# the notices that must go with it. Reads the link map (ld -Map), finds the
# Debian package of every object file and every archive member the link
# took, and writes into OUTPUT_DIR:
#
#   copyright           this project's copyright file (Debian's machine-
#                       readable format), followed by the paragraphs of each
#                       linked source package's own copyright file, their
#                       file patterns under the source package's name
#                       (musl/src/*); code under the GCC Runtime Library
#                       Exception, which asks for no notice in binaries, is
#                       named with that reason instead
#   static-built-using  the Debian field's value: "musl (= 1.2.3-1), ..."
#   rpm-provides        Fedora's "bundled(musl) = 1.2.3, ..." for the code
#                       whose notices are carried
#   linked-packages     the Debian packages of those files, one a line
#   linked-files        each of those files, one a line: its package, its
#                       path, and the archive members the link took
#                       ("PACKAGE<tab>PATH<tab>MEMBER,MEMBER,..."; no members
#                       for an object file), sorted
#
# Usage: static_notices.sh PACKAGE_OWNER LINK_MAP PROJECT_COPYRIGHT BINARY_NAME OUTPUT_DIR
#   PACKAGE_OWNER  scripts/package-owner, which names the package of a file
set -eu
package_owner=$1 map=$2 project_copyright=$3 binary=$4 output=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The files the link took from outside the build folder: object files it
# loaded, and archives it took at least one member of. (Relative paths are
# this project's own objects.)
{
  sed -n 's/^LOAD \(\/.*\.o\)$/\1/p' "$map"
  sed -n -E '/^Archive member included/,/^(Allocating common|Discarded input|Memory Configuration)/s/^(\/[^ (]*\.a)\(.*/\1/p' "$map"
} | LC_ALL=C sort -u >"$work/inputs"
if [ ! -s "$work/inputs" ]; then
  echo "static_notices: $map names no linked file from outside the build" >&2
  exit 1
fi

# Binary package, source package and source version of each.
tr '\n' '\0' <"$work/inputs" | xargs -0 "$package_owner" >"$work/packages"
while IFS="$(printf '\t')" read -r path package; do
  if [ -z "$package" ]; then
    echo "static_notices: no Debian package owns $path, which the link took" >&2
    exit 1
  fi
  dpkg-query --show --showformat='${source:Package} ${source:Version} ${Package}' "$package"
  printf ' %s\n' "${path##*/}"
done <"$work/packages" >"$work/owners"
LC_ALL=C sort -u "$work/owners" >"$work/linked"
awk '{ print $3 }' "$work/linked" | LC_ALL=C sort -u >"$output/linked-packages"

# Each file under the name it really has, with the members the link took.
sed -n -E '/^Archive member included/,/^(Allocating common|Discarded input|Memory Configuration)/s/^(\/[^ (]*\.a)\(([^)]*)\).*/\1\t\2/p' \
  "$map" >"$work/members"
tab=$(printf '\t')
while IFS=$tab read -r path package; do
  members=$(awk -F '\t' -v path="$path" '$1 == path { print $2 }' "$work/members" |
    LC_ALL=C sort -u | paste -s -d ,)
  printf '%s\t%s\t%s\n' "$package" "$(realpath -e -- "$path")" "$members"
done <"$work/packages" | LC_ALL=C sort -u >"$output/linked-files"

# One line a source package: SOURCE VERSION PACKAGE FILE,FILE,...
awk '$1 != source { if (line) print line; source = $1; line = $1 " " $2 " " $3 " " $4; next }
     { line = line "," $4 }
     END { if (line) print line }' "$work/linked" >"$work/sources"

# GCC's runtime code (libgcc, libssp, crtbegin/crtend) is under the GCC
# Runtime Library Exception.
runtime_exception='^gcc(-[0-9]+|-mingw-w64)$'

built_using="" provides="" notices="" exempt=""
while read -r source version package files; do
  built_using="$built_using${built_using:+, }$source (= $version)"
  if printf '%s\n' "$source" | grep -Eq "$runtime_exception"; then
    exempt="$exempt${exempt:+;}$source $version $files"
  else
    upstream=${version#*:}
    upstream=${upstream%-*}
    provides="$provides${provides:+, }bundled($source) = $upstream"
    notices="$notices $source|$version|$package"
  fi
done <"$work/sources"
printf '%s\n' "$built_using" >"$output/static-built-using"
printf '%s\n' "$provides" >"$output/rpm-provides"

# The header's comment says what follows and why.
{
  printf 'Comment: %s also holds code of these Debian source packages,\n' "$binary"
  printf ' linked in statically:\n'
  for notice in $notices; do
    IFS="|" read -r source version package <<EOF
$notice
EOF
    printf ' %s %s, whose paragraphs follow under %s/, from the build\n' "$source" "$version" "$source"
    printf " machine's /usr/share/doc/%s/copyright;\n" "$package"
  done
  printf '%s\n' "$exempt" | tr ';' '\n' | while read -r source version files; do
    [ -n "$source" ] || continue
    printf ' %s %s (%s),\n' "$source" "$version" "$(printf '%s' "$files" | sed 's/,/, /g')"
    printf ' under the GCC Runtime Library Exception, which asks for no notice in\n'
    printf ' binaries;\n'
  done
} | sed '$s/;$/./' >"$work/comment"

# This project's file, the comment added to its header paragraph, then each
# linked package's paragraphs.
awk -v comment="$work/comment" '
  BEGIN { RS = ""; ORS = "\n\n" }
  NR == 1 { while ((getline line < comment) > 0) $0 = $0 "\n" line }
  { print }
' "$project_copyright" >"$work/copyright"
for notice in $notices; do
  IFS="|" read -r source version package <<EOF
$notice
EOF
  awk -v prefix="$source/" -v source="$source" -f "$(dirname "$0")/merge_copyright.awk" \
    "$work/copyright" "/usr/share/doc/$package/copyright" >"$work/merged"
  mv "$work/merged" "$work/copyright"
done
# One blank line between paragraphs, none at the end.
sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$work/copyright" >"$output/copyright"
