#!/usr/bin/env bash
# Long fuzz runs with libFuzzer (clang, AddressSanitizer, UBSan).
#   scripts/fuzz.sh                 list the fuzz targets
#   scripts/fuzz.sh TARGET [SECS] [libFuzzer flags...]
#                                   run one target (default 600 s) on its corpus
# Crashes land in build/fuzz/crashes/TARGET/. An input that runs longer than
# 10 s counts as a hang (-timeout=10; a later flag overrides it).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" >/dev/null
"$here/scripts/build.sh" fuzz >/dev/null
if [ $# -eq 0 ]; then
  find "$here/build/fuzz/fuzz" -maxdepth 2 -type f -perm -u+x -name '*fuzz*' -printf '%f\n' | sort
  exit 0
fi
target=$1; secs=${2:-600}
shift; [ $# -gt 0 ] && shift
bin=$(find "$here/build/fuzz/fuzz" -type f -perm -u+x -name "$target" | head -n1)
[ -n "$bin" ] || { echo "no fuzz target $target" >&2; exit 2; }
corpus_src=$(find "$here/fuzz" -type d -path "*corpus/$target" | head -n1)
work="$here/build/fuzz/corpus/$target"; crashes="$here/build/fuzz/crashes/$target"
mkdir -p "$work" "$crashes"
if [ -n "$corpus_src" ]; then cp -n "$corpus_src"/* "$work"/ 2>/dev/null || true; fi
exec "$bin" -max_total_time="$secs" -artifact_prefix="$crashes/" -print_final_stats=1 \
  -timeout=10 "$@" "$work"
