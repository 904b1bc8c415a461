#!/bin/sh
# Makes DEST a clean checkout of what SOURCE_DIR holds now, for the release
# tests to build: HEAD when nothing differs from it, else a commit of the
# working tree (tracked and untracked files, ignored ones aside) made on
# top of HEAD, with HEAD's date, outside every branch: no ref, index or file
# of SOURCE_DIR changes. So the release files say they come from a commit
# without changes, and can be signed and rebuilt, while a developer tests
# what is not committed yet.
# Usage: source_snapshot.sh --source-dir SOURCE_DIR --dest DEST
set -eu
usage() {
  echo "usage: $0 --source-dir SOURCE_DIR --dest DEST" >&2
  exit 2
}
source_dir="" dest=""
while [ $# -gt 0 ]; do
  case $1 in
    --source-dir) source_dir=$2; shift 2 ;;
    --dest) dest=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ -n "$source_dir" ] && [ -n "$dest" ] || usage
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git_here() {
  GIT_INDEX_FILE=$work/index git -C "$source_dir" "$@"
}
git_here read-tree HEAD
git_here add --all
tree=$(git_here write-tree)
if [ "$tree" = "$(git -C "$source_dir" rev-parse 'HEAD^{tree}')" ]; then
  commit=$(git -C "$source_dir" rev-parse HEAD)
else
  date=$(git -C "$source_dir" log -1 --format=%cD HEAD)
  commit=$(echo "The working tree, as the release tests build it" |
    GIT_AUTHOR_NAME=avxlevel-tests GIT_AUTHOR_EMAIL=tests@example.invalid \
    GIT_COMMITTER_NAME=avxlevel-tests GIT_COMMITTER_EMAIL=tests@example.invalid \
    GIT_AUTHOR_DATE=$date GIT_COMMITTER_DATE=$date \
    git -C "$source_dir" commit-tree "$tree" -p HEAD)
fi
rm -rf "$dest"
"$source_dir/scripts/clone-source" "$source_dir" "$commit" "$dest"
echo "release sources: $dest, at $commit"
