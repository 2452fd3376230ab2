#!/usr/bin/env bash
# Installs what is missing, builds, and starts the calendar. Arguments are
# passed to the program (for example /afterupgrade).
# Without a display: xvfb-run -a ./scripts/run-calendar.sh
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh"
# The calendar alone: the tests are built by scripts/run-tests.sh.
"$here/scripts/build.sh" release vellora
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run-calendar.sh: no display to open the calendar on; run it under Xvfb: xvfb-run -a ./scripts/run-calendar.sh" >&2
  exit 1
fi
exec "$here/build/release/app/vellora" "$@"
