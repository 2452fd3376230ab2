#!/usr/bin/python3
"""Replays the journals of the stress and crash harnesses and compares the
result with the live rows the table checker reads from the files.

Each journal is a file of JSON lines written by one process, one line per
acknowledged operation:
  {"op": "counter_row", "id": ID, "start": N}   the shared counter's row
  {"op": "insert", "id": ID, "row": ROW}         ROW: {"sortnum", "Type",
                                                 "title", "Note": {"size",
                                                 "crc32"} or null}
  {"op": "modify", "id": ID, "row": ROW}         fields not in ROW are kept;
                                                 "Note" absent = memo kept
  {"op": "delete", "id": ID}
  {"op": "counter"}                              one increment of the counter
  {"op": "begin", "do": OP}                      the operation now in flight
                                                 (crash test); OP as above,
                                                 an insert without its id
  {"op": "fault", "text": ...}                   the worker saw a fault
Only a begin that no acknowledgement follows is in flight. The check:
  * the table checker finds no fault in the files;
  * the live rows are exactly the replay: nothing lost, duplicated or
    brought back, every field the journals name equal;
  * the operation in flight, if any, is whole, absent, or whole or absent
    but for its memo (kept as before, or lost);
  * the counter row holds start plus the journaled increments.

usage: journal_replay.py TABLE JOURNAL...      exit 0 when it all holds
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import table_check  # noqa: E402

COUNTER_FIELD = "Evtfontcolor"
COMPARED = ("sortnum", "Type", "title", "Note")


def read_journal(path, problems):
    ops = []
    with open(path, "r", encoding="utf-8") as f:
        lines = f.read().split("\n")
    for number, line in enumerate(lines, 1):
        if not line:
            continue
        try:
            ops.append(json.loads(line))
        except ValueError:
            # The process was killed in the middle of this line: only the
            # last line may be cut.
            if number != len(lines) and any(lines[number:]):
                problems.append("%s line %d is not JSON" % (path, number))
    return ops


def replay(journals, problems):
    """(expected rows by id, counter row id, counter start, increments,
    in-flight operations)."""
    rows = {}
    counter_id, start, increments = None, 0, 0
    in_flight = []
    for path in journals:
        pending = None
        for op in read_journal(path, problems):
            kind = op.get("op")
            if kind == "begin":
                pending = op["do"]
                continue
            pending = None
            if kind == "counter_row":
                counter_id, start = op["id"], op["start"]
            elif kind == "counter":
                increments += 1
            elif kind == "insert":
                if op["id"] in rows:
                    problems.append("%s: id %d inserted twice" % (path, op["id"]))
                rows[op["id"]] = dict(op["row"])
            elif kind == "modify":
                if op["id"] not in rows:
                    problems.append("%s: modify of id %d, which is not live" % (path, op["id"]))
                    continue
                rows[op["id"]].update(op["row"])
            elif kind == "delete":
                if rows.pop(op["id"], None) is None:
                    problems.append("%s: delete of id %d, which is not live" % (path, op["id"]))
            elif kind == "fault":
                problems.append("%s: worker fault: %s" % (path, op.get("text")))
        if pending is not None:
            in_flight.append(pending)
    return rows, counter_id, start, increments, in_flight


def differs(want, have):
    return [name for name in COMPARED if name in want and want[name] != have.get(name)]


def in_flight_row_allowed(want, flight, got):
    """The row of a modify or delete in flight: as before (the operation
    absent) or, for a modify, as after (whole); its memo may instead be the
    one before or be lost, since a memo whose write was cut short cannot be
    trusted and a repair drops it. Any other memo is a mixture."""
    if differs(want, got) == ["Note"] and got.get("Note") is None:
        return True
    if flight["op"] != "modify":
        return False
    after = dict(want)
    after.update(flight["row"])
    now_wrong = differs(after, got)
    return not now_wrong or (now_wrong == ["Note"] and
                             got.get("Note") in (want.get("Note"), None))


def check(table, journals):
    problems = []
    rows, counter_id, start, increments, in_flight = replay(journals, problems)
    faults, live = table_check.check_table(table)
    problems += ["checker: " + text for text in faults]
    have = {}
    for r in live:
        if r["id"] in have:
            problems.append("id %d is live twice (records %d and %d)" % (
                r["id"], have[r["id"]]["rec"], r["rec"]))
        have[r["id"]] = r
    if len(in_flight) > 1:
        problems.append("%d operations in flight; the harness runs one at a time" %
                        len(in_flight))
    flight = in_flight[0] if in_flight else None
    # The operation in flight decides which differences are allowed.
    spare_ids = set(have) - set(rows) - ({counter_id} if counter_id is not None else set())
    if flight is not None and flight["op"] == "insert" and len(spare_ids) == 1:
        new_id = spare_ids.pop()
        got = have[new_id]["fields"]
        wrong = differs(flight["row"], got)
        if wrong and not (wrong == ["Note"] and got.get("Note") is None):
            problems.append("insert in flight landed as id %d with other %s" % (
                new_id, ", ".join(wrong)))
        del have[new_id]
        flight = None
    for rid in sorted(spare_ids):
        problems.append("id %d is live but no journal inserted it (or it was deleted)" % rid)
        have.pop(rid, None)
    for rid, want in sorted(rows.items()):
        if rid not in have:
            if flight is not None and flight["op"] == "delete" and flight["id"] == rid:
                flight = None
                continue
            problems.append("id %d is lost" % rid)
            continue
        got = have[rid]["fields"]
        wrong = differs(want, got)
        if wrong and flight is not None and flight["op"] in ("modify", "delete") \
                and flight["id"] == rid and in_flight_row_allowed(want, flight, got):
            wrong = []
        if wrong:
            problems.append("id %d differs in %s: journal %s, table %s" % (
                rid, ", ".join(wrong), json.dumps({k: want.get(k) for k in wrong}),
                json.dumps({k: got.get(k) for k in wrong})))
    if counter_id is not None:
        if counter_id not in have:
            problems.append("the counter row %d is lost" % counter_id)
        else:
            value = have[counter_id]["fields"].get(COUNTER_FIELD)
            allowed = {start + increments}
            if flight is not None and flight["op"] == "counter":
                allowed.add(start + increments + 1)
            if value not in allowed:
                problems.append("counter holds %s, journals say %d" % (value, start + increments))
    return problems, len(live)


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        problems, live = check(argv[1], argv[2:])
    except (table_check.Unreadable, OSError) as e:
        print("UNREADABLE " + str(e))
        return 2
    for text in problems:
        print("PROBLEM " + text)
    print("%d live rows, %d problems" % (live, len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
