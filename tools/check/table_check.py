#!/usr/bin/python3
"""Independent checker of a table's three files (data, index, blob).

Written from the byte layouts alone; it shares no code with the engine, so
the stress, crash and fuzz harnesses can use it as a second opinion on what
the engine wrote. It reads NAME.DAT, NAME.IDX and (when the table has blob
fields) NAME.BLB and checks:

  * data file: header fields, field descriptors and the record layout, every
    physical record (flags, links, ids, null bytes, stored values), the
    deleted chain (no cycle, only deleted members, its length);
  * index file: header, descriptors and key sizes, the record count, every
    index as a B-tree (page kinds, levels, sibling links, subtree counts,
    parent keys equal to the first key of the child, capacity, packed byte
    counts and compression counts, strict key order under the index's
    rules), the keys equal to the keys built from the live records, the
    system index "Sys Deleted" equal to the deleted flags and logical ids of
    all physical records, the free page lists, no page lost or shared;
  * blob file: header, the free chain, every live blob reference reaching a
    chain of the stated length owned by its record, no block in two chains
    or in a chain and the free list.

Tables with a password or a locale (language id not 0) are refused: the
checker cannot descramble or collate them.

Usage:
  table_check.py [--rows] [--json] PATH     PATH: the table name, with or
                                            without the .DAT extension
Exit status 0 when clean, 1 when faults were found, 2 when the files cannot
be read at all. Faults go to stdout one per line, each starting "FAULT ".
With --rows the live rows are printed as one JSON object per line:
  {"rec": physical number, "id": logical id, "fields": {name: value}}
values typed as JSON: strings, integers (dates as day numbers, times as
milliseconds, date-times as milliseconds, BCD as the stored integer),
booleans, floats, bytes as hex, blobs as {"size": n, "crc32": c} or null.
With --json a single summary object is printed instead of text.
"""
import json
import os
import struct
import sys
import zlib

DATA_HEADER = 127
FIELD_DESC = 768
INDEX_PAGE = 4096
PAGE_DATA = 4083
INDEX_HEADER_RECORDS = 0xF86
SYSTEM_SLOT = 31
BLOB_HEADER = 512
BLOCK_HEADER = 18
MAX_KEY = 1036

TYPE_STRING, TYPE_DATE, TYPE_BLOB, TYPE_BOOL, TYPE_SMALLINT, TYPE_INT = 1, 2, 3, 4, 5, 6
TYPE_FLOAT, TYPE_BCD, TYPE_BYTES, TYPE_TIME, TYPE_DATETIME, TYPE_WORD = 7, 8, 9, 10, 11, 12
TYPE_DWORD, TYPE_EXTENDED, TYPE_VARBYTES = 13, 14, 15
SUBTYPE_AUTOINC = 29
FIXED_SIZES = {2: 4, 3: 4, 4: 2, 5: 2, 6: 4, 7: 8, 8: 8, 10: 4, 11: 8, 12: 2, 13: 4, 14: 10}


class Unreadable(Exception):
    """The files cannot be read far enough to check anything else."""


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def i32(b, o):
    return struct.unpack_from("<i", b, o)[0]


def short_string(area):
    """A length-prefixed string; None when the length overruns its area."""
    n = area[0]
    if n > len(area) - 1:
        return None
    return area[1:1 + n]


def decode_text(raw):
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError:
        return raw.decode("cp1252", "replace")


def physical_size(ftype, size):
    if ftype == TYPE_STRING:
        return size + 1
    return FIXED_SIZES.get(ftype, size)


def field_offset(ftype, sub, computed, phys, running):
    """(offset of a field's null byte, running offset after it) by the
    record layout: autoincrement fields live in the record header, computed
    fields have no storage."""
    if ftype == TYPE_INT and sub == SUBTYPE_AUTOINC:
        return 5, running
    if computed:
        return 0, running
    return running, running + phys + 1


# ---- sortable key forms ----------------------------------------------------

