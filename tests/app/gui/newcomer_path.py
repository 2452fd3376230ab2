#!/usr/bin/env python3
"""A newcomer's path through the calendar, on the real windows, driven over
the accessibility bus: add an event, a note, a gray day and a second
calendar; fill in the event editor from the keyboard; print a week page to
PDF; export to the four formats; back up and restore; see a window's
question and help open as its own; quit, start again and find everything
there.

Run by run_gui_test.sh (virtual screen, session bus, scratch home).
usage: newcomer_path.py GUI_CALENDAR VTABLE
Buttons, menu items and day numbers are clicked with the pointer at the
place the accessibility bus reports; message boxes are found by caption.
"""
import os
import subprocess
import sys

import pyatspi

from gui_driver import (BUTTON_ROLES, App, Failure, add_event, click, control, description, find, focused, key,
                        log, name, open_notes, poll, press, run, set_backup_folder, showing,
                        transient_for,
                        type_into, x_windows)

EXE, VTABLE = sys.argv[1], sys.argv[2]
WORK = os.environ["VELLORA_GUI_WORK"]
SCRIPT = os.path.join(WORK, "script")
OUT = os.path.join(WORK, "out")
TODAY = (2026, 3, 11)  # a Wednesday; the week page holds the event
EVENT = "Dentist Visit"
NOTE = "Buy tulip bulbs"
GRAY_DAY = 20
NOTE_DAY = 5
CALENDAR = "Family"


def start():
    return App(EXE, SCRIPT, TODAY)


def add_first_event(app):
    add_event(app, EVENT, TODAY[2])


def add_note(app):
    notes, editor = open_notes(app, NOTE_DAY)
    editor.queryEditableText().setTextContents(NOTE)
    press(notes, "Save")
    press(notes, "Exit")
    app.gone(name(notes))
    log("note added")


def add_gray_day(app):
    click(app.day_cell(GRAY_DAY), button=3)
    poll("the gray day", lambda: description(app.day_cell(GRAY_DAY)).startswith("Gray day"))
    log("gray day added")


def add_calendar(app):
    app.menu("Calendars", "Alternate Calendars")
    window = app.window("Alternate Calendars")
    type_into(window, "Enter Family Member Names", CALENDAR)
    press(window, "Add")
    find(window, "the new calendar in the list", lambda a: name(a) == CALENDAR)
    press(window, "Close")
    app.gone("Alternate Calendars")
    log("calendar added")


def keyboard_in_the_editor(app):
    """Tab from the caption walks every column of the event editor (the
    list lets it go) and comes round; Enter presses Done; Esc closes it."""
    press(app.main(), "Edit")
    editor = app.window("Event List", exact=False)
    caption = find(editor, "the caption field", lambda a: name(a) == "Event Caption Text Input" and
                   a.getState().contains(pyatspi.STATE_EDITABLE))
    click(caption)
    poll("the caption focused", lambda: focused(editor) is not None and
         name(focused(editor)) == "Event Caption Text Input")
    walk = []
    previous = "Event Caption Text Input"
    for _ in range(30):
        key("Tab")
        now = poll(f'Tab to move on from "{previous}"', lambda: (
            lambda f: f is not None and name(f) != previous and f)(focused(editor)), timeout=5)
        previous = name(now)
        walk.append((previous, now.getRoleName()))
        if previous == "Event Caption Text Input":
            break
    names = [n for n, _ in walk]
    log(f"editor Tab order: {names}")
    if names[-1] != "Event Caption Text Input":
        raise Failure(f"Tab does not come round to the caption: {walk}")
    for wanted in ("Category", "Event Date"):
        if not any(n.startswith(wanted) for n in names):
            raise Failure(f'Tab never reaches "{wanted}": {walk}')
    key("Return")
    app.gone(name(editor))
    # Esc leaves the editor as its close box does: with nothing changed, at once.
    press(app.main(), "Edit")
    editor = app.window("Event List", exact=False)
    key("Escape")
    app.gone(name(editor))
    log("editor keyboard")


def questions_and_help_above_their_window(app):
    """The alternate calendars window stays on top: its question and its
    help belong to it (the window manager keeps them above it), the help
    takes clicks while the window waits, and stays open after it."""
    app.menu("Calendars", "Alternate Calendars")
    window = app.window("Alternate Calendars")
    owner = poll("the window on the screen", lambda: x_windows().get("Alternate Calendars"))
    type_into(window, "Enter Family Member Names", "Main")
    press(window, "Add")
    app.window("Calendar Name")
    poll("the question to belong to the window",
         lambda: set(transient_for("Calendar Name")) & set(owner))
    app.message("Calendar Name", "is listed already", "OK")
    click(control(window, "Click F1 for Alternate Calendar Help", (pyatspi.ROLE_LABEL,)))
    help_window = app.window("Vellora Help", exact=False)
    title = name(help_window)
    poll("the help to belong to the window",
         lambda: set(transient_for(title)) & set(owner))
    press(help_window, "Contents")
    poll("the help to take the click", lambda: name(app.window("Vellora Help", exact=False)) != title)
    # The help now covers the window's Close button: pressed through the bus.
    control(window, "Close", BUTTON_ROLES).queryAction().doAction(0)
    app.gone("Alternate Calendars")
    app.window("Vellora Help", exact=False)
    log("questions and help above their window")


