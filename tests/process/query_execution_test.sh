#!/bin/sh
# Runs the query probe under gdb with a counting breakpoint on every CPUID and
# XGETBV instruction in the probe's own code, and compares the counts with the
# calls the probe made.
# Usage: query_execution_test.sh --probe PROBE
set -eu
if [ $# -ne 2 ] || [ "$1" != --probe ]; then
  echo "usage: $0 --probe PROBE" >&2
  exit 2
fi
probe=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# LeakSanitizer cannot run under a debugger; leaks are not this test's concern.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

{
  echo "set pagination off"
  echo "set confirm off"
  echo "set \$cpuid = 0"
  echo "set \$xgetbv = 0"
  objdump -d --no-show-raw-insn "$probe" |
    awk '$2 == "cpuid" || $2 == "xgetbv" { sub(":", "", $1); print $1, $2 }' |
    while read -r address instruction; do
      echo "break *0x$address"
      echo "commands"
      echo "silent"
      echo "set \$$instruction = \$$instruction + 1"
      echo "continue"
      echo "end"
    done
  echo "run > $work/probe.out"
  printf '%s\n' 'printf "cpuid %d xgetbv %d\n", $cpuid, $xgetbv'
} > "$work/count.gdb"

executed=$(gdb -nx -batch -x "$work/count.gdb" "$probe" 2>"$work/gdb.err" | tail -n 1)
expected=$(cat "$work/probe.out")
echo "calls made:            $expected"
echo "instructions executed: $executed"
if [ "$executed" != "$expected" ]; then
  echo "FAIL: a query was merged or dropped by the compiler" >&2
  cat "$work/gdb.err" >&2
  exit 1
fi