def int_key(v, bits):
    mask = (1 << bits) - 1
    return ((v & mask) ^ (1 << (bits - 1))).to_bytes(bits // 8, "big")


def float_key(raw8):
    (v,) = struct.unpack("<d", raw8)
    b = bytearray(struct.pack(">d", v))
    if v < 0.0:
        return bytes(x ^ 0xFF for x in b)
    b[0] |= 0x80
    return bytes(b)


def key_part(field, marker, raw, case_insensitive):
    ftype = field["type"]
    if ftype == TYPE_STRING:
        data = bytearray(raw)
        if case_insensitive:
            data = bytearray(c - 32 if 0x61 <= c <= 0x7A else c for c in data)
    elif ftype in (TYPE_DATE, TYPE_INT, TYPE_TIME):
        data = int_key(i32(raw, 0), 32)
    elif ftype == TYPE_SMALLINT:
        data = int_key(struct.unpack_from("<h", raw, 0)[0], 16)
    elif ftype in (TYPE_BOOL, TYPE_WORD):
        data = u16(raw, 0).to_bytes(2, "big")
    elif ftype in (TYPE_FLOAT, TYPE_DATETIME):
        data = float_key(raw)
    elif ftype == TYPE_BCD:
        data = int_key(struct.unpack_from("<q", raw, 0)[0], 64)
    else:
        data = raw
    return bytes([marker]) + bytes(data)


def invert_part(part, is_string):
    inverted = bytearray(x ^ 0xFF for x in part)
    if is_string:
        inverted[-1] = 0
    return bytes(inverted)


def unpack_leaf(p, count, k, mode, suffix):
    """Entries (key, record, None) of a compressed leaf page, the offset
    after them, and the problems found. entries is None when the packing
    cannot be followed."""
    entries = []
    problems = []
    prev = bytes(k)
    o = 13
    for i in range(count):
        if o + 2 > 13 + PAGE_DATA:
            return None, 0, problems + ["entries overrun the page"]
        if mode == 1:
            lead, trail = u16(p, o), 0
        elif mode == 2:
            lead, trail = 0, u16(p, o)
        else:
            lead, trail = p[o], p[o + 1]
        o += 2
        kept = 4 if suffix and (mode == 2 or (mode == 3 and k - lead >= 5)) else 0
        middle = k - lead - kept - trail
        if middle < 0 or lead > k or (i == 0 and lead):
            return None, 0, problems + [
                "entry %d counts (lead %d, trail %d) do not fit key size %d" % (
                    i + 1, lead, trail, k)]
        if o + middle + kept + 4 > 13 + PAGE_DATA:
            return None, 0, problems + ["entries overrun the page"]
        key = prev[:lead] + p[o:o + middle] + bytes(trail) + p[o + middle:o + middle + kept]
        o += middle + kept
        rec = u32(p, o)
        o += 4
        # The counts must be the ones a writer computes, so two writers of
        # one page agree byte for byte.
        want_lead = 0
        if mode in (1, 3) and i > 0:
            while want_lead < k and key[want_lead] == prev[want_lead]:
                want_lead += 1
            if mode == 3:
                want_lead = min(want_lead, 255)
        want_trail = 0
        if mode in (2, 3):
            start = want_lead if mode == 3 else 0
            part_end = k - (4 if suffix and (mode == 2 or k - want_lead >= 5) else 0)
            length = (part_end - start) % 256
            while want_trail < length and key[part_end - 1 - want_trail] == 0:
                want_trail += 1
            if mode == 3 and k - want_lead < 5:
                want_trail = 0
        if (lead, trail) != (want_lead, want_trail):
            problems.append("entry %d stores counts (%d, %d), the key gives (%d, %d)" % (
                i + 1, lead, trail, want_lead, want_trail))
        entries.append((key, rec, None))
        prev = key
    return entries, o, problems


# ---- the checker -------------------------------------------------------------

class Checker:
    def __init__(self, base):
        self.base = base
        self.faults = []
        self.notes = []

    def fault(self, text):
        self.faults.append(text)

    # -- files --

    def _find(self, ext):
        folder = os.path.dirname(self.base) or "."
        name = os.path.basename(self.base) + ext
        exact = os.path.join(folder, name)
        if os.path.exists(exact):
            return exact
        for entry in os.listdir(folder):
            if entry.lower() == name.lower():
                return os.path.join(folder, entry)
        return None

    def load(self):
        path = self._find(".DAT")
        if path is None:
            raise Unreadable("no data file for %s" % self.base)
        with open(path, "rb") as f:
            self.dat = f.read()
        path = self._find(".IDX")
        if path is None:
            raise Unreadable("no index file for %s" % self.base)
        with open(path, "rb") as f:
            self.idx = f.read()
        path = self._find(".BLB")
        self.blb = None
        if path is not None:
            with open(path, "rb") as f:
                self.blb = f.read()

    # -- data file --

    def check_data_header(self):
        d = self.dat
        if len(d) < DATA_HEADER:
            raise Unreadable("data file shorter than its header (%d bytes)" % len(d))
        (self.data_counter, block, version, self.first_deleted, self.next_record,
         self.last_id, self.record_size, self.field_count,
         self.blob_count) = struct.unpack_from("<IIBIIIHHH", d, 0)
        self.block_size = block or 512
        if version != 3:
            raise Unreadable("data file version %d" % version)
        if d[0x56]:
            raise Unreadable("the table has a password; its records cannot be read here")
        self.language = u16(d, 0x67)
        if self.language:
            raise Unreadable("the table has a locale (language id %d)" % self.language)
        # 0x72 is set while a writer's write-back is under way and cleared
        # by its last write: set in files at rest, the writer stopped in the
        # middle and the files may disagree (the engine refuses to open).
        # With it, 0x73 names the record whose memo chain was being written.
        if d[0x72]:
            self.fault("data header: write-back mark set (0x72 = %d, memo of record %d):"
                       " a write-back did not finish" % (d[0x72], u32(d, 0x73)))
        elif any(d[0x73:0x77]):
            self.fault("data header: write-back record %d without the mark" % u32(d, 0x73))
        if any(d[0x77:DATA_HEADER]):
            self.fault("data header: reserved bytes 0x77..0x7E are not zero")
        for what, lo, hi in (("description", 0x23, 0x56), ("password", 0x57, 0x67)):
            if short_string(d[lo:hi]) is None:
                self.fault("data header: %s length overruns its area" % what)
        if not 1 <= self.field_count <= 1024:
            raise Unreadable("data header: field count %d" % self.field_count)
        if self.block_size <= BLOCK_HEADER:
            self.fault("data header: blob block size %d" % self.block_size)

    def check_fields(self):
        d = self.dat
        self.records_start = DATA_HEADER + FIELD_DESC * self.field_count
        if len(d) < self.records_start:
            raise Unreadable("data file shorter than its %d field descriptors" % self.field_count)
        self.fields = []
        running = 9
        blobs = 0
        names = set()
        for i in range(self.field_count):
            desc = d[DATA_HEADER + FIELD_DESC * i:DATA_HEADER + FIELD_DESC * (i + 1)]
            number = u16(desc, 0)
            raw_name = short_string(desc[2:84])
            name = decode_text(raw_name) if raw_name is not None else "#%d" % (i + 1)
            where = "field %d (%s)" % (i + 1, name)
            if raw_name is None or len(raw_name) > 30:
                self.fault("%s: name length out of bounds" % where)
            elif raw_name.strip() != raw_name or not raw_name:
                self.fault("%s: empty name or blanks around it" % where)
            if name.lower() in names:
                self.fault("%s: name repeats another field's" % where)
            names.add(name.lower())
            ftype, sub, size, prec, phys, pprec = desc[84:90]
            offset = u16(desc, 90)
            texts = [short_string(desc[lo:hi]) for lo, hi in ((94, 145), (145, 196), (196, 247),
                                                               (247, 503))]
            if any(t is None for t in texts):
                self.fault("%s: a text length overruns its area" % where)
            expr = texts[3] or b""
            if desc[93] or desc[503] or any(desc[504:768]):
                self.fault("%s: reserved or run-time bytes are not zero" % where)
            if number != i + 1:
                self.fault("%s: numbered %d" % (where, number))
            if ftype == 0:
                self.fault("%s: type 0" % where)
            if phys != physical_size(ftype, size) or pprec != prec:
                self.fault("%s: physical size %d, type and size give %d" % (
                    where, phys, physical_size(ftype, size)))
            autoinc = ftype == TYPE_INT and sub == SUBTYPE_AUTOINC
            want, running = field_offset(ftype, sub, bool(expr), phys, running)
            if offset != want:
                self.fault("%s: offset %d, layout gives %d" % (where, offset, want))
            if ftype == TYPE_BLOB:
                blobs += 1
            self.fields.append({"number": i + 1, "name": name, "type": ftype, "sub": sub,
                                "phys": phys, "offset": want, "autoinc": autoinc,
                                "computed": bool(expr), "required": desc[92]})
        if running != self.record_size:
            raise Unreadable("data header: record size %d, fields give %d" % (
                self.record_size, running))
        if blobs != self.blob_count:
            self.fault("data header: %d blob fields, descriptors have %d" % (
                self.blob_count, blobs))
        self.blob_fields = [f for f in self.fields if f["type"] == TYPE_BLOB]

    def check_records(self):
        d = self.dat
        body = len(d) - self.records_start
        if body % self.record_size:
            self.fault("data file: tail of %d bytes is not a whole record" % (
                body % self.record_size))
        count = body // self.record_size
        if count + 1 != self.next_record:
            self.fault("data file: %d physical records, header says next %d" % (
                count, self.next_record))
        self.physical = min(count, max(self.next_record - 1, 0))
        self.records = {}
        ids = {}
        for n in range(1, self.physical + 1):
            start = self.records_start + (n - 1) * self.record_size
            r = d[start:start + self.record_size]
            deleted, link, rid = r[0], u32(r, 1), i32(r, 5)
            where = "record %d" % n
            if deleted not in (0, 1):
                self.fault("%s: deleted flag %d" % (where, deleted))
            if deleted == 0 and link != n:
                self.fault("%s: live record says it is %d" % (where, link))
            if rid <= 0:
                self.fault("%s: logical id %d" % (where, rid))
            elif rid > self.last_id:
                self.fault("%s: logical id %d above the last id handed out (%d)" % (
                    where, rid, self.last_id))
            if rid in ids:
                self.fault("%s: logical id %d also used by record %d" % (where, rid, ids[rid]))
            ids[rid] = n
            for f in self.fields:
                if f["autoinc"] or f["computed"]:
                    continue
                flag = r[f["offset"]]
                raw = r[f["offset"] + 1:f["offset"] + 1 + f["phys"]]
                fw = "%s field %s" % (where, f["name"])
                if flag not in (0, 1):
                    self.fault("%s: null byte %d" % (fw, flag))
                elif flag == 0 and any(raw):
                    self.fault("%s: null but its value bytes are not zero" % fw)
                elif flag == 1:
                    self._check_value(fw, f, raw)
            self.records[n] = {"deleted": deleted == 1, "link": link, "id": rid, "bytes": r}

    def _check_value(self, where, f, raw):
        t = f["type"]
        if t == TYPE_STRING:
            if 0 not in raw:
                self.fault("%s: string without its terminating zero" % where)
            else:
                end = raw.index(0)
                if end == 0:
                    self.fault("%s: empty string marked not null" % where)
                elif any(raw[end:]):
                    self.fault("%s: bytes after the string's zero" % where)
                elif raw[end - 1] == 0x20:
                    self.fault("%s: string stored with trailing blanks" % where)
        elif t == TYPE_BOOL and u16(raw, 0) > 1:
            self.fault("%s: boolean stored as %d" % (where, u16(raw, 0)))
        elif t == TYPE_BLOB and i32(raw, 0) == 0:
            self.fault("%s: blob reference 0 marked not null" % where)
        elif t == TYPE_BLOB and i32(raw, 0) < 0:
            self.fault("%s: negative blob reference %d in the file" % (where, i32(raw, 0)))

    def check_deleted_chain(self):
        deleted = {n for n, r in self.records.items() if r["deleted"]}
        seen = []
        n = self.first_deleted
        while n:
            if n in seen:
                self.fault("deleted chain: cycle at record %d" % n)
                break
            if n not in self.records:
                self.fault("deleted chain: link to record %d of %d" % (n, self.physical))
                break
            if not self.records[n]["deleted"]:
                self.fault("deleted chain: record %d is live" % n)
                break
            seen.append(n)
            n = self.records[n]["link"]
        if self.no_primary_key:
            # Deleted records are never reused: each links to nothing and the
            # head is the last one deleted.
            if len(seen) > 1:
                self.fault("deleted chain: %d members in a table without primary key" % len(seen))
            linked = [m for m in deleted if self.records[m]["link"] != 0]
            if linked:
                self.fault("deleted chain: record %d links on in a table without primary key"
                           % linked[0])
        elif len(seen) != len(deleted):
            missing = sorted(deleted - set(seen))
            self.fault("deleted chain: %d members, %d records deleted%s" % (
                len(seen), len(deleted),
                " (first not chained: %d)" % missing[0] if missing else ""))

    # -- index file --

    def check_index_header(self):
        h = self.idx
        if len(h) < INDEX_PAGE:
            raise Unreadable("index file shorter than its header (%d bytes)" % len(h))
        if h[8] != 3:
            raise Unreadable("index file version %d" % h[8])
        self.index_end = u32(h, 9)
        self.secondary = h[0x0D]
        self.no_primary_key = h[0xF8A] != 0
        self.index_records = u32(h, INDEX_HEADER_RECORDS)
        if any(h[4:8]) or any(h[0xF0E:0xF86]) or any(h[0xF8C:INDEX_PAGE]):
            self.fault("index header: reserved bytes are not zero")
        if self.index_end < INDEX_PAGE or self.index_end % INDEX_PAGE:
            self.fault("index header: end position %d" % self.index_end)
        if len(h) % INDEX_PAGE:
            self.fault("index file: length %d is not whole pages" % len(h))
        if self.index_end != len(h) - len(h) % INDEX_PAGE:
            self.fault("index header: end position %d, file holds %d bytes" % (
                self.index_end, len(h)))
        if self.secondary > 30:
            raise Unreadable("index header: %d secondary indexes" % self.secondary)
        self.indexes = []
        for slot in list(range(self.secondary + 1)) + [SYSTEM_SLOT]:
            self.indexes.append(self._descriptor(slot))
        for slot in range(self.secondary + 1, 31):
            o = 0x0E + slot * 120
            if any(h[o:o + 120]):
                self.fault("index header: unused slot %d is not zero" % slot)

    def _descriptor(self, slot):
        h = self.idx
        o = 0x0E + slot * 120
        d = h[o:o + 120]
        raw_name = short_string(d[0:31])
        name = decode_text(raw_name) if raw_name is not None else "?"
        label = "primary index" if slot == 0 else "index %d (%s)" % (slot, name)
        ix = {"slot": slot, "name": name, "label": label, "k": u16(d, 31), "desc": d[33],
              "ci": d[34], "unique": d[35] or slot == 0 or slot == SYSTEM_SLOT,
              "mode": d[36], "nfields": d[37], "fdesc": list(d[38:54]),
              "fields": [u16(d, 54 + 2 * i) for i in range(16)], "root": u32(d, 86),
              "free": u32(d, 90)}
        if raw_name is None:
            self.fault("%s: name length overruns its area" % label)
        if any(d[94:120]):
            self.fault("%s: reserved descriptor bytes are not zero" % label)
        if ix["mode"] > 3:
            self.fault("%s: compression mode %d" % (label, ix["mode"]))
            ix["mode"] = 0
        if slot == SYSTEM_SLOT:
            if name != "Sys Deleted" or ix["k"] != 5 or ix["mode"] or ix["nfields"]:
                self.fault("system index: descriptor is not \"Sys Deleted\", size 5, mode 0, "
                           "no fields")
            ix["k"] = 5
            ix["mode"] = 0
            ix["key_fields"] = []
            ix["suffix"] = False
            return ix
        if slot == 0 and name:
            self.fault("primary index: has a name")
        if slot > 0 and not name:
            self.fault("%s: no name" % label)
        if ix["nfields"] > 16:
            self.fault("%s: %d key fields" % (label, ix["nfields"]))
            ix["nfields"] = 16
        key_fields = []
        for i in range(16):
            number = ix["fields"][i]
            if i >= ix["nfields"]:
                if number:
                    self.fault("%s: field number %d beyond its field count" % (label, number))
                continue
            if not 1 <= number <= self.field_count:
                self.fault("%s: key field number %d" % (label, number))
                continue
            f = self.fields[number - 1]
            if f["type"] == TYPE_BLOB or f["computed"]:
                self.fault("%s: key field %s is a blob or computed field" % (label, f["name"]))
            key_fields.append((f, ix["fdesc"][i] != 0))
        ix["key_fields"] = key_fields
        ix["suffix"] = slot > 0 and not ix["unique"]
        want = sum(f["phys"] + 1 for f, _ in key_fields) + (4 if ix["suffix"] else 0)
        if slot == 0 and self.no_primary_key:
            if ix["nfields"] or ix["k"] or ix["root"]:
                self.fault("primary index: defined in a table marked without primary key")
        else:
            if ix["k"] != want:
                self.fault("%s: key size %d, its fields give %d" % (label, ix["k"], want))
            if not 1 <= want <= MAX_KEY:
                self.fault("%s: key size %d out of bounds" % (label, want))
            if slot == 0 and not ix["nfields"]:
                self.fault("primary index: no key fields in a table with a primary key")
        return ix

    def page(self, pos):
        return self.idx[pos:pos + INDEX_PAGE]

    def page_position_ok(self, pos):
        return pos >= INDEX_PAGE and pos % INDEX_PAGE == 0 and pos + INDEX_PAGE <= len(self.idx) \
            and pos < self.index_end

    def decode_page(self, ix, pos):
        """(kind, entries, prev, next) of a page; entries are (key, pointer,
        count) for interior pages and (key, record, None) for leaves.
        Faults in the packing are reported here."""
        p = self.page(pos)
        label = "%s page %d" % (ix["label"], pos)
        kind, count, prev, nxt, packed = p[0], u16(p, 1), u32(p, 3), u32(p, 7), u16(p, 11)
        k = ix["k"]
        entries = []
        if kind in (0, 1):
            if count > PAGE_DATA // (k + 10):
                self.fault("%s: %d entries, capacity %d" % (label, count, PAGE_DATA // (k + 10)))
            if count * (k + 8) > PAGE_DATA:
                return kind, None, prev, nxt
            for i in range(count):
                o = 13 + i * (k + 8)
                entries.append((p[o:o + k], u32(p, o + k), u32(p, o + k + 4)))
            end = 13 + count * (k + 8)
            if packed:
                self.fault("%s: packed byte count %d in an interior page" % (label, packed))
        elif kind in (2, 3):
            mode = ix["mode"]
            if mode == 0:
                if count > PAGE_DATA // (k + 6):
                    self.fault("%s: %d entries, capacity %d" % (label, count,
                                                               PAGE_DATA // (k + 6)))
                if count * (k + 4) > PAGE_DATA:
                    return kind, None, prev, nxt
                for i in range(count):
                    o = 13 + i * (k + 4)
                    entries.append((p[o:o + k], u32(p, o + k), None))
                end = 13 + count * (k + 4)
                if packed:
                    self.fault("%s: packed byte count %d in an uncompressed leaf" % (label, packed))
            else:
                entries, end = self._unpack_leaf(ix, p, count, label)
                if entries is None:
                    return kind, None, prev, nxt
                if end - 13 != packed:
                    self.fault("%s: packed byte count %d, entries take %d" % (label, packed,
                                                                              end - 13))
        else:
            self.fault("%s: page kind %d" % (label, kind))
            return kind, None, prev, nxt
        if any(p[end:]):
            self.fault("%s: bytes after the entries are not zero" % label)
        return kind, entries, prev, nxt

    def _unpack_leaf(self, ix, p, count, label):
        entries, end, problems = unpack_leaf(p, count, ix["k"], ix["mode"], ix["suffix"])
        for text in problems:
            self.fault("%s: %s" % (label, text))
        return entries, end

    def compare(self, ix, a, b):
        r = (a > b) - (a < b)
        return -r if ix["desc"] and ix["slot"] != SYSTEM_SLOT else r

    def walk_index(self, ix, owner):
        """Walks one B-tree; gives its leaf entries in order. owner maps page
        positions to the index that uses them (shared pages are faults)."""
        label = ix["label"]
        root = ix["root"]
        if not root:
            return []
        if not self.page_position_ok(root):
            self.fault("%s: root position %d out of the file" % (label, root))
            return None
        levels = []  # per depth, the page positions in order
        leaves = []
        leaf_depths = set()
        ok = [True]

        def visit(pos, depth, is_root, first_key):
            if pos in owner:
                self.fault("%s: page %d also used by %s" % (label, pos, owner[pos]))
                ok[0] = False
                return 0
            owner[pos] = label
            kind, entries, prev, nxt = self.decode_page(ix, pos)
            if entries is None:
                ok[0] = False
                return 0
            where = "%s page %d" % (label, pos)
            if is_root and kind not in (0, 3):
                self.fault("%s: root of kind %d" % (where, kind))
            if not is_root and kind not in (1, 2):
                self.fault("%s: kind %d below the root" % (where, kind))
            if not entries:
                self.fault("%s: no entries" % where)
                ok[0] = False
                return 0
            if first_key is not None and entries[0][0] != first_key:
                self.fault("%s: parent key differs from the page's first key" % where)
            while len(levels) <= depth:
                levels.append([])
            levels[depth].append((pos, prev, nxt))
            if kind in (2, 3):
                leaf_depths.add(depth)
                leaves.extend(entries)
                return len(entries)
            total = 0
            for key, child, count in entries:
                if not self.page_position_ok(child):
                    self.fault("%s: child position %d out of the file" % (where, child))
                    ok[0] = False
                    continue
                got = visit(child, depth + 1, False, key)
                if got != count and ok[0]:
                    self.fault("%s: subtree count %d for page %d, it holds %d" % (
                        where, count, child, got))
                total += got
            return total

        visit(root, 0, True, None)
        if not ok[0]:
            return None
        # Every leaf at the same depth, and the sibling links of each level
        # in the order of the tree.
        if len(leaf_depths) > 1:
            self.fault("%s: leaves at different depths" % label)
        for depth, row in enumerate(levels):
            for i, (pos, prev, nxt) in enumerate(row):
                want_prev = row[i - 1][0] if i else 0
                want_next = row[i + 1][0] if i + 1 < len(row) else 0
                if prev != want_prev or nxt != want_next:
                    self.fault("%s page %d: sibling links (%d, %d), level %d gives (%d, %d)" % (
                        label, pos, prev, nxt, depth, want_prev, want_next))
        for i in range(1, len(leaves)):
            if self.compare(ix, leaves[i - 1][0], leaves[i][0]) >= 0:
                self.fault("%s: keys out of order at entry %d (%s, %s)" % (
                    label, i + 1, leaves[i - 1][0].hex(), leaves[i][0].hex()))
                break
        return leaves

    def walk_free_pages(self, ix, owner):
        pos = ix["free"]
        seen = 0
        while pos:
            if not self.page_position_ok(pos):
                self.fault("%s: free list reaches position %d" % (ix["label"], pos))
                return
            if pos in owner:
                self.fault("%s: free page %d also used by %s" % (ix["label"], pos, owner[pos]))
                return
            owner[pos] = ix["label"] + " free list"
            p = self.page(pos)
            if u16(p, 1) or any(p[13:]):
                self.fault("%s: free page %d holds entries" % (ix["label"], pos))
            seen += 1
            pos = u32(p, 7)

    def record_key(self, ix, rec):
        r = rec["bytes"]
        parts = []
        for f, descending in ix["key_fields"]:
            if f["autoinc"]:
                part = key_part(f, 1, r[5:9], False)
            else:
                o = f["offset"]
                part = key_part(f, r[o], r[o + 1:o + 1 + f["phys"]], ix["ci"])
            if descending and not ix["desc"]:
                part = invert_part(part, f["type"] == TYPE_STRING)
            parts.append(part)
        if ix["suffix"]:
            parts.append(int_key(rec["id"], 32))
        return b"".join(parts)

    def check_indexes(self):
        live = {n: r for n, r in self.records.items() if not r["deleted"]}
        if self.index_records != len(live):
            self.fault("index header: record count %d, %d live records" % (
                self.index_records, len(live)))
        owner = {}
        for ix in self.indexes:
            leaves = self.walk_index(ix, owner)
            if leaves is None:
                continue
            if ix["slot"] == SYSTEM_SLOT:
                if self.no_primary_key:
                    want = []
                else:
                    want = [(bytes([1 if r["deleted"] else 0]) + int_key(r["id"], 32), n)
                            for n, r in self.records.items()]
            elif ix["slot"] == 0 and self.no_primary_key:
                want = []
            else:
                want = [(self.record_key(ix, r), n) for n, r in live.items()]
            self._compare_entries(ix, [(k, rec) for k, rec, _ in leaves], want)
        for ix in self.indexes:
            self.walk_free_pages(ix, owner)
        for pos in range(INDEX_PAGE, min(self.index_end, len(self.idx)), INDEX_PAGE):
            if pos not in owner:
                self.fault("index file: page %d belongs to no index and no free list" % pos)

    def _compare_entries(self, ix, have, want):
        label = ix["label"]
        have_set = {}
        for key, rec in have:
            have_set.setdefault(rec, []).append(key)
        want_map = {rec: key for key, rec in want}
        for rec, keys in have_set.items():
            if len(keys) > 1:
                self.fault("%s: record %d has %d entries" % (label, rec, len(keys)))
            if rec not in want_map:
                what = "deleted" if rec in self.records else "not in the data file"
                self.fault("%s: entry for record %d, which is %s" % (label, rec, what))
            elif want_map[rec] not in keys:
                self.fault("%s: record %d has key %s, its fields give %s" % (
                    label, rec, keys[0].hex(), want_map[rec].hex()))
        for rec in want_map:
            if rec not in have_set:
                self.fault("%s: no entry for record %d" % (label, rec))
        if len(want_map) != len(want):
            self.fault("%s: two records build the same key" % label)

    # -- blob file --

    def check_blobs(self):
        if not self.blob_fields:
            return
        b = self.blb
        if b is None:
            self.fault("blob file: missing for a table with blob fields")
            return
        if len(b) < BLOB_HEADER:
            self.fault("blob file: shorter than its header")
            return
        if b[8] != 3:
            self.fault("blob file: version %d" % b[8])
            return
        B = self.block_size
        free_head, self.blob_end = u32(b, 9), u32(b, 13)
        if any(b[4:8]) or any(b[18:BLOB_HEADER]):
            self.fault("blob header: reserved bytes are not zero")
        if self.blob_end < BLOB_HEADER or (self.blob_end - BLOB_HEADER) % B:
            self.fault("blob header: end position %d" % self.blob_end)
        if self.blob_end != len(b):
            self.fault("blob header: end position %d, file holds %d bytes" % (self.blob_end,
                                                                              len(b)))
        owner = {}

        def position_ok(pos):
            return (pos >= BLOB_HEADER and (pos - BLOB_HEADER) % B == 0 and
                    pos < self.blob_end and pos + B <= len(b))

        pos = free_head
        while pos:
            if not position_ok(pos):
                self.fault("blob free chain: reaches position %d" % pos)
                break
            if pos in owner:
                self.fault("blob free chain: block %d met twice" % pos)
                break
            owner[pos] = "the free chain"
            pos = u32(b, pos + 4)
        self.blob_sums = {}
        for n, r in self.records.items():
            for f in self.blob_fields:
                raw = r["bytes"][f["offset"]:f["offset"] + 5]
                ref = i32(raw, 1)
                where = "record %d field %s" % (n, f["name"])
                if (raw[0] != 0) != (ref != 0):
                    self.fault("%s: null byte %d with blob reference %d" % (where, raw[0], ref))
                if ref == 0:
                    continue
                if r["deleted"]:
                    self.fault("%s: deleted record still refers to blob %d" % (where, ref))
                    continue
                self.blob_sums[(n, f["name"])] = self._walk_chain(where, n, ref, position_ok,
                                                                  owner)

    def _walk_chain(self, where, n, ref, position_ok, owner):
        b = self.blb
        B = self.block_size
        room = B - BLOCK_HEADER
        pos, prev, got, total = ref, 0, 0, None
        data = bytearray()
        while pos:
            if not position_ok(pos):
                self.fault("%s: blob chain reaches position %d" % (where, pos))
                return None
            if pos in owner:
                self.fault("%s: blob block %d also in %s" % (where, pos, owner[pos]))
                return None
            owner[pos] = where
            prev_link, nxt, used, rec, size = struct.unpack_from("<IIHII", b, pos)
            if total is None:
                total = size
                if size < 1:
                    self.fault("%s: blob of total size %d" % (where, size))
                    return None
            elif size:
                self.fault("%s: block %d inside the chain has total size %d" % (where, pos, size))
            if prev_link != prev:
                self.fault("%s: block %d links back to %d, not %d" % (where, pos, prev_link, prev))
            if rec != n:
                self.fault("%s: block %d belongs to record %d" % (where, pos, rec))
            want = min(room, total - got)
            if used != want:
                self.fault("%s: block %d holds %d bytes, %d expected" % (where, pos, used, want))
                return None
            data += b[pos + BLOCK_HEADER:pos + BLOCK_HEADER + used]
            got += used
            prev, pos = pos, nxt
            if got >= total and pos:
                self.fault("%s: chain goes on past its %d bytes" % (where, total))
                return None
        if got != total:
            self.fault("%s: chain of %d bytes, first block says %d" % (where, got, total))
            return None
        return {"size": total, "crc32": zlib.crc32(bytes(data))}

    # -- rows --

    def row_value(self, n, f, r):
        if f["autoinc"]:
            return r["id"]
        if f["computed"]:
            return None
        o = f["offset"]
        if r["bytes"][o] == 0:
            return None
        raw = r["bytes"][o + 1:o + 1 + f["phys"]]
        t = f["type"]
        if t == TYPE_STRING:
            end = raw.index(0) if 0 in raw else len(raw)
            return decode_text(raw[:end])
        if t in (TYPE_DATE, TYPE_INT, TYPE_TIME):
            return i32(raw, 0)
        if t == TYPE_SMALLINT:
            return struct.unpack_from("<h", raw, 0)[0]
        if t in (TYPE_WORD, ):
            return u16(raw, 0)
        if t == TYPE_BOOL:
            return u16(raw, 0) != 0
        if t == TYPE_DWORD:
            return u32(raw, 0)
        if t in (TYPE_FLOAT, TYPE_DATETIME):
            return struct.unpack_from("<d", raw, 0)[0]
        if t == TYPE_BCD:
            return struct.unpack_from("<q", raw, 0)[0]
        if t == TYPE_BLOB:
            return getattr(self, "blob_sums", {}).get((n, f["name"]))
        return raw.hex()

    def rows(self):
        out = []
        for n, r in sorted(self.records.items()):
            if r["deleted"]:
                continue
            out.append({"rec": n, "id": r["id"],
                        "fields": {f["name"]: self.row_value(n, f, r) for f in self.fields}})
        return out

    def run(self):
        self.load()
        self.check_data_header()
        self.check_fields()
        self.check_index_header()
        self.check_records()
        self.check_deleted_chain()
        self.check_indexes()
        self.check_blobs()
        return self.faults


def check_table(base):
    """Checks a table; gives (faults, live rows). Raises Unreadable."""
    if base.upper().endswith(".DAT"):
        base = base[:-4]
    c = Checker(base)
    faults = c.run()
    return faults, c.rows()


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    flags = {a for a in argv[1:] if a.startswith("--")}
    if len(args) != 1 or flags - {"--rows", "--json"}:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        faults, rows = check_table(args[0])
    except (Unreadable, OSError) as e:
        if "--json" in flags:
            print(json.dumps({"unreadable": str(e)}))
        else:
            print("UNREADABLE " + str(e))
        return 2
    if "--json" in flags:
        print(json.dumps({"faults": faults, "live": len(rows),
                          "rows": rows if "--rows" in flags else None}))
    else:
        for text in faults:
            print("FAULT " + text)
        if "--rows" in flags:
            for row in rows:
                print(json.dumps(row, sort_keys=True))
        print("%d live rows, %d faults" % (len(rows), len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
