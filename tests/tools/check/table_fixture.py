"""Writes small, consistent table file sets from rows, for the checker's
tests. Indexes are bulk-loaded with a chosen page fill so that a few dozen
rows already give trees of several levels; free index pages and free blob
blocks can be added so that every list the checker walks is non-empty."""
import struct

PAGE = 4096
PAGE_DATA = 4083
BLOB_HEADER = 512
FIXED = {2: 4, 3: 4, 4: 2, 5: 2, 6: 4, 7: 8, 8: 8, 10: 4, 11: 8, 12: 2, 13: 4, 14: 10}


def phys(ftype, size):
    return size + 1 if ftype == 1 else FIXED.get(ftype, size)


def lstr(text, width):
    raw = text.encode("utf-8")
    return bytes([len(raw)]) + raw + bytes(width - 1 - len(raw))


def int_key(v, bits):
    return ((v & ((1 << bits) - 1)) ^ (1 << (bits - 1))).to_bytes(bits // 8, "big")


class Field:
    def __init__(self, name, ftype, size=0, sub=0):
        self.name, self.type, self.size, self.sub = name, ftype, size, sub
        self.phys = phys(ftype, size)
        self.autoinc = ftype == 6 and sub == 29


class Index:
    def __init__(self, name, fields, unique=False, descending=False, ci=False, mode=0,
                 field_desc=None):
        self.name, self.fields, self.unique = name, fields, unique
        self.descending, self.ci, self.mode = descending, ci, mode
        self.field_desc = field_desc or [descending] * len(fields)


class Table:
    """rows: list of dicts (field name -> Python value; None = null), or
    None for a deleted physical record. Blob values are bytes."""

    def __init__(self, fields, primary, secondary, rows, fill=6, free_pages=0,
                 free_blocks=0, block_size=512):
        self.fields, self.primary, self.secondary = fields, primary, secondary
        self.rows, self.fill, self.free_pages = rows, fill, free_pages
        self.free_blocks, self.block_size = free_blocks, block_size
        off = 9
        self.offsets = {}
        for f in fields:
            if f.autoinc:
                self.offsets[f.name] = 5
            else:
                self.offsets[f.name] = off
                off += f.phys + 1
        self.record_size = off
        self.no_pk = not primary.fields
        self.blob_fields = [f for f in fields if f.type == 3]

    # -- blob file --

    def _blobs(self, records):
        B = self.block_size
        room = B - 18
        out = bytearray(BLOB_HEADER)
        pos = BLOB_HEADER
        refs = {}
        for n, row in enumerate(self.rows, 1):
            if row is None:
                continue
            for f in self.blob_fields:
                value = row.get(f.name)
                if not value:
                    continue
                blocks = [value[i:i + room] for i in range(0, len(value), room)]
                refs[(n, f.name)] = pos
                for i, chunk in enumerate(blocks):
                    prev = pos - B if i else 0
                    nxt = pos + B if i + 1 < len(blocks) else 0
                    block = struct.pack("<IIHII", prev, nxt, len(chunk), n,
                                        len(value) if i == 0 else 0) + chunk
                    out += block + bytes(B - len(block))
                    pos += B
        free_head = 0
        for _ in range(self.free_blocks):
            out += struct.pack("<IIHII", 0, free_head, 0, 0, 0) + bytes(B - 18)
            free_head = pos
            pos += B
        out[8] = 3
        struct.pack_into("<II", out, 9, free_head, pos)
        return bytes(out), refs

    # -- data file --

    def _record(self, n, row, rid, blob_refs):
        r = bytearray(self.record_size)
        r[1:5] = struct.pack("<I", n)
        r[5:9] = struct.pack("<i", rid)
        for f in self.fields:
            if f.autoinc:
                continue
            o = self.offsets[f.name]
            v = row.get(f.name)
            if f.type == 3:
                v = blob_refs.get((n, f.name))
            if v is None:
                continue
            r[o] = 1
            if f.type == 1:
                raw = v.encode("utf-8")
                r[o + 1:o + 1 + len(raw)] = raw
            elif f.type in (2, 3, 6, 10):
                r[o + 1:o + 5] = struct.pack("<i", v)
            elif f.type == 5:
                r[o + 1:o + 3] = struct.pack("<h", v)
            elif f.type in (4, 12):
                r[o + 1:o + 3] = struct.pack("<H", int(v))
            elif f.type in (7, 11):
                r[o + 1:o + 9] = struct.pack("<d", v)
            elif f.type == 8:
                r[o + 1:o + 9] = struct.pack("<q", v)
            else:
                r[o + 1:o + 1 + f.phys] = v
        return r

    def _key(self, index, rec, rid, slot):
        parts = []
        for name, desc in zip(index.fields, index.field_desc):
            f = next(x for x in self.fields if x.name == name)
            if f.autoinc:
                marker, raw = 1, rec[5:9]
            else:
                o = self.offsets[name]
                marker, raw = rec[o], rec[o + 1:o + 1 + f.phys]
            if f.type == 1:
                data = bytes(c - 32 if index.ci and 97 <= c <= 122 else c for c in raw)
            elif f.type in (2, 6, 10):
                data = int_key(struct.unpack("<i", raw)[0], 32)
            elif f.type == 5:
                data = int_key(struct.unpack("<h", raw)[0], 16)
            elif f.type in (4, 12):
                data = struct.unpack("<H", raw)[0].to_bytes(2, "big")
            elif f.type in (7, 11):
                (v,) = struct.unpack("<d", raw)
                b = bytearray(struct.pack(">d", v))
                data = bytes(x ^ 255 for x in b) if v < 0 else bytes([b[0] | 0x80]) + bytes(b[1:])
            elif f.type == 8:
                data = int_key(struct.unpack("<q", raw)[0], 64)
            else:
                data = bytes(raw)
            part = bytes([marker]) + data
            if desc and not index.descending:
                part = bytearray(x ^ 255 for x in part)
                if f.type == 1:
                    part[-1] = 0
                part = bytes(part)
            parts.append(part)
        if slot > 0 and not index.unique:
            parts.append(int_key(rid, 32))
        return b"".join(parts)

    def key_size(self, index, slot):
        k = 0
        for name in index.fields:
            k += next(x for x in self.fields if x.name == name).phys + 1
        return k + (4 if slot > 0 and not index.unique else 0)

    def write(self, base):
        records = []
        ids = []
        blob, refs = self._blobs(records) if self.blob_fields else (None, {})
        deleted = []
        for n, row in enumerate(self.rows, 1):
            rid = n * 3
            ids.append(rid)
            if row is None:
                r = self._record(n, {}, rid, {})
                r[0] = 1
                deleted.append(n)
            else:
                r = self._record(n, row, rid, refs)
            records.append(r)
        # Deleted chain: last deleted first; without a primary key only the
        # last deleted one is the head and nothing links on.
        head = 0
        for n in deleted:
            records[n - 1][1:5] = struct.pack("<I", 0 if self.no_pk else head)
            head = n
        hdr = bytearray(127)
        struct.pack_into("<IIBIIIHHH", hdr, 0, 7, self.block_size, 3, head,
                         len(self.rows) + 1, max(ids, default=0), self.record_size,
                         len(self.fields), len(self.blob_fields))
        struct.pack_into("<HH", hdr, 0x6B, 1, 0)
        descs = bytearray()
        for i, f in enumerate(self.fields, 1):
            d = bytearray(768)
            struct.pack_into("<H", d, 0, i)
            d[2:84] = lstr(f.name, 82)
            d[84:90] = bytes([f.type, f.sub, f.size if f.type in (1, 9, 15) else 0, 0, f.phys, 0])
            struct.pack_into("<H", d, 90, self.offsets[f.name])
            descs += d
        with open(base + ".DAT", "wb") as out:
            out.write(bytes(hdr) + bytes(descs) + b"".join(bytes(r) for r in records))
        if blob is not None:
            with open(base + ".BLB", "wb") as out:
                out.write(blob)
        self._write_index(base, records, deleted)

    def _write_index(self, base, records, deleted):
        pages = {}
        end = [PAGE]

        def alloc():
            pos = end[0]
            end[0] += PAGE
            return pos

        hdr = bytearray(PAGE)
        hdr[8] = 3
        hdr[0x0D] = len(self.secondary)
        live = [n for n in range(1, len(records) + 1) if n not in deleted]
        slots = [(0, self.primary)] + [(i, x) for i, x in enumerate(self.secondary, 1)]
        for slot, index in slots:
            o = 0x0E + slot * 120
            if slot == 0 and self.no_pk:
                continue
            k = self.key_size(index, slot)
            d = bytearray(120)
            d[0:31] = lstr(index.name, 31)
            struct.pack_into("<H", d, 31, k)
            d[33:38] = bytes([index.descending, index.ci, index.unique, index.mode,
                              len(index.fields)])
            for i, name in enumerate(index.fields):
                d[38 + i] = 1 if index.field_desc[i] else 0
                number = next(j for j, x in enumerate(self.fields, 1) if x.name == name)
                struct.pack_into("<H", d, 54 + 2 * i, number)
            entries = sorted(((self._key(index, records[n - 1],
                                         struct.unpack("<i", records[n - 1][5:9])[0], slot), n)
                              for n in live), reverse=bool(index.descending))
            root = self._build(entries, k, index.mode, slot > 0 and not index.unique, alloc,
                               pages)
            struct.pack_into("<I", d, 86, root)
            hdr[o:o + 120] = d
        sysd = bytearray(120)
        sysd[0:31] = lstr("Sys Deleted", 31)
        struct.pack_into("<H", sysd, 31, 5)
        if not self.no_pk:
            entries = sorted((bytes([records[n - 1][0]]) + int_key(
                struct.unpack("<i", records[n - 1][5:9])[0], 32), n)
                for n in range(1, len(records) + 1))
            struct.pack_into("<I", sysd, 86, self._build(entries, 5, 0, False, alloc, pages))
        hdr[0x0E + 31 * 120:0x0E + 32 * 120] = sysd
        free = 0
        for _ in range(self.free_pages):
            pos = alloc()
            page = bytearray(PAGE)
            page[0] = 2
            struct.pack_into("<I", page, 7, free)
            pages[pos] = bytes(page)
            free = pos
        slot0 = 0 if not self.no_pk else len(self.secondary)
        struct.pack_into("<I", hdr, 0x0E + slot0 * 120 + 90, free)
        struct.pack_into("<I", hdr, 9, end[0])
        struct.pack_into("<I", hdr, 0xF86, len(live))
        hdr[0xF8A] = 1 if self.no_pk else 0
        image = bytearray(hdr) + bytearray(end[0] - PAGE)
        for pos, page in pages.items():
            image[pos:pos + PAGE] = page
        with open(base + ".IDX", "wb") as out:
            out.write(bytes(image))

    def _pack_leaf(self, entries, k, mode, suffix):
        out = bytearray()
        prev = None
        for key, rec in entries:
            if mode == 0:
                out += key + struct.pack("<I", rec)
                prev = key
                continue
            lead = 0
            if mode in (1, 3) and prev is not None:
                while lead < k and key[lead] == prev[lead]:
                    lead += 1
                if mode == 3:
                    lead = min(lead, 255)
            kept = 4 if suffix and (mode == 2 or (mode == 3 and k - lead >= 5)) else 0
            trail = 0
            if mode in (2, 3) and not (mode == 3 and k - lead < 5):
                end = k - kept
                length = (end - lead) % 256
                while trail < length and key[end - 1 - trail] == 0:
                    trail += 1
            counts = struct.pack("<H", lead) if mode == 1 else (
                struct.pack("<H", trail) if mode == 2 else bytes([lead, trail]))
            middle = key[lead:k - kept - trail]
            out += counts + middle + key[k - kept:] + struct.pack("<I", rec)
            prev = key
        return bytes(out)

    def _build(self, entries, k, mode, suffix, alloc, pages):
        if not entries:
            return 0
        fill = self.fill
        groups = [entries[i:i + fill] for i in range(0, len(entries), fill)]
        level = []  # (first key, position, subtree count, raw entries)
        for g in groups:
            level.append([g[0][0], alloc(), len(g), self._pack_leaf(g, k, mode, suffix), True])
        while True:
            only = len(level) == 1
            for i, (first, pos, count, body, leaf) in enumerate(level):
                kind = (3 if only else 2) if leaf else (0 if only else 1)
                prev = level[i - 1][1] if i else 0
                nxt = level[i + 1][1] if i + 1 < len(level) else 0
                packed = len(body) if leaf and mode else 0
                page = struct.pack("<BHIIH", kind, (count if leaf else len(body) // (k + 8)),
                                   prev, nxt, packed) + body
                assert len(page) <= PAGE
                pages[pos] = page + bytes(PAGE - len(page))
            if only:
                return level[0][1]
            upper = []
            for i in range(0, len(level), fill):
                g = level[i:i + fill]
                body = b"".join(e[0] + struct.pack("<II", e[1], e[2]) for e in g)
                upper.append([g[0][0], alloc(), sum(e[2] for e in g), body, False])
            level = upper
