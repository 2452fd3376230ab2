"""Driving the calendar's real windows over the accessibility bus, for the
end-to-end scenarios (newcomer_path.py, two_copies.py) that run_gui_test.sh
starts on a virtual screen with its own session bus.

Each running copy is an App: the gui_calendar process, its accessible
application (told from another copy by its process id) and its script
folder (the answers its file, folder and print choosers take, and its log
of every request). Buttons, menu items and day numbers are clicked with
the pointer at the place the accessibility bus reports: pressing them
through the bus's actions would block on the modal dialog they open.
Message boxes are found by caption and text.
"""
import os
import re
import subprocess
import sys
import time

import pyatspi

TIMEOUT = 20.0
START = time.monotonic()
_APPS = []  # every copy started, for the report of a failure


class Failure(Exception):
    pass


def log(text):
    print(f"[{time.monotonic() - START:6.1f}s] {text}", flush=True)


def poll(what, probe, timeout=TIMEOUT):
    """probe() until it answers something true; fails after timeout."""
    end = time.monotonic() + timeout
    while True:
        try:
            found = probe()
        except Exception:  # an object went away under us: look again
            found = None
        if found:
            return found
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.1)


def name(acc):
    try:
        return acc.name or ""
    except Exception:
        return ""


def description(acc):
    try:
        return acc.description or ""
    except Exception:
        return ""


def showing(acc):
    try:
        return acc.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(acc, depth=0):
    if acc is None or depth > 40:
        return
    yield acc
    try:
        count = acc.childCount
    except Exception:
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1)


def find(root, what, pred, timeout=TIMEOUT, need_showing=True):
    def probe():
        for a in walk(root):
            if pred(a) and (not need_showing or showing(a)):
                return a
        return None
    return poll(what, probe, timeout)


def control(root, label, roles=None, timeout=TIMEOUT):
    return find(root, f'control "{label}"',
                lambda a: name(a) == label and (roles is None or a.getRole() in roles),
                timeout)


def extents(acc):
    """The place of acc on the screen (x, y, width, height)."""
    return acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)


def click(acc, button=1):
    ext = extents(acc)
    if ext.width <= 0 or ext.height <= 0:
        raise Failure(f'"{name(acc)}" has no place on the screen')
    x, y = ext.x + ext.width // 2, ext.y + ext.height // 2
    pyatspi.Registry.generateMouseEvent(x, y, f"b{button}c")


BUTTON_ROLES = (pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON,
                pyatspi.ROLE_RADIO_BUTTON, pyatspi.ROLE_CHECK_BOX)
MENU_ROLES = (pyatspi.ROLE_MENU_ITEM, pyatspi.ROLE_MENU, pyatspi.ROLE_CHECK_MENU_ITEM)


def press(root, label):
    b = control(root, label, BUTTON_ROLES)
    poll(f'"{label}" enabled', lambda: b.getState().contains(pyatspi.STATE_ENABLED))
    click(b)


def type_into(root, label, text):
    field = find(root, f'field "{label}"', lambda a: name(a) == label and
                 a.getState().contains(pyatspi.STATE_EDITABLE))
    field.queryEditableText().setTextContents(text)
    poll(f'"{label}" to read "{text}"',
         lambda: field.queryText().getText(0, -1) == text)


# X key codes of the virtual screen's keyboard (the server's default map).
KEYCODES = {"Tab": 23, "Return": 36, "F1": 67, "Escape": 9}


def key(name):
    """Presses and releases a key; it goes to the window that has the focus."""
    pyatspi.Registry.generateKeyboardEvent(KEYCODES[name], None, pyatspi.KEY_PRESSRELEASE)


# A list's or table's current item reports the focus state whether or not
# its view has the focus: the view itself tells.
ITEM_ROLES = (pyatspi.ROLE_LIST_ITEM, pyatspi.ROLE_TABLE_CELL, pyatspi.ROLE_TREE_ITEM)


def focused(root):
    """The control under root that has the keyboard focus, or None."""
    for a in walk(root):
        try:
            if a.getRole() not in ITEM_ROLES and a.getState().contains(pyatspi.STATE_FOCUSED):
                return a
        except Exception:
            continue
    return None


