#!/usr/bin/env python3
"""Two ways to lose data by hand, tried on the real windows over the
accessibility bus: File > New Database on folders whose names hold quotes,
a backslash, blanks and letters beyond ASCII (each new folder gets its
tables, the tables in use are never emptied, the folder in use is refused
by name); and the notes window's All, Find and One, then Save, which must
leave the day's note as it was. Also the keys: Alt+S saves a note, Esc
closes the holiday window.

Run by run_gui_test.sh (virtual screen, session bus, scratch home).
usage: data_by_hand.py GUI_CALENDAR VTABLE
"""
import os
import subprocess
import sys

import pyatspi

from gui_driver import (App, Failure, add_event, click, description, find, key, log, name,
                        open_notes, poll, press, run, showing)

EXE, VTABLE = sys.argv[1], sys.argv[2]
WORK = os.environ["VELLORA_GUI_WORK"]
SCRIPT = os.path.join(WORK, "script")
OUT = os.path.join(WORK, "out")
TODAY = (2026, 3, 11)
KEPT = "Kept Event"
NOTE_DAY = 5
NOTE = "tulips and roses"
NAMES = ['dbq"', 'a"b', "it's", "back\\slash", "with space", "Kalender \u00e4\u00f6 \u65e5"]
# X key codes of the virtual screen's keyboard (the server's default map).
ALT, LETTER_S = 64, 39


def dump(table, field):
    """The values of one field of a table, read by the table utility."""
    out = subprocess.run([VTABLE, "dump", table, "--fields", field], capture_output=True,
                         text=True, check=True).stdout
    return out.splitlines()[1:]


def new_database_whatever_the_name(app):
    add_event(app, KEPT, TODAY[2])
    first = os.path.join(WORK, "data", "vellora", "event.dat")
    for folder_name in NAMES:
        folder = os.path.join(OUT, folder_name)
        os.makedirs(folder)
        app.answer("folder", folder)
        app.menu("File", "New Database")
        poll(f'the caption naming "{folder}"',
             lambda f=folder: os.path.join(f, "event.dat") in name(app.main()))
        for table in ("event.dat", "notes.dat", "GrayDay.dat"):
            if not os.path.isfile(os.path.join(folder, table)):
                raise Failure(f"no {table} in {folder}: {os.listdir(folder)}")
        poll("the new folder's empty month",
             lambda: KEPT not in description(app.day_cell(TODAY[2])))
        if dump(first, "Title") != [KEPT]:
            raise Failure(f"the first table changed: {dump(first, 'Title')}")
        log(f'new database in "{folder_name}"')
    # The folder in use: refused by name, whatever is answered.
    app.answer("folder", folder)
    app.menu("File", "New Database")
    app.message("Existing Database Selected", "The tables in use are in this folder", "OK")
    if not os.path.isfile(os.path.join(folder, "event.dat")):
        raise Failure("the folder in use lost its tables")
    log("the folder in use is refused")


def alt_s_saves_a_note(app):
    notes, editor = open_notes(app, NOTE_DAY)
    editor.queryEditableText().setTextContents(NOTE)
    # Alt+S with the focus in the text: the note is saved, no "s" is typed.
    click(editor)
    pyatspi.Registry.generateKeyboardEvent(ALT, None, pyatspi.KEY_PRESS)
    pyatspi.Registry.generateKeyboardEvent(LETTER_S, None, pyatspi.KEY_PRESSRELEASE)
    pyatspi.Registry.generateKeyboardEvent(ALT, None, pyatspi.KEY_RELEASE)
    notes_table = os.path.join(app_data_folder(), "notes.dat")
    poll("the note saved by Alt+S", lambda: dump(notes_table, "Note") == [NOTE])
    text = editor.queryText().getText(0, -1)
    if text != NOTE:
        raise Failure(f"Alt+S typed into the note: {text!r}")
    press(notes, "Exit")
    app.gone(name(notes))
    log("Alt+S saved the note")


def app_data_folder():
    return os.path.join(OUT, NAMES[-1])


def all_find_one_save(app):
    notes, editor = open_notes(app, NOTE_DAY)
    press(notes, "All")
    poll("all notes", lambda: name(notes) == "ALL Notes")
    search = find(notes, "the search field", lambda a: a.getRole() == pyatspi.ROLE_TEXT and
                  a.getState().contains(pyatspi.STATE_EDITABLE) and name(a) == "Find Text")
    search.queryEditableText().setTextContents("roses")
    press(notes, "Find")
    poll("the word found selected", lambda: editor.queryText().getNSelections() > 0)
    press(notes, "One")
    poll("the day's own note", lambda: editor.queryText().getText(0, -1) == NOTE)
    if any(name(w) == "Note Not Saved" and showing(w) for w in app.windows()):
        raise Failure('"Note Not Saved" asked although nothing was typed')
    press(notes, "Save")
    app.message("Vellora", "Note change saved.", "OK")
    notes_table = os.path.join(app_data_folder(), "notes.dat")
    if dump(notes_table, "Note") != [NOTE]:
        raise Failure(f"the day's note changed: {dump(notes_table, 'Note')}")
    press(notes, "Exit")
    app.gone(name(notes))
    log("All, Find, One, Save kept the note")


def esc_closes_the_holiday_window(app):
    app.menu("Options", "Holidays")
    window = app.window("Vellora Holiday Selection")
    click(find(window, "a holiday's box", lambda a: a.getRole() == pyatspi.ROLE_CHECK_BOX))
    key("Escape")
    app.gone("Vellora Holiday Selection")
    log("Esc closed the holiday window")


def main():
    os.makedirs(OUT, exist_ok=True)
    app = App(EXE, SCRIPT, TODAY)
    for step in (new_database_whatever_the_name, alt_s_saves_a_note, all_find_one_save,
                 esc_closes_the_holiday_window):
        step(app)
    app.stop()
    log("passed")


if __name__ == "__main__":
    run(main)
