#!/usr/bin/python3
"""Reads an index file from its byte layout alone and prints every index
in key order, for comparison with the engine's own view.

usage: index_file_reader.py FILE.IDX [FILE.DAT]

With the table's data file it also builds every index's keys from the
records (from the key layout alone) and checks that each index holds
exactly those, in order: "keys match the records" or a MISMATCH line.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                                "check"))
import table_check  # noqa: E402

PAGE = 4096
DATA = 4083


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def descriptor(b, o):
    n = b[o]
    if n > 30:
        raise ValueError("name longer than 30")
    return {
        "name": b[o + 1:o + 1 + n].decode("latin-1"),
        "k": u16(b, o + 31),
        "desc": b[o + 33],
        "unique": b[o + 35],
        "mode": b[o + 36],
        "fields": b[o + 37],
        "ci": b[o + 34],
        "fdesc": list(b[o + 38:o + 54]),
        "numbers": [u16(b, o + 54 + 2 * i) for i in range(16)],
        "root": u32(b, o + 86),
        "free": u32(b, o + 90),
    }


def leaf_entries(page, k, mode, suffix):
    count = u16(page, 1)
    if mode == 0:
        return [(page[13 + i * (k + 4):13 + i * (k + 4) + k], u32(page, 13 + i * (k + 4) + k))
                for i in range(count)]
    entries, end, problems = table_check.unpack_leaf(page, count, k, mode, suffix)
    if entries is None or problems:
        raise ValueError("; ".join(problems))
    if end - 13 != u16(page, 11):
        raise ValueError("packed byte count differs")
    return [(key, rec) for key, rec, _ in entries]


MASK64 = (1 << 64) - 1


def int_form(x):
    return struct.pack(">I", (x & 0xFFFFFFFF) ^ 0x80000000)


def value_form(ftype, raw, case_insensitive):
    if ftype == 1:
        text = raw[:raw.index(0)] if 0 in raw else raw
        if case_insensitive:
            text = bytes(c - 32 if 97 <= c <= 122 else c for c in text)
        return text + bytes(len(raw) - len(text))
    if ftype in (2, 6, 10):
        return int_form(struct.unpack("<i", raw)[0])
    if ftype == 5:
        return struct.pack(">H", (struct.unpack("<h", raw)[0] & 0xFFFF) ^ 0x8000)
    if ftype in (4, 12):
        return struct.pack(">H", struct.unpack("<H", raw)[0])
    if ftype in (7, 11):
        bits = struct.unpack("<Q", raw)[0]
        neg = struct.unpack("<d", raw)[0] < 0
        return struct.pack(">Q", (~bits & MASK64) if neg else bits | (1 << 63))
    if ftype == 8:
        return struct.pack(">Q", (struct.unpack("<q", raw)[0] & MASK64) ^ (1 << 63))
    return bytes(raw)


def table_records(path):
    """Fields (type, physical size, offset) and records of a data file."""
    data = open(path, "rb").read()
    rec_size, nfields = struct.unpack_from("<HH", data, 0x15)
    fields = {}
    for i in range(nfields):
        d = data[127 + 768 * i:127 + 768 * (i + 1)]
        fields[i + 1] = (d[84], d[88], struct.unpack_from("<H", d, 90)[0])
    start = 127 + 768 * nfields
    count = (len(data) - start) // rec_size
    return fields, [data[start + i * rec_size:start + (i + 1) * rec_size] for i in range(count)]


def record_key(rec, fields, d, slot):
    key = b""
    for i in range(d["fields"]):
        ftype, phys, offset = fields[d["numbers"][i]]
        if offset == 5:
            part = b"\x01" + int_form(struct.unpack_from("<i", rec, 5)[0])
        else:
            part = bytes([1 if rec[offset] else 0]) + value_form(
                ftype, rec[offset + 1:offset + 1 + phys], d["ci"])
        if not d["desc"] and d["fdesc"][i]:
            n = len(part) - (1 if ftype == 1 and phys > 0 else 0)
            part = bytes(255 - c for c in part[:n]) + part[n:]
        key += part
    if 1 <= slot <= 30 and not d["unique"]:
        key += int_form(struct.unpack_from("<i", rec, 5)[0])
    return key


def check_against(data, dat_path, listed):
    fields, records = table_records(dat_path)
    h = data[:PAGE]
    no_primary = h[0xF8A]
    ok = True
    for slot, (d, entries) in listed.items():
        if slot == 0 and no_primary:
            continue
        want = []
        for n, rec in enumerate(records, 1):
            if slot == 31:
                if not no_primary:
                    want.append((bytes([rec[0]]) + int_form(struct.unpack_from("<i", rec, 5)[0]), n))
            elif rec[0] == 0:
                want.append((record_key(rec, fields, d, slot), n))
        want.sort(key=lambda e: e[0], reverse=bool(d["desc"]) and slot != 31)
        got = [(bytes(k), r) for k, r in entries]
        if got != want:
            ok = False
            print("slot %d MISMATCH: index %s, records %s" % (
                slot, [(k.hex(), r) for k, r in got][:8], [(k.hex(), r) for k, r in want][:8]))
    live = sum(1 for r in records if r[0] == 0)
    if u32(h, 0xF86) != live:
        ok = False
        print("MISMATCH record count %d, live records %d" % (u32(h, 0xF86), live))
    if ok:
        print("keys match the records")
    return ok


def main(path, dat_path=None):
    data = open(path, "rb").read()
    listed = {}
    h = data[:PAGE]
    print("version", h[8])
    print("end", u32(h, 9))
    print("records", u32(h, 0xF86))
    print("noprimary", h[0xF8A])
    count = h[0x0D]
    for slot in list(range(count + 1)) + [31]:
        d = descriptor(h, 0x0E + slot * 120)
        suffix = 1 <= slot <= 30 and d["unique"] == 0 and d["k"] >= 5
        free = []
        pos = d["free"]
        while pos:
            free.append(pos)
            if len(free) > len(data) // PAGE:
                raise ValueError("free list cycle")
            pos = u32(data, pos + 7)
        print("slot %d name=%s K=%d mode=%d unique=%d root=%d free=%s" % (
            slot, d["name"], d["k"], d["mode"], d["unique"], d["root"],
            ",".join(str(p) for p in free)))
        entries = []
        listed[slot] = (d, entries)
        pos = d["root"]
        if not pos:
            continue
        # Down the first entries to the leftmost leaf, then along the leaves.
        while data[pos] in (0, 1):
            pos = u32(data, pos + 13 + d["k"])
        while pos:
            page = data[pos:pos + PAGE]
            for key, rec in leaf_entries(page, d["k"], d["mode"], suffix):
                print(key.hex(), rec)
                entries.append((key, rec))
            pos = u32(page, 7)
    if dat_path is not None:
        return 0 if check_against(data, dat_path, listed) else 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None))
