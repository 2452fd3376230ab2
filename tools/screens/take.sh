#!/bin/sh
# Pictures of every window at the two screen sizes the calendar lays itself
# out for, into docs/screenshots/ (<window>-1024x768.png, <window>-800x600.png),
# and of the event editor alone (event-editor.png, event-editor-in-use.png).
# Usage: tools/screens/take.sh [BUILD_DIR]   (default: build/release)
# BUILD_DIR is a configured build; the picture program (target
# vellora_screens) and the table utility it starts are brought up to date
# there first. Needs xvfb-run.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "take.sh: $build is not a configured build folder" >&2
  exit 1
fi
cmake --build "$build" --target vellora_screens
program=$build/tools/screens/vellora_screens
out=$root/docs/screenshots
for size in 1024x768 800x600; do
  # The display's own platform, so frames and positions are real ones.
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24" "$program" "$out" "$size"
done
# Pictures of the window itself: no display needed.
QT_QPA_PLATFORM=offscreen "$program" --editor "$out" "$build/tools/vtable"
