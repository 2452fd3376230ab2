#!/usr/bin/python3
"""Journal replay against table sets: what the journals say must be what
the files hold, with the one operation in flight whole, absent or without
its memo."""
import json
import os
import shutil
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
sys.path.insert(0, HERE)

import journal_replay  # noqa: E402
from table_fixture import Field, Index, Table  # noqa: E402

FIELDS = [Field("recnum", 6, sub=29), Field("sortnum", 6), Field("Type", 1, 30),
          Field("title", 1, 46), Field("Evtfontcolor", 6), Field("Note", 3, sub=22)]


def memo(i):
    return b"note %d " % i * (i * 11)


def row(i, counter=None):
    return {"sortnum": 20200000 + i, "Type": "Main", "title": "w1s%d" % i,
            "Evtfontcolor": counter if counter is not None else i,
            "Note": memo(i) if i % 2 else None}


def journal_row(i, title=None, with_memo=True):
    r = {"sortnum": 20200000 + i, "Type": "Main", "title": title or "w1s%d" % i}
    if with_memo:
        m = memo(i) if i % 2 else None
        r["Note"] = {"size": len(m), "crc32": zlib.crc32(m)} if m else None
    return r


def build(rows):
    """rows: physical records in order (None = deleted). Ids are 3 * n."""
    d = tempfile.mkdtemp()
    Table(FIELDS, Index("", ["recnum"], unique=True), [Index("By Date", ["sortnum"])],
          rows, fill=4).write(os.path.join(d, "T"))
    return d


def write_journal(folder, name, ops):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        for op in ops:
            f.write(json.dumps(op) + "\n")
    return path


class Replay(unittest.TestCase):
    def run_case(self, table_rows, journal_ops, cut_last_line=False):
        folder = build(table_rows)
        try:
            path = write_journal(folder, "j1.jsonl", journal_ops)
            if cut_last_line:
                with open(path, "rb+") as f:
                    f.truncate(os.path.getsize(path) - 7)
            return journal_replay.check(os.path.join(folder, "T"), [path])[0]
        finally:
            shutil.rmtree(folder)

    def test_cases(self):
        # Records 1..6 (ids 3..18); record 7 is the counter (id 21) at 5.
        base_rows = [row(i) for i in range(1, 7)] + [row(7, counter=5)]
        inserts = [{"op": "insert", "id": 3 * i, "row": journal_row(i)} for i in range(1, 8)]
        counter = [{"op": "counter_row", "id": 21, "start": 2}] + [{"op": "counter"}] * 3
        deleted_row_4 = base_rows[:3] + [None] + base_rows[4:]
        # Row 3 (id 9) has a memo; a cut-short write may lose it or, worse,
        # leave a mixture of its old and new bytes.
        with_memo_lost = base_rows[:2] + [row(3) | {"Note": None}] + base_rows[3:]
        mixed = memo(3)[:100] + b"new " * 40
        with_memo_mixed = base_rows[:2] + [row(3) | {"Note": mixed}] + base_rows[3:]
        titled_memo_lost = base_rows[:2] + [row(3) | {"Note": None, "title": "x"}] + base_rows[3:]
        new_memo = {"size": 160, "crc32": zlib.crc32(b"new " * 40)}
        cases = [
            ("all as journaled", base_rows, inserts + counter, []),
            ("row lost", deleted_row_4, inserts + counter, ["id 12 is lost"]),
            ("row brought back", base_rows, inserts + counter + [{"op": "delete", "id": 12}],
             ["id 12 is live but no journal inserted it"]),
            ("field differs", base_rows,
             inserts + counter + [{"op": "modify", "id": 9, "row": {"title": "new"}}],
             ["id 9 differs in title"]),
            ("memo differs", base_rows,
             inserts + counter + [{"op": "modify", "id": 9, "row": {"Note": None}}],
             ["id 9 differs in Note"]),
            ("counter short", base_rows, inserts + counter + [{"op": "counter"}],
             ["counter holds 5, journals say 6"]),
            ("delete in flight, done", deleted_row_4,
             inserts + counter + [{"op": "begin", "do": {"op": "delete", "id": 12}}], []),
            ("delete in flight, not done", base_rows,
             inserts + counter + [{"op": "begin", "do": {"op": "delete", "id": 12}}], []),
            ("insert in flight, landed whole", base_rows, inserts[:5] + inserts[6:] + counter +
             [{"op": "begin", "do": {"op": "insert", "row": journal_row(6)}}], []),
            ("insert in flight, landed without memo", base_rows[:4] + [row(5) | {"Note": None}]
             + base_rows[5:], inserts[:4] + inserts[5:] + counter +
             [{"op": "begin", "do": {"op": "insert", "row": journal_row(5)}}], []),
            ("insert in flight, landed wrong", base_rows, inserts[:5] + inserts[6:] + counter +
             [{"op": "begin", "do": {"op": "insert", "row": journal_row(6, title="other")}}],
             ["insert in flight landed as id 18 with other title"]),
            ("modify in flight, not done", base_rows, inserts + counter +
             [{"op": "begin", "do": {"op": "modify", "id": 9, "row": {"title": "x"}}}], []),
            ("memo modify in flight, memo lost", with_memo_lost, inserts + counter +
             [{"op": "begin", "do": {"op": "modify", "id": 9, "row": {"Note": new_memo}}}], []),
            ("memo modify in flight, memo mixed", with_memo_mixed, inserts + counter +
             [{"op": "begin", "do": {"op": "modify", "id": 9, "row": {"Note": new_memo}}}],
             ["id 9 differs in Note"]),
            ("title modify in flight, done but memo lost", titled_memo_lost, inserts + counter +
             [{"op": "begin", "do": {"op": "modify", "id": 9, "row": {"title": "x"}}}], []),
            ("delete in flight, memo lost", with_memo_lost, inserts + counter +
             [{"op": "begin", "do": {"op": "delete", "id": 9}}], []),
            ("delete in flight, memo mixed", with_memo_mixed, inserts + counter +
             [{"op": "begin", "do": {"op": "delete", "id": 9}}], ["id 9 differs in Note"]),
            ("memo lost with nothing in flight", with_memo_lost, inserts + counter,
             ["id 9 differs in Note"]),
            ("counter in flight, done", base_rows, inserts + counter[:3] +
             [{"op": "begin", "do": {"op": "counter"}}], []),
            ("acknowledged insert missing", base_rows[:6],
             inserts[:6] + [{"op": "insert", "id": 21, "row": journal_row(7)}],
             ["id 21 is lost"]),
        ]
        for what, table_rows, ops, want in cases:
            with self.subTest(case=what):
                problems = self.run_case(table_rows, ops)
                self.assertEqual(len(problems), len(want), problems)
                for text in want:
                    self.assertTrue(any(text in p for p in problems), (text, problems))

    def test_cut_last_line_is_the_kill_and_not_a_problem(self):
        base_rows = [row(i) for i in range(1, 4)]
        ops = [{"op": "insert", "id": 3 * i, "row": journal_row(i)} for i in range(1, 4)]
        ops.append({"op": "begin", "do": {"op": "delete", "id": 3}})
        self.assertEqual(self.run_case(base_rows, ops, cut_last_line=True), [])


if __name__ == "__main__":
    unittest.main()
