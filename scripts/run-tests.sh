#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite in the
# normal build and in the sanitizer build. Exits non-zero when any test
# fails. Long stress and fuzz runs are separate (scripts/fuzz.sh, tools/).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
status=0
for kind in release asan; do
  echo "=== build $kind"
  "$here/scripts/build.sh" "$kind"
  echo "=== test $kind"
  if ! ctest --test-dir "$here/build/$kind" --output-on-failure -j "$(nproc)" -LE long; then
    status=1
  fi
done
exit $status
