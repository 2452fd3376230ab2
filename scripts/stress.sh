#!/usr/bin/env bash
# The long runs of the engine's stress and crash harnesses (not part of the
# test suite, which runs short versions of both):
#   scripts/stress.sh [BUILD]     BUILD: build/release (default) or build/asan
# 8 processes x 5,000 operations with strict change detection on and off,
# and on a table without primary key; then the crash test for every k.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build/release}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for mode in strict loose; do
  echo "== stress: 8 workers x 5000 operations, $mode"
  "$build/tools/stress/table_stress" "$work/$mode" 8 5000 "$mode" || status=1
done
echo "== stress: 8 workers x 5000 operations, table without primary key"
"$build/tools/stress/table_stress" "$work/nopk" 8 5000 strict nopk || status=1
echo "== crash test: every k, in 4 interleaved processes"
pids=()
for i in 1 2 3 4; do
  "$build/tools/crash/table_crash" "$work/crash$i" "$i" 1000000 4 > "$work/crash$i.log" 2>&1 &
  pids+=($!)
done
for i in 1 2 3 4; do
  wait "${pids[$((i - 1))]}" || status=1
  cat "$work/crash$i.log"
done
exit $status
