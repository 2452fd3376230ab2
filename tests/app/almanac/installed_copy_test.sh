#!/bin/sh
# An installed copy: `cmake --install` of this build into a scratch prefix,
# then the probe, run beside the installed calendar, reads the city list,
# the help pages and the pictures from there.
# usage: installed_copy_test.sh CMAKE BUILD_DIR PROBE
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/vellora-install.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
prefix="$work/prefix"
if ! "$1" --install "$2" --prefix "$prefix" > "$work/install.log" 2>&1; then
  cat "$work/install.log" >&2
  exit 1
fi
for f in bin/vellora share/vellora/city/city.dat share/vellora/help/index.html \
         share/vellora/icons/il_00_anniversary.png; do
  if [ ! -s "$prefix/$f" ]; then
    echo "not installed: $f" >&2
    exit 1
  fi
done
cp "$3" "$prefix/bin/"
mkdir -p "$work/home" "$work/config" "$work/data"
env -u VELLORA_HELP_DIR -u VELLORA_ICON_DIR HOME="$work/home" XDG_CONFIG_HOME="$work/config" \
  XDG_DATA_HOME="$work/data" QT_QPA_PLATFORM=offscreen \
  "$prefix/bin/$(basename "$3")" "$prefix"
