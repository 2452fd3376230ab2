#!/usr/bin/env bash
# Installs what is missing, builds, and starts the calendar.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
"$here/scripts/build.sh" release
app="$here/build/release/app/vellora"
if [ -x "$app" ]; then
  exec "$app" "$@"
fi
echo "The calendar window is not built yet. What exists so far are the table"
echo "engine's layers and their tools; the test suite exercises them:"
exec ctest --test-dir "$here/build/release" -j "$(nproc)" -LE long