def print_week(app):
    pdf = os.path.join(OUT, "week.pdf")
    app.menu("Calendars", "One-Week Calendar")
    preview = app.window("Print Preview")
    # The pages start at the week of the note's day (the last day clicked);
    # the event is in the next one.
    press(preview, "Next Week")
    app.answer("print", pdf)
    press(preview, "Print")
    def pdf_text():
        return subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True).stdout
    try:
        poll("the week page's PDF", lambda: os.path.getsize(pdf) > 0 and EVENT in pdf_text())
    except Failure:
        raise Failure(f"the week page does not show {EVENT!r}: {pdf_text()!r}")
    press(preview, "Close")
    app.gone("Print Preview")
    log("week printed")


def export(app):
    for fmt, ext in (("HTML", "htm"), ("Microsoft Word", "doc"),
                     ("Microsoft Excel", "xls"), ("Text", "txt")):
        path = os.path.join(OUT, "events." + ext)
        app.menu("File", "Export Database")
        window = app.window("Export 1 Items")
        combo = find(window, "the format list", lambda a: a.getRole() == pyatspi.ROLE_COMBO_BOX)
        if name(combo) != fmt:
            click(combo)
            item = find(app.acc, f'format "{fmt}"', lambda a: name(a) == fmt and
                        a.getRole() in (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_MENU_ITEM,
                                        pyatspi.ROLE_TABLE_CELL))
            click(item)
            poll(f'"{fmt}" chosen', lambda: name(combo) == fmt)
        press(window, "Export to File")
        app.answer("save", path)
        press(window, "Ok")
        poll(f"{path} written", lambda: os.path.exists(path) and os.path.getsize(path) > 0)
        poll("the export window to close",
             lambda: not any(name(w) == "Export 1 Items" and showing(w) for w in app.windows()))
        log(f"exported {fmt}")
    # A FIFO another user planted at the chosen name: refused with its name,
    # and the window does not freeze in an open of the pipe.
    fifo = os.path.join(OUT, "planted.txt")
    os.mkfifo(fifo)
    app.menu("File", "Export Database")
    window = app.window("Export 1 Items")
    press(window, "Export to File")
    app.answer("save", fifo)
    press(window, "Ok")
    app.message("Vellora", f'Cannot write "{fifo}": it is a FIFO', "OK")
    poll("the export window to close",
         lambda: not any(name(w) == "Export 1 Items" and showing(w) for w in app.windows()))
    log("a planted FIFO refused")


def backup_and_restore(app):
    folder = os.path.join(OUT, "backup")
    set_backup_folder(app, folder)
    app.menu("File", "Data Backup")
    app.message("Vellora", "Operation Complete.", "OK")
    if not os.path.exists(os.path.join(folder, "event.dat")):
        raise Failure(f"no backup in {folder}: {os.listdir(folder)}")
    app.menu("File", "Data Restore")
    app.message("Confirm File Replace", "These files will be replaced", "Yes")
    app.message("Vellora", "Operation Complete.", "OK")
    if "Please exit" in app.script_log():
        raise Failure("a single copy was told another copy has the tables open")
    log("backed up and restored")


def check_everything_is_there(app):
    poll("the event after the restart",
         lambda: EVENT in description(app.day_cell(TODAY[2])))
    poll("the gray day after the restart",
         lambda: description(app.day_cell(GRAY_DAY)).startswith("Gray day"))
    data = os.path.join(WORK, "data", "vellora")
    notes = subprocess.run([VTABLE, "dump", os.path.join(data, "notes.dat")],
                           capture_output=True, text=True, check=True).stdout
    if NOTE not in notes:
        raise Failure(f"the note is not in the notes table:\n{notes}")
    app.menu("Calendars", "Alternate Calendars")
    window = app.window("Alternate Calendars")
    find(window, "the second calendar", lambda a: name(a) == CALENDAR)
    press(window, "Close")
    app.gone("Alternate Calendars")
    log("everything is there")


def main():
    os.makedirs(OUT, exist_ok=True)
    app = start()
    control(app.main(), "March 2026", (pyatspi.ROLE_LABEL,))
    # The help window stays open after the last step, over the month.
    steps = [add_first_event, add_note, add_gray_day, add_calendar, keyboard_in_the_editor,
             print_week, export, backup_and_restore, questions_and_help_above_their_window]
    only = os.environ.get("VELLORA_GUI_STEPS")
    for step in steps:
        if only and step.__name__ not in only.split(","):
            continue
        step(app)
    app.stop()
    app = start()
    check_everything_is_there(app)
    app.stop()
    log("passed")


if __name__ == "__main__":
    run(main)
