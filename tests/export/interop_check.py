"""Checks export files with outside readers; used by the export interop tests.

  interop_check.py csv EXPECTED.json FILE.csv      rows of a CSV written by another program
  interop_check.py html EXPECTED.json FILE.html    rows of the first table, parsed by html5lib
  interop_check.py xlrd EXPECTED.json FILE.xls     cells, formats and widths read by xlrd
  interop_check.py fixed EXPECTED.json FILE.txt    fixed-width text layout
  interop_check.py biff FILE.xls                   record walk: every record length fits

EXPECTED.json holds {"rows": [[cell, ...], ...]} and, for xlrd, "cells" and
"widths". Exit status 0 when everything matches; each mismatch is printed.
"""
import csv
import json
import re
import struct
import sys


def fail(errors):
    for e in errors:
        print(e)
    sys.exit(1 if errors else 0)


def compare_rows(got, want, normalise=lambda s: s):
    errors = []
    if len(got) != len(want):
        errors.append("row count %d, expected %d" % (len(got), len(want)))
    for r, (grow, wrow) in enumerate(zip(got, want)):
        if len(grow) != len(wrow):
            errors.append("row %d has %d cells, expected %d: %r" % (r, len(grow), len(wrow), grow))
            continue
        for c, (g, w) in enumerate(zip(grow, wrow)):
            if normalise(g) != normalise(w):
                errors.append("cell (%d,%d) is %r, expected %r" % (r, c, g, w))
    return errors


