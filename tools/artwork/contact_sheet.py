#!/usr/bin/env python3
"""Contact sheet of the program's artwork: every picture of resources/icons at
its own size on white and on silver (the grey-day colour), and enlarged three
times for a closer look, labelled with its index and name.

    tools/artwork/contact_sheet.py [OUTPUT]   (default docs/screenshots/artwork-contact-sheet.png)

Needs ImageMagick's convert and the Liberation fonts (fonts-liberation2).
"""
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
ICONS = os.path.join(ROOT, "resources", "icons")
FONT = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"
BOLD = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf"
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
SILVER = "#c0c0c0"
PER_ROW = 8

# The toolbar's buttons from left to right, with their captions or hints.
TOOLBAR = [("prev_year", "Previous Year"), ("prev_month", "Previous Month"),
           ("next_month", "Next Month"), ("next_year", "Next Year"), ("go_month", "Date"),
           ("edit", "Edit"), ("select", "Select"), ("print", "Print"), ("help", "Help"),
           ("exit", "Exit")]

GROUPS = [
    ("Event icons (image list IL), 32 x 32", r"il_(\d\d)_(.+)\.png"),
    ("Moon symbols and note mark (image list IL2), 20 x 20", r"il2_(\d)_(.+)\.png"),
    ("Toolbar glyphs of the main window, 20 x 20", r"tb_()(.+)\.png"),
]


def convert(*args):
    subprocess.run([CONVERT, *args], check=True)


def tile(png, index, name, out, tmp):
    """One picture: 1x on white above 1x on silver, beside it 3x on white;
    the label below."""
    side = int(subprocess.run([CONVERT, png, "-format", "%w", "info:"], check=True,
                              capture_output=True, text=True).stdout)
    pad = side + 8
    column = os.path.join(tmp, "column.png")
    convert("(", "-size", f"{pad}x{pad}", "xc:white", png, "-gravity", "center", "-composite", ")",
            "(", "-size", f"{pad}x{pad}", f"xc:{SILVER}", png, "-gravity", "center", "-composite",
            ")", "-background", "white", "-append", column)
    big = os.path.join(tmp, "big.png")
    convert(png, "-filter", "point", "-resize", "300%", "-background", "white", "-flatten",
            "-bordercolor", "#d8d8d8", "-border", "1", big)
    picture = os.path.join(tmp, "picture.png")
    convert("-background", "white", column, "-size", "6x1", "xc:white", big, "-gravity", "north",
            "+append", picture)
    width = int(subprocess.run([CONVERT, picture, "-format", "%w", "info:"], check=True,
                               capture_output=True, text=True).stdout)
    label = f"{index} {name}" if index else name
    convert(picture, "(", "-size", f"{width}x", "-background", "white", "-fill", "#202020",
            "-font", FONT, "-pointsize", "11", "-gravity", "center", f"caption:{label}", ")",
            "-background", "white", "-gravity", "center", "-append",
            "-bordercolor", "white", "-border", "6", out)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        ROOT, "docs", "screenshots", "artwork-contact-sheet.png")
    order = {f"tb_{name}.png": i for i, (name, _) in enumerate(TOOLBAR)}
    captions = dict(TOOLBAR)
    files = sorted(os.listdir(ICONS), key=lambda f: (order.get(f, -1), f))
    with tempfile.TemporaryDirectory() as tmp:
        sections = []
        for g, (title, pattern) in enumerate(GROUPS):
            tiles = []
            for f in files:
                m = re.fullmatch(pattern, f)
                if not m:
                    continue
                t = os.path.join(tmp, f"t{g}_{len(tiles):02d}.png")
                name = captions.get(m.group(2), m.group(2).replace("_", " "))
                tile(os.path.join(ICONS, f), m.group(1), name, t, tmp)
                tiles.append(t)
            if not tiles:
                sys.exit(f"no pictures for: {title}")
            rows = []
            for r in range(0, len(tiles), PER_ROW):
                row = os.path.join(tmp, f"r{g}_{r}.png")
                convert("-background", "white", *tiles[r:r + PER_ROW], "-gravity", "north",
                        "+append", row)
                rows.append(row)
            section = os.path.join(tmp, f"s{g}.png")
            convert("(", "-background", "white", "-fill", "#000080", "-font", BOLD,
                    "-pointsize", "15", f"label:{title}", "-bordercolor", "white", "-border",
                    "6x10", ")", *rows, "-background", "white", "-gravity", "west", "-append",
                    section)
            sections.append(section)
        os.makedirs(os.path.dirname(output), exist_ok=True)
        convert("-background", "white", *sections, "-gravity", "northwest", "-append",
                "-bordercolor", "white", "-border", "10", "-depth", "8", "-strip", output)
    print(output)


if __name__ == "__main__":
    main()
