#!/usr/bin/python3
"""Reads an index file from its byte layout alone and prints every index
in key order, for comparison with the engine's own view.

usage: index_file_reader.py FILE.IDX
"""
import struct
import sys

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
        "root": u32(b, o + 86),
        "free": u32(b, o + 90),
    }


def leaf_entries(page, k, mode, suffix):
    count = u16(page, 1)
    out = []
    if mode == 0:
        for i in range(count):
            o = 13 + i * (k + 4)
            out.append((page[o:o + k], u32(page, o + k)))
        return out
    o = 13
    prev = bytes(k)
    for _ in range(count):
        if mode == 1:
            lead, trail = u16(page, o), 0
        elif mode == 2:
            lead, trail = 0, u16(page, o)
        else:
            lead, trail = page[o], page[o + 1]
        o += 2
        kept = 0
        if suffix and (mode == 2 or (mode == 3 and k - lead >= 5)):
            kept = 4
        middle = k - lead - kept - trail
        if middle < 0:
            raise ValueError("counts exceed the key size")
        key = prev[:lead] + page[o:o + middle] + bytes(trail) + page[o + middle:o + middle + kept]
        o += middle + kept
        out.append((key, u32(page, o)))
        o += 4
        prev = key
    if o - 13 != u16(page, 11):
        raise ValueError("packed byte count differs")
    return out


def main(path):
    data = open(path, "rb").read()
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
            pos = u32(page, 7)


if __name__ == "__main__":
    main(sys.argv[1])
