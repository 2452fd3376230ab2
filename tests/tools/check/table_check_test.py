#!/usr/bin/python3
"""The table checker on consistent table sets and on hand-damaged copies:
every damage must be found, with its message, and nothing else."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
sys.path.insert(0, HERE)

import table_check  # noqa: E402
from table_fixture import Field, Index, Table  # noqa: E402

PAGE = 4096


def event_table(mode=0, fill=4, free_pages=2, free_blocks=2):
    fields = [Field("recnum", 6, sub=29), Field("sortnum", 6), Field("Type", 1, 30),
              Field("Category", 5), Field("EventDate", 11), Field("UseYear", 4),
              Field("title", 1, 46), Field("Note", 3, sub=22)]
    rows = []
    for i in range(1, 61):
        if i % 7 == 0:
            rows.append(None)
            continue
        rows.append({"sortnum": (i * 37) % 11 - 5, "Type": "Main" if i % 3 else "Work",
                     "Category": i % 12, "EventDate": 63e12 + i * 86400000.0,
                     "UseYear": i % 2 == 0, "title": "event %d" % i if i % 5 else None,
                     "Note": (b"memo %d " % i) * (i * 7) if i % 4 else None})
    return Table(fields, Index("", ["recnum"], unique=True),
                 [Index("By Date", ["sortnum"]),
                  Index("ByTitle", ["title", "Type"], ci=True, mode=mode),
                  Index("Back", ["Type", "sortnum"], mode=mode, field_desc=[True, False]),
                  Index("Desc", ["EventDate"], unique=True, descending=True, mode=mode)],
                 rows, fill=fill, free_pages=free_pages, free_blocks=free_blocks)


def nopk_table():
    fields = [Field("Name", 1, 20), Field("Amount", 8), Field("When", 2), Field("Flag", 12)]
    rows = [None if i % 5 == 2 else {"Name": "n%02d" % (i % 9), "Amount": i * 10000 - 70000,
                                     "When": 738000 + i, "Flag": i}
            for i in range(1, 31)]
    return Table(fields, Index("", []), [Index("Name", ["Name", "Amount"], mode=1)], rows,
                 fill=3)


def run(base, *flags):
    return subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "check",
                                                           "table_check.py")] + list(flags)
                          + [base], capture_output=True, text=True)


class Files:
    """A written table set in a temporary folder, with byte access."""

    def __init__(self, table):
        self.dir = tempfile.mkdtemp()
        self.base = os.path.join(self.dir, "T")
        table.write(self.base)

    def read(self, ext):
        with open(self.base + ext, "rb") as f:
            return bytearray(f.read())

    def write(self, ext, data):
        with open(self.base + ext, "wb") as f:
            f.write(data)

    def close(self):
        shutil.rmtree(self.dir)


class CleanTables(unittest.TestCase):
    def test_consistent_sets_are_clean_in_every_compression_mode(self):
        for mode in range(4):
            for fill in (2, 4, 30):
                with self.subTest(mode=mode, fill=fill):
                    files = Files(event_table(mode=mode, fill=fill))
                    try:
                        faults, rows = table_check.check_table(files.base)
                        self.assertEqual(faults, [])
                        self.assertEqual(len(rows), 60 - 8)
                    finally:
                        files.close()

    def test_table_without_primary_key_is_clean(self):
        files = Files(nopk_table())
        try:
            faults, rows = table_check.check_table(files.base)
            self.assertEqual(faults, [])
            self.assertEqual(len(rows), 24)
        finally:
            files.close()

    def test_rows_print_typed_values_and_memo_checksums(self):
        files = Files(event_table())
        try:
            out = run(files.base, "--rows")
            self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
            rows = [json.loads(line) for line in out.stdout.splitlines() if line.startswith("{")]
            first = rows[0]
            self.assertEqual(first["rec"], 1)
            self.assertEqual(first["id"], 3)
            f = first["fields"]
            self.assertEqual(f["recnum"], 3)
            self.assertEqual(f["Type"], "Main")
            self.assertIs(f["UseYear"], False)
            self.assertEqual(f["EventDate"], 63e12 + 86400000.0)
            memo = b"memo 1 " * 7
            import zlib
            self.assertEqual(f["Note"], {"size": len(memo), "crc32": zlib.crc32(memo)})
            self.assertIsNone(rows[3]["fields"]["Note"])  # record 4: no memo
        finally:
            files.close()


def index_slot(idx, slot):
    return 0x0E + slot * 120


def root_of(idx, slot):
    return struct.unpack_from("<I", idx, index_slot(idx, slot) + 86)[0]


def first_leaf(idx, slot):
    pos = root_of(idx, slot)
    k = struct.unpack_from("<H", idx, index_slot(idx, slot) + 31)[0]
    while idx[pos] in (0, 1):
        pos = struct.unpack_from("<I", idx, pos + 13 + k)[0]
    return pos


def record_at(dat, n):
    nfields, size = struct.unpack_from("<H", dat, 0x17)[0], struct.unpack_from("<H", dat, 0x15)[0]
    return 127 + 768 * nfields + (n - 1) * size


def blob_ref(dat, n):
    # Note is the last field; its reference is the record's last 4 bytes.
    size = struct.unpack_from("<H", dat, 0x15)[0]
    return struct.unpack_from("<i", dat, record_at(dat, n) + size - 4)[0]


def put32(b, o, v):
    struct.pack_into("<I", b, o, v)


# Each damage: what it does, the file, the change, a text the fault names.
def d_live_flag(f):
    dat = f.read(".DAT")
    dat[record_at(dat, 7)] = 0  # a deleted record comes back
    f.write(".DAT", dat)


def d_chain_cycle(f):
    dat = f.read(".DAT")
    put32(dat, record_at(dat, 7) + 1, 56)  # 7 -> 56 -> ... -> 7
    f.write(".DAT", dat)


def d_chain_short(f):
    dat = f.read(".DAT")
    put32(dat, record_at(dat, 14) + 1, 0)
    f.write(".DAT", dat)


def d_string_tail(f):
    dat = f.read(".DAT")
    dat[record_at(dat, 1) + 28] = ord("x")  # behind the Type text's zero
    f.write(".DAT", dat)


def d_record_count(f):
    idx = f.read(".IDX")
    put32(idx, 0xF86, struct.unpack_from("<I", idx, 0xF86)[0] + 1)
    f.write(".IDX", idx)


def d_key_bytes(f):
    idx = f.read(".IDX")
    leaf = first_leaf(idx, 1)
    idx[leaf + 13 + 2] ^= 0x01  # sortnum of the first entry, stays in order
    f.write(".IDX", idx)


def d_key_order(f):
    idx = f.read(".IDX")
    leaf = first_leaf(idx, 0)
    k = 5
    a, b = leaf + 13, leaf + 13 + k + 4
    first, second = bytes(idx[a:a + k + 4]), bytes(idx[b:b + k + 4])
    idx[a:a + k + 4], idx[b:b + k + 4] = second, first
    f.write(".IDX", idx)


def d_subtree_count(f):
    idx = f.read(".IDX")
    root = root_of(idx, 0)
    put32(idx, root + 13 + 5 + 4, struct.unpack_from("<I", idx, root + 13 + 9)[0] + 1)
    f.write(".IDX", idx)


def d_sibling(f):
    idx = f.read(".IDX")
    leaf = first_leaf(idx, 0)
    put32(idx, leaf + 7, 0)
    f.write(".IDX", idx)


def d_sys_deleted(f):
    idx = f.read(".IDX")
    leaf = first_leaf(idx, 31)
    idx[leaf + 13] ^= 1  # a live record's entry claims it deleted
    f.write(".IDX", idx)


def d_free_cycle(f):
    idx = f.read(".IDX")
    head = struct.unpack_from("<I", idx, index_slot(idx, 0) + 90)[0]
    put32(idx, head + 7, head)
    f.write(".IDX", idx)


def d_lost_page(f):
    idx = f.read(".IDX")
    put32(idx, index_slot(idx, 0) + 90, 0)
    f.write(".IDX", idx)


def d_shared_page(f):
    idx = f.read(".IDX")
    put32(idx, index_slot(idx, 4) + 86, root_of(idx, 3))
    f.write(".IDX", idx)


def d_key_size(f):
    idx = f.read(".IDX")
    struct.pack_into("<H", idx, index_slot(idx, 1) + 31, 10)
    f.write(".IDX", idx)


def d_blob_length(f):
    dat, blb = f.read(".DAT"), f.read(".BLB")
    put32(blb, blob_ref(dat, 2) + 14, 5000)
    f.write(".BLB", blb)


def d_blob_owner(f):
    dat, blb = f.read(".DAT"), f.read(".BLB")
    put32(blb, blob_ref(dat, 3) + 10, 9)
    f.write(".BLB", blb)


def d_blob_shared(f):
    dat = f.read(".DAT")
    size = struct.unpack_from("<H", dat, 0x15)[0]
    struct.pack_into("<i", dat, record_at(dat, 5) + size - 4, blob_ref(dat, 6))
    f.write(".DAT", dat)


def d_blob_free_and_used(f):
    dat, blb = f.read(".DAT"), f.read(".BLB")
    put32(blb, 9, blob_ref(dat, 1))
    f.write(".BLB", blb)


def d_blob_back_link(f):
    dat, blb = f.read(".DAT"), f.read(".BLB")
    first = blob_ref(dat, 11)
    second = struct.unpack_from("<I", blb, first + 4)[0]
    put32(blb, second, 512)
    f.write(".BLB", blb)


def d_compression_count(f):
    idx = f.read(".IDX")
    leaf = first_leaf(idx, 2)
    idx[leaf + 13] += 1  # mode 3: leading count of the first entry
    f.write(".IDX", idx)


def d_data_tail(f):
    dat = f.read(".DAT")
    f.write(".DAT", dat + b"\0" * 5)


def d_write_back_mark(f):
    dat = f.read(".DAT")
    dat[0x72] = 1
    f.write(".DAT", dat)


def d_reserved_byte(f):
    dat = f.read(".DAT")
    dat[0x7E] = 1
    f.write(".DAT", dat)


DAMAGES = [
    ("deleted record made live", d_live_flag, "live record says it is"),
    ("deleted chain loops", d_chain_cycle, "deleted chain: cycle at record"),
    ("deleted chain cut short", d_chain_short, "deleted chain: 7 members, 8 records deleted"),
    ("bytes behind a string's zero", d_string_tail, "bytes after the string's zero"),
    ("record count in the index header", d_record_count, "record count 53, 52 live records"),
    ("key bytes differ from the record", d_key_bytes, "its fields give"),
    ("two keys swapped", d_key_order, "keys out of order"),
    ("subtree count", d_subtree_count, "subtree count"),
    ("sibling link cut", d_sibling, "sibling links"),
    ("system index entry flag", d_sys_deleted, "Sys Deleted"),
    ("free page list loops", d_free_cycle, "free page"),
    ("free page list dropped", d_lost_page, "belongs to no index and no free list"),
    ("two indexes share a root", d_shared_page, "also used by"),
    ("stored key size", d_key_size, "key size 10, its fields give 9"),
    ("blob total size", d_blob_length, "holds 98 bytes, 494 expected"),
    ("blob block of another record", d_blob_owner, "belongs to record 9"),
    ("two records share a blob", d_blob_shared, "also in record 5"),
    ("blob block both used and free", d_blob_free_and_used, "also in the free chain"),
    ("blob back link", d_blob_back_link, "links back to 512"),
    ("leaf compression count", d_compression_count, "counts"),
    ("partial record at the end", d_data_tail, "is not a whole record"),
    ("write-back mark left set", d_write_back_mark, "write-back mark set"),
    ("reserved header byte", d_reserved_byte, "reserved bytes 0x77..0x7E"),
]


class DamagedTables(unittest.TestCase):
    def test_each_damage_is_found_with_its_message(self):
        for what, damage, message in DAMAGES:
            with self.subTest(damage=what):
                files = Files(event_table(mode=3))
                try:
                    damage(files)
                    out = run(files.base)
                    self.assertEqual(out.returncode, 1, out.stdout + out.stderr)
                    faults = [line for line in out.stdout.splitlines()
                              if line.startswith("FAULT ")]
                    self.assertTrue(any(message in line for line in faults),
                                    "%r not in:\n%s" % (message, "\n".join(faults)))
                finally:
                    files.close()

    def test_unreadable_files_give_status_2(self):
        cases = [
            ("version", ".DAT", lambda b: b.__setitem__(8, 4), "data file version 4"),
            ("password", ".DAT", lambda b: b.__setitem__(0x56, 1), "password"),
            ("record size", ".DAT", lambda b: struct.pack_into("<H", b, 0x15, 99),
             "record size 99"),
            ("index version", ".IDX", lambda b: b.__setitem__(8, 2), "index file version 2"),
            ("cut index", ".IDX", lambda b: b.__delitem__(slice(100, None)),
             "index file shorter"),
        ]
        for what, ext, change, message in cases:
            with self.subTest(case=what):
                files = Files(event_table())
                try:
                    data = files.read(ext)
                    change(data)
                    files.write(ext, data)
                    out = run(files.base)
                    self.assertEqual(out.returncode, 2, out.stdout)
                    self.assertIn(message, out.stdout)
                finally:
                    files.close()


if __name__ == "__main__":
    unittest.main()
