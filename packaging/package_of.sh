# Sourced by the packaging scripts. package_of PATH prints the Debian
# package that owns the file PATH resolves to, or nothing. dpkg knows a file
# by the path its package ships it under, which on a merged-/usr system may
# be the one without /usr (/bin/dash for /usr/bin/dash).
package_of() {
  file=$(realpath -e -- "$1") || return 0
  for candidate in "$file" "${file#/usr}"; do
    dpkg-query --search "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 0
}
