#!/usr/bin/python3
"""Independent reader of a table data file, written from the byte layout
alone (it shares no code with the engine). It checks the layout and prints
every header value, descriptor and record in a canonical text form; the
engine's tests compare that text with what they stored.

Usage: data_file_reader.py FILE   -> prints the dump, exit 1 on a fault.
"""
import datetime
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "check"))
import table_check  # noqa: E402

HEADER = 127
DESC = 768
PHYS = {1: None, 2: 4, 3: 4, 4: 2, 5: 2, 6: 4, 7: 8, 8: 8, 10: 4, 11: 8, 12: 2, 13: 4, 14: 10}


class Fault(Exception):
    pass


def short_string(area):
    n = area[0]
    if n > len(area) - 1:
        raise Fault("text length %d overruns its area of %d" % (n, len(area)))
    if any(area[1 + n:]):
        raise Fault("bytes after a text are not zero")
    return area[1:1 + n].decode("utf-8", "replace")


def phys_size(ftype, size):
    if ftype == 1:
        return size + 1
    p = PHYS.get(ftype)
    return size if p is None else p


def bcd_text(stored):
    # Digits of the value without the point, times ten, plus the decimals.
    neg = stored < 0
    digits = str(abs(stored))
    scale = int(digits[-1])
    rest = digits[:-1] or "0"
    if scale:
        rest = rest.rjust(scale + 1, "0")
        rest = rest[:-scale] + "." + rest[-scale:]
    return ("-" if neg else "") + rest