def x_windows():
    """The top-level windows of the screen: {title: [window id, ...]}."""
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                         text=True).stdout
    found = {}
    for line in out.splitlines():
        # 0x200015 "Alternate Calendars": ("gui_calendar" "gui_calendar")  529x263+...
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \(', line)
        if m:
            found.setdefault(m.group(2), []).append(int(m.group(1), 16))
    return found


def transient_for(title):
    """The window ids that the windows of this title are transient for
    (the window each belongs to), as the window manager reads them."""
    owners = []
    for wid in x_windows().get(title, []):
        out = subprocess.run(["xprop", "-id", str(wid), "WM_TRANSIENT_FOR"],
                             capture_output=True, text=True).stdout
        if "window id #" in out:
            owners.append(int(out.rsplit("#", 1)[1].strip(), 16))
    return owners


def labels(root):
    return [name(a) for a in walk(root) if a.getRole() == pyatspi.ROLE_LABEL]


def snapshot(folder):
    """Every file of folder by name, with its bytes."""
    files = {}
    for entry in sorted(os.listdir(folder)):
        path = os.path.join(folder, entry)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                files[entry] = f.read()
    return files


def changed_files(before, after):
    return sorted(n for n in set(before) | set(after) if before.get(n) != after.get(n))


class App:
    """One running copy of the calendar."""

    def __init__(self, exe, script, today, env=None, label="calendar"):
        os.makedirs(script, exist_ok=True)
        self.script = script
        self.label = label
        environment = dict(os.environ, **(env or {}), VELLORA_GUI_SCRIPT=script,
                           VELLORA_GUI_TODAY="%04d-%02d-%02d" % today)
        self.exe = exe
        self.proc = subprocess.Popen([exe], env=environment)
        _APPS.append(self)
        self.acc = poll(f"{label} on the accessibility bus", self._find)
        log(f'{label} started: "{name(self.main())}"')

    def _find(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and name(a) == os.path.basename(self.exe):
                try:
                    if a.get_process_id() == self.proc.pid:
                        return a
                except Exception:
                    continue
        return None

    def windows(self):
        return [self.acc.getChildAtIndex(i) for i in range(self.acc.childCount)]

    def window(self, title, exact=True, timeout=TIMEOUT):
        def probe():
            for w in self.windows():
                n = name(w)
                if (n == title if exact else n.startswith(title)) and showing(w):
                    return w
            return None
        return poll(f'{self.label}: window "{title}"', probe, timeout)

    def main(self):
        return self.window("Vellora", exact=False)

    def gone(self, title):
        poll(f'{self.label}: window "{title}" to close',
             lambda: not any(name(w) == title and showing(w) for w in self.windows()))

    def menu(self, *path):
        bar = find(self.main(), "menu bar", lambda a: a.getRole() == pyatspi.ROLE_MENU_BAR)
        item = control(bar, path[0])
        click(item)
        # Captions may end in a blank ("Repair Database "); the path names them without.
        for step in path[1:]:
            item = find(self.acc, f'menu item "{step}"',
                        lambda a, s=step: name(a).strip() == s and a.getRole() in MENU_ROLES)
            click(item)

    def message(self, caption, text_part, button):
        """Waits for the message box of this caption whose text holds
        text_part, presses button and waits for that box to close (another of
        the same caption may follow)."""
        def probe():
            for w in self.windows():
                if name(w) == caption and showing(w) and \
                        any(text_part in t for t in labels(w)):
                    return w
            return None
        try:
            box = poll(f'{self.label}: "{caption}" saying "{text_part}"', probe)
        except Failure:
            shown = [(name(w), labels(w)) for w in self.windows() if showing(w)]
            raise Failure(f'{self.label}: no "{caption}" saying "{text_part}"; showing {shown}')
        press(box, button)
        poll(f'{self.label}: "{caption}" to close', lambda: not showing(box))

    def answer(self, kind, path):
        """The next answer of the file, folder or print chooser: written
        before the click that opens the chooser, which may come at once."""
        with open(os.path.join(self.script, "answers.txt"), "a", encoding="utf-8") as f:
            f.write(f"{kind}\t{path}\n")

    def script_log(self):
        try:
            with open(os.path.join(self.script, "log.txt"), encoding="utf-8") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def day_cell(self, day):
        month = control(self.main(), "Month")
        return poll(f"{self.label}: day {day}", lambda: next(
            (month.getChildAtIndex(i) for i in range(month.childCount)
             if name(month.getChildAtIndex(i)) == str(day)), None))

    def stop(self):
        """File > Exit; the process must end with status 0 (the sanitizer
        build's leak check included)."""
        self.menu("File", "Exit")
        code = self.proc.wait(timeout=TIMEOUT)
        if code != 0:
            raise Failure(f"{self.label} ended with status {code}")
        log(f"{self.label} closed")


def add_event(app, caption, day):
    """Adds an event of this caption on the selected day (today) with the
    event editor; waits until the month shows it on day."""
    press(app.main(), "Edit")
    editor = app.window("Event List", exact=False)
    type_into(editor, "Event Caption Text Input", caption)
    press(editor, "Add")
    find(editor, "the event in the list", lambda a: name(a).strip() == caption)
    press(editor, "Done")
    app.gone(name(editor))
    poll(f"{app.label}: the event on the month",
         lambda: caption in description(app.day_cell(day)))
    log(f"{app.label}: event added")


def open_notes(app, day):
    """Opens the notes window of a day with a click on its number; answers
    the window and its note's text field."""
    click(app.day_cell(day))
    notes = app.window("Notes", exact=False)
    editor = find(notes, "the note's text", lambda a: a.getRole() in
                  (pyatspi.ROLE_TEXT, pyatspi.ROLE_PARAGRAPH, pyatspi.ROLE_ENTRY) and
                  a.getState().contains(pyatspi.STATE_EDITABLE) and
                  a.getState().contains(pyatspi.STATE_MULTI_LINE))
    return notes, editor


def set_backup_folder(app, folder):
    os.makedirs(folder, exist_ok=True)
    app.answer("folder", folder)
    app.menu("File", "Set Data Backup Folder")
    app.message("Changing Databackup Drive", "Databack destination is", "OK")
    poll("the backup folder answered", lambda: "folder\t" in app.script_log())


def run(scenario):
    """Runs scenario(); on a failure shows what each copy showed and its
    log, ends the copies still running and exits with status 1."""
    try:
        scenario()
    except Failure as e:
        print("FAIL:", e, file=sys.stderr)
        for app in _APPS:
            print(f"{app.label}:", file=sys.stderr)
            if app.proc.poll() is None:
                for w in app.windows():
                    for a in walk(w):
                        if showing(a):
                            print(" ", a.getRoleName(), repr(name(a)), file=sys.stderr)
            print(app.script_log(), file=sys.stderr)
        for app in _APPS:
            if app.proc.poll() is None:
                app.proc.kill()
                app.proc.wait()
        sys.exit(1)
