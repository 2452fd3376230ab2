#!/bin/sh
# Runs one scenario (newcomer_path.py, two_copies.py) against the
# calendar's test build on a virtual screen (1024x768, or VELLORA_GUI_SCREEN
# as WIDTHxHEIGHTxDEPTH) with its own session bus and accessibility bus, in
# a scratch home.
# usage: run_gui_test.sh SCENARIO GUI_CALENDAR VTABLE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/vellora-gui.XXXXXX")
xvfb=
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
mkdir -p "$work/home" "$work/config" "$work/data" "$work/cache" "$work/runtime" "$work/script"
chmod 700 "$work/runtime"
export HOME="$work/home" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" \
       XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
export VELLORA_GUI_WORK="$work"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1
export LANG=C.UTF-8 LC_ALL=C.UTF-8 TZ=UTC
# The scenarios import gui_driver.py: no byte code left in the source tree.
export PYTHONDONTWRITEBYTECODE=1
unset SESSION_MANAGER DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS || true
# The sanitizer build's app: leaks of the font and bus libraries are theirs.
printf 'leak:libfontconfig.so\nleak:libdbus-1.so\n' > "$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The display's platform plugin hands strndup a bounded buffer without a
# terminating zero (legal; strict string checks report it), so the strict
# checks stay off for this program, whatever the suite asked.
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}:strict_string_checks=0"
# The server takes the first display whose sockets it can bind, the
# abstract one included (other virtual screens on the machine may share the
# socket namespace but not /tmp, so a lock file alone does not tell), and
# admits only clients with our cookie: another screen's program that lands
# on our socket is turned away. The server takes every cookie of its file,
# whatever display the entry names. No reset when the last client leaves:
# a client that comes and goes before the calendar (the accessibility bus
# launcher) would have the calendar's connection refused during the reset.
cookie=$(mcookie)
xauth -q -f "$work/xauth" add :0 . "$cookie" 2>/dev/null
Xvfb -displayfd 3 -auth "$work/xauth" -noreset -screen 0 "${VELLORA_GUI_SCREEN:-1024x768x24}" \
  -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
tries=0
while [ ! -s "$work/display" ]; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ] || ! kill -0 "$xvfb" 2>/dev/null; then
    echo "the virtual screen did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  sleep 0.1
done
display=$(cat "$work/display")
xauth -q -f "$work/xauth" add ":$display" . "$cookie"
export DISPLAY=":$display" XAUTHORITY="$work/xauth"
dbus-run-session -- /usr/bin/python3 "$here/$1" "$2" "$3"
