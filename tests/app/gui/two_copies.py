#!/usr/bin/env python3
"""Two copies of the calendar on one data folder, as two processes with their
own home and settings, driven over the accessibility bus. While copy B has
the tables open, copy A's Data Backup, Data Restore and the three repairs
refuse with the in-use message, New Database refuses the folder in use, and
no byte of the data or the backup folder changes; once B is closed, A's backup, restore and a repair
succeed and the engine finds the three tables clean.

Run by run_gui_test.sh with a screen wide enough for both main windows side
by side (B's settings place it right of A), so a click meant for one never
lands on the other.
usage: two_copies.py GUI_CALENDAR VTABLE
"""
import os
import subprocess
import sys

from gui_driver import (App, Failure, add_event, changed_files, description, extents, log,
                        poll, run, set_backup_folder, snapshot)

EXE, VTABLE = sys.argv[1], sys.argv[2]
WORK = os.environ["VELLORA_GUI_WORK"]
DATA = os.path.join(WORK, "data", "vellora")  # A's program folder and data folder
BACKUP = os.path.join(WORK, "out", "backup")
TODAY = (2026, 3, 11)
EVENT = "Shared Dentist Visit"
B_LEFT = 1100  # right of A's main window
IN_USE = "Please exit Vellora on networked systems and retry."
REPAIRS = (("Event Database", "event"), ("Notes Database", "notes"),
           ("Gray Day Database", "gray day"))


def start_a():
    return App(EXE, os.path.join(WORK, "script"), TODAY, label="copy A")


def start_b():
    """B has a home of its own; its settings place it right of A, and it is
    moved to A's data folder with Select Calendar Database."""
    home = os.path.join(WORK, "b")
    config = os.path.join(home, "config")
    os.makedirs(os.path.join(config, "vellora"))
    with open(os.path.join(config, "vellora", "vellora.ini"), "w", encoding="utf-8") as f:
        f.write(f"Left={B_LEFT}\nTop=0\n")
    env = {"HOME": os.path.join(home, "home"), "XDG_CONFIG_HOME": config,
           "XDG_DATA_HOME": os.path.join(home, "data"),
           "XDG_CACHE_HOME": os.path.join(home, "cache")}
    for folder in env.values():
        os.makedirs(folder, exist_ok=True)
    b = App(EXE, os.path.join(home, "script"), TODAY, env=env, label="copy B")
    b.answer("open", os.path.join(DATA, "event.dat"))
    b.menu("File", "Select Calendar Database")
    poll("copy B on A's data folder", lambda: DATA in b.main().name)
    poll("copy B showing A's event", lambda: EVENT in description(b.day_cell(TODAY[2])))
    return b


def expect_nothing_changed(before_data, before_backup, command):
    changed = changed_files(before_data, snapshot(DATA))
    if changed:
        raise Failure(f"{command} refused but changed {changed} in the data folder")
    changed = changed_files(before_backup, snapshot(BACKUP))
    if changed:
        raise Failure(f"{command} refused but changed {changed} in the backup folder")


def refusals(a):
    """Every command that takes the tables refuses while B holds them."""
    data, backup = snapshot(DATA), snapshot(BACKUP)
    a.menu("File", "Data Backup")
    a.message("Unable to back up, database in use by the network.", IN_USE, "OK")
    expect_nothing_changed(data, backup, "Data Backup")
    a.menu("File", "Data Restore")
    a.message("Unable to restore, database in use by the network.", IN_USE, "OK")
    expect_nothing_changed(data, backup, "Data Restore")
    for item, what in REPAIRS:
        a.menu("File", "Repair Database", item)
        a.message("Confirmation Request", f"Repairing {what} database, please confirm.", "Yes")
        a.message("Unable to repair, database in use by the network.", IN_USE, "OK")
        expect_nothing_changed(data, backup, f"Repair {item}")
    a.answer("folder", DATA)
    a.menu("File", "New Database")
    # The folder of A's own tables: refused before anything is asked.
    a.message("Existing Database Selected", "The tables in use are in this folder", "OK")
    expect_nothing_changed(data, backup, "New Database")
    poll("copy A still showing its event", lambda: EVENT in description(a.day_cell(TODAY[2])))
    log("copy A: every command refused while copy B was open, nothing changed")


def table_files(folder):
    return {n: b for n, b in snapshot(folder).items()
            if n.lower().endswith((".dat", ".idx", ".blb"))}


def successes(a):
    """With B closed the same commands go through."""
    a.menu("File", "Data Backup")
    a.message("Confirm File Replace", "These files will be replaced", "Yes")
    a.message("Vellora", "Operation Complete.", "OK")
    if table_files(BACKUP) != table_files(DATA):
        raise Failure(f"the backup differs from the data folder: "
                      f"{changed_files(table_files(DATA), table_files(BACKUP))}")
    a.menu("File", "Data Restore")
    a.message("Confirm File Replace", "These files will be replaced", "Yes")
    a.message("Vellora", "Operation Complete.", "OK")
    a.menu("File", "Repair Database", "Event Database")
    a.message("Confirmation Request", "Repairing event database, please confirm.", "Yes")
    # A repair that ended well says so; the month is reloaded from the table.
    a.message("Vellora", "Operation Complete.", "OK")
    poll("copy A showing its event after the repair",
         lambda: EVENT in description(a.day_cell(TODAY[2])))
    log("copy A: backup, restore and repair done once copy B was closed")


def verify_tables():
    for table in ("event", "notes", "GrayDay"):
        result = subprocess.run([VTABLE, "verify", os.path.join(DATA, table)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise Failure(f"{table} is not clean: {result.stdout}{result.stderr}")


def main():
    a = start_a()
    add_event(a, EVENT, TODAY[2])
    set_backup_folder(a, BACKUP)
    a.menu("File", "Data Backup")
    a.message("Vellora", "Operation Complete.", "OK")
    b = start_b()
    left, right = extents(a.main()), extents(b.main())
    if right.x < left.x + left.width:
        raise Failure(f"copy B at x {right.x} overlaps copy A (to x {left.x + left.width}): "
                      "clicks meant for A would reach B; is the screen wide enough?")
    refusals(a)
    b.stop()
    closed_at = len(a.script_log())
    successes(a)
    a.stop()
    after_close = a.script_log()[closed_at:]
    for text in (IN_USE, "Repair Failed"):
        if text in after_close:
            raise Failure(f"copy A said {text!r} after copy B was closed:\n{after_close}")
    verify_tables()
    log("passed")


if __name__ == "__main__":
    run(main)
