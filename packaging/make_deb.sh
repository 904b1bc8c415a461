#!/bin/sh
# Writes the .deb of a release from the staged install tree: the tree, the
# lintian override, and a control file written once, from CONTROL with the
# two fields known only after the link (the installed size, and
# Static-Built-Using: the source packages linked in) put before its
# Description; then dpkg-deb packs it, owned by root, dated
# SOURCE_DATE_EPOCH.
# Usage: make_deb.sh STAGE_DIR CONTROL LINTIAN_OVERRIDES STATIC_BUILT_USING OUTPUT
set -eu
stage=$1 control=$2 overrides=$3 built_using=$4 output=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

tree=$work/tree
cp -R "$stage/." "$tree"
mkdir -p "$tree/usr/share/lintian/overrides" "$tree/DEBIAN"
cp "$overrides" "$tree/usr/share/lintian/overrides/avxlevel"
(cd "$tree" && find usr -type f | LC_ALL=C sort | xargs md5sum) >"$tree/DEBIAN/md5sums"

# Installed-Size as dpkg-gencontrol counts it: each file in KiB, rounded
# up, and 1 for each folder.
installed_size=$(cd "$tree" && find usr -printf '%y %s\n' |
  awk '{ total += ($1 == "f") ? int(($2 + 1023) / 1024) : 1 } END { print total }')
awk -v size="$installed_size" -v built_using="$(cat "$built_using")" '
  /^Description:/ {
    print "Installed-Size: " size
    print "Static-Built-Using: " built_using
  }
  { print }
' "$control" >"$tree/DEBIAN/control"

chmod -R u=rwX,go=rX "$tree"
find "$tree" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group -Zgzip -z9 --build "$tree" "$work/package.deb" >/dev/null
mv "$work/package.deb" "$output"