def check_csv(expected, path):
    with open(path, encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    fail(compare_rows(rows, expected["rows"]))


def collapse(s):
    return re.sub(r"\s+", " ", s.replace("\xa0", " ")).strip()


def check_html(expected, path):
    import html5lib

    with open(path, "rb") as f:
        doc = html5lib.parse(f, namespaceHTMLElements=False)
    table = doc.find(".//table")
    if table is None:
        fail(["no table in " + path])
    rows = []
    for tr in table.iter("tr"):
        rows.append(["".join(td.itertext()) for td in tr if td.tag in ("td", "th")])
    exact = expected.get("exact", False)
    fail(compare_rows(rows, expected["rows"], (lambda s: s) if exact else collapse))


def check_xlrd(expected, path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)
    sheet = book.sheet_by_index(0)
    errors = []
    if book.encoding != "cp1252":
        errors.append("encoding %r, expected cp1252" % book.encoding)
    for row, col, kind, value, xf in expected["cells"]:
        if row >= sheet.nrows or col >= sheet.ncols:
            errors.append("cell (%d,%d) missing" % (row, col))
            continue
        cell = sheet.cell(row, col)
        want_type = xlrd.XL_CELL_NUMBER if kind == "number" else xlrd.XL_CELL_TEXT
        if cell.ctype != want_type:
            errors.append("cell (%d,%d) type %d, expected %s" % (row, col, cell.ctype, kind))
        if cell.value != value:
            errors.append("cell (%d,%d) is %r, expected %r" % (row, col, cell.value, value))
        if cell.xf_index != xf:
            errors.append("cell (%d,%d) XF %d, expected %d" % (row, col, cell.xf_index, xf))
    bold_xf = expected.get("bold_xf")
    if bold_xf is not None:
        font = book.font_list[book.xf_list[bold_xf].font_index]
        if not font.bold:
            errors.append("XF %d does not use a bold font" % bold_xf)
    for col, width in expected.get("widths", {}).items():
        info = sheet.colinfo_map.get(int(col))
        got = info.width if info else None
        if got != width:
            errors.append("column %s width %r, expected %d" % (col, got, width))
    fail(errors)


def display_width(text):
    """Columns in a fixed-width font: marks and format controls none, East
    Asian wide and full-width characters two (Python's Unicode database)."""
    import unicodedata

    width = 0
    for ch in text:
        cp = ord(ch)
        if cp < 32 or 0x7F <= cp < 0xA0:
            continue
        if cp != 0xAD and (unicodedata.category(ch) in ("Mn", "Me", "Cf") or 0x1160 <= cp <= 0x11FF):
            continue
        width += 2 if unicodedata.east_asian_width(ch) in ("W", "F") else 1
    return width


def take_columns(line, pos, width):
    """The characters of line from pos that fill width columns, with the
    zero-width ones after them; returns (field, next position)."""
    end, used = pos, 0
    while end < len(line):
        w = display_width(line[end])
        if used + w > width:
            break
        used += w
        end += 1
    return line[pos:end], end


def check_fixed(expected, path):
    """Fixed-width text: UTF-8, CR LF lines, every row as wide as the caption
    line, each field the start of its source text (cut ones end in "-").
    With "display": widths count display columns instead of characters."""
    data = open(path, "rb").read()
    errors = []
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        fail(["not UTF-8: %s" % e])
    lines = text.split("\r\n")
    if lines[-1] != "" or any("\n" in l or "\r" in l for l in lines[:-1]):
        errors.append("lines do not all end with CR LF")
    rows = expected["rows"]
    start = lines.index(expected["caption_line"])
    widths = expected["widths"]
    measure = display_width if expected.get("display") else len
    for r, row in enumerate(rows[1:]):
        line = lines[start + 2 + r]
        if measure(line) != measure(expected["caption_line"]):
            errors.append("row %d is %d columns wide" % (r, measure(line)))
        pos = 0
        for c, (w, src) in enumerate(zip(widths, row)):
            if expected.get("display"):
                field, pos = take_columns(line, pos, w)
                field = field.strip()
                pos += 1
            else:
                field = line[pos:pos + w].strip()
                pos += w + 1
            if not (src.startswith(field) or (field.endswith("-") and src.startswith(field[:-1]))):
                errors.append("field (%d,%d) %r is not the start of %r" % (r, c, field, src))
    fail(errors)


FIXED = {0x0009: 4, 0x0000: 8, 0x0042: 2, 0x002A: 2, 0x002B: 2, 0x0043: 4, 0x0003: 15,
         0x0005: 9, 0x0024: 4, 0x000A: 0}


def check_biff(path):
    data = open(path, "rb").read()
    pos, errors, ids = 0, [], []
    while pos < len(data):
        if pos + 4 > len(data):
            errors.append("truncated record header at %d" % pos)
            break
        rid, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if len(body) != length:
            errors.append("record 0x%04X at %d runs past the end" % (rid, pos))
            break
        if rid in FIXED and FIXED[rid] != length:
            errors.append("record 0x%04X at %d has length %d, expected %d" % (rid, pos, length, FIXED[rid]))
        elif rid == 0x0004 and length != 8 + body[7]:
            errors.append("LABEL at %d has length %d for a %d-byte text" % (pos, length, body[7]))
        elif rid in (0x0014, 0x0015, 0x001E) and length != 1 + body[0]:
            errors.append("record 0x%04X at %d has length %d for %d bytes" % (rid, pos, length, body[0]))
        elif rid == 0x0031 and length != 5 + body[4]:
            errors.append("FONT at %d has length %d" % (pos, length))
        ids.append(rid)
        pos += 4 + length
    if ids[:3] != [0x0009, 0x0000, 0x0042]:
        errors.append("file does not start with BOF, DIMENSIONS, CODEPAGE: %r" % ids[:3])
    if not ids or ids[-1] != 0x000A:
        errors.append("file does not end with EOF")
    fail(errors)


def main():
    mode = sys.argv[1]
    if mode == "biff":
        check_biff(sys.argv[2])
        return
    with open(sys.argv[2], encoding="utf-8") as f:
        expected = json.load(f)
    {"csv": check_csv, "html": check_html, "xlrd": check_xlrd, "fixed": check_fixed}[mode](expected, sys.argv[3])


if __name__ == "__main__":
    main()
