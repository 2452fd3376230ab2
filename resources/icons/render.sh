#!/usr/bin/env bash
# Renders the icon pictures from their SVG sources in src/ (needs
# rsvg-convert, Debian package librsvg2-bin). Each SVG states its pixel size.
#   il_NN_*.svg  event icons, 32 x 32, transparent (drawn on the cell colour)
#   moon_*.svg   moon symbols, 20 x 20: once on white (il2_0..3) and once on
#                silver for grey days (il2_4..7)
#   note.svg     the note mark, 20 x 20 on white (il2_8)
#   tb_*.svg     toolbar glyphs, 20 x 20, transparent
set -euo pipefail
shopt -s nullglob
here=$(cd "$(dirname "$0")" && pwd)
src=$here/src
command -v rsvg-convert >/dev/null || { echo "render.sh: rsvg-convert missing (apt-get install librsvg2-bin)" >&2; exit 2; }

render() {  # render SVG PNG [background]
  if [ $# -gt 2 ]; then
    rsvg-convert --background-color="$3" -o "$2" "$1"
  else
    rsvg-convert -o "$2" "$1"
  fi
}

for svg in "$src"/il_*.svg "$src"/tb_*.svg; do
  render "$svg" "$here/$(basename "${svg%.svg}").png"
done

phases=(first_quarter full_moon last_quarter new_moon)
for i in 0 1 2 3; do
  render "$src/moon_${phases[$i]}.svg" "$here/il2_${i}_${phases[$i]}.png" white
  render "$src/moon_${phases[$i]}.svg" "$here/il2_$((i + 4))_${phases[$i]}_gray.png" '#c0c0c0'
done
render "$src/note.svg" "$here/il2_8_note.png" white

# The resource file that builds the pictures into the program.
{
  echo '<!DOCTYPE RCC>'
  echo '<!-- The built-in pictures, at :/icons/NAME.png. Made from src/ by render.sh. -->'
  echo '<RCC version="1.0">'
  echo '<qresource prefix="/icons">'
  for png in "$here"/*.png; do echo "  <file>$(basename "$png")</file>"; done
  echo '</qresource>'
  echo '</RCC>'
} > "$here/icons.qrc"