def time_text(ms):
    return "%02d:%02d:%02d.%03d" % (ms // 3600000, ms // 60000 % 60, ms // 1000 % 60, ms % 1000)


def value_text(ftype, raw):
    if ftype == 1:
        if 0 not in raw:
            raise Fault("string without terminating zero")
        end = raw.index(0)
        if any(raw[end:]):
            raise Fault("bytes after a string's zero are not zero")
        return "'" + raw[:end].decode("utf-8") + "'"
    if ftype == 2:
        (n,) = struct.unpack("<i", raw)
        return datetime.date.fromordinal(n).isoformat()
    if ftype in (3, 6):
        return str(struct.unpack("<i", raw)[0])
    if ftype == 4:
        (v,) = struct.unpack("<H", raw)
        if v not in (0, 1):
            raise Fault("boolean stored as %d" % v)
        return "true" if v else "false"
    if ftype == 5:
        return str(struct.unpack("<h", raw)[0])
    if ftype == 7:
        return repr(struct.unpack("<d", raw)[0])
    if ftype == 8:
        return bcd_text(struct.unpack("<q", raw)[0])
    if ftype == 10:
        return time_text(struct.unpack("<i", raw)[0])
    if ftype == 11:
        (ms,) = struct.unpack("<d", raw)
        ms = int(ms)
        day, rest = divmod(ms, 86400000)
        return datetime.date.fromordinal(day).isoformat() + "T" + time_text(rest)
    if ftype == 12:
        return str(struct.unpack("<H", raw)[0])
    if ftype == 13:
        return str(struct.unpack("<I", raw)[0])
    return raw.hex()


def dump(data):
    out = []
    if len(data) < HEADER:
        raise Fault("shorter than the header")
    h = data[:HEADER]
    (change, block, version, first_del, next_rec, last_id, rec_size, nfields, nblobs,
     last_update) = struct.unpack_from("<IIBIIIHHHd", h, 0)
    if version != 3:
        raise Fault("version %d" % version)
    encrypted = h[0x56]
    lang, sort, c1, c2, computed = struct.unpack_from("<HHHHH", h, 0x67)
    if any(h[0x72:HEADER]):
        raise Fault("reserved header bytes are not zero")
    description = short_string(h[0x23:0x56]) if not encrypted else "<scrambled>"
    password = short_string(h[0x57:0x67]) if not encrypted else "<scrambled>"
    out.append("header change=%d block=%d next=%d last_id=%d first_deleted=%d record_size=%d "
               "fields=%d blobs=%d encrypted=%d lang=%d sort=%d creator=%d,%d computed=%d "
               "description=%r password=%r" % (
                   change, block, next_rec, last_id, first_del, rec_size, nfields, nblobs,
                   encrypted, lang, sort, c1, c2, computed, description, password))
    if encrypted:
        raise Fault("encrypted tables are not read here")
    if not 1 <= nfields <= 1024:
        raise Fault("field count %d" % nfields)
    start = HEADER + DESC * nfields
    if len(data) < start:
        raise Fault("shorter than its descriptors")
    fields = []
    running = 9
    blob_count = 0
    for i in range(nfields):
        d = data[HEADER + DESC * i:HEADER + DESC * (i + 1)]
        (number,) = struct.unpack_from("<H", d, 0)
        name = short_string(d[2:84])
        ftype, sub, size, prec, phys, pprec = d[84:90]
        (offset,) = struct.unpack_from("<H", d, 90)
        required = d[92]
        mn, mx, df = short_string(d[94:145]), short_string(d[145:196]), short_string(d[196:247])
        expr = short_string(d[247:503])
        if d[93] or d[503] or any(d[504:508]) or any(d[508:768]):
            raise Fault("reserved or run-time bytes of field %d are not zero" % (i + 1))
        if number != i + 1:
            raise Fault("field %d numbered %d" % (i + 1, number))
        if phys != phys_size(ftype, size) or pprec != prec:
            raise Fault("physical size of field %s" % name)
        autoinc = ftype == 6 and sub == 29
        want, running = table_check.field_offset(ftype, sub, bool(expr), phys, running)
        if offset != want:
            raise Fault("offset %d of field %s, layout says %d" % (offset, name, want))
        if ftype == 3:
            blob_count += 1
        fields.append((name, ftype, sub, phys, offset, autoinc, bool(expr)))
        out.append("field %d %s type=%d sub=%d size=%d prec=%d phys=%d offset=%d required=%d "
                   "min=%r max=%r default=%r expr=%r" % (
                       number, name, ftype, sub, size, prec, phys, offset, required, mn, mx, df,
                       expr))
    if running != rec_size:
        raise Fault("record size %d, layout says %d" % (rec_size, running))
    if blob_count != nblobs:
        raise Fault("blob field count %d, descriptors say %d" % (nblobs, blob_count))
    body = len(data) - start
    if body % rec_size:
        raise Fault("file tail is not a whole record")
    if body // rec_size + 1 != next_rec:
        raise Fault("%d records, header says next %d" % (body // rec_size, next_rec))
    for n in range(1, next_rec):
        r = data[start + (n - 1) * rec_size:start + n * rec_size]
        deleted = r[0]
        link, rid = struct.unpack_from("<Ii", r, 1)
        if deleted not in (0, 1):
            raise Fault("deleted flag %d in record %d" % (deleted, n))
        if not deleted and link != n:
            raise Fault("live record %d says it is %d" % (n, link))
        out.append("record %d deleted=%d link=%d id=%d" % (n, deleted, link, rid))
        for name, ftype, sub, phys, offset, autoinc, computed in fields:
            if computed:
                continue
            if autoinc:
                out.append("  %s=%d" % (name, rid))
                continue
            flag = r[offset]
            raw = r[offset + 1:offset + 1 + phys]
            if flag == 0:
                if any(raw):
                    raise Fault("null field %s of record %d has value bytes" % (name, n))
                out.append("  %s=null" % name)
            elif flag == 1:
                out.append("  %s=%s" % (name, value_text(ftype, raw)))
            else:
                raise Fault("null byte %d of field %s" % (flag, name))
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    try:
        lines = dump(data)
    except Fault as e:
        print("FAULT " + str(e))
        return 1
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main())
