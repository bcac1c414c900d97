#!/usr/bin/python3
"""A run of many files as a screen reader follows it, through the accessibility bus, and Tab
through every control of every window with standard error watched.

Run inside dbus-run-session on a display with a window manager:
    screen_reader_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR HOME FOLDER ERRORS
FOLDER holds the pictures (some of them broken, one empty); the settings in CONFIG_HOME name the
output folder as the last one used. ERRORS is where the program's standard error goes. Prints
one line per failed check and exits 1 on any; 0 when all hold.
"""
import os
import sys
import time

import pyatspi

from a11y import (LIMIT, PAGES, add_input_folder, find, keys, pump, relation_targets, select_page, session, text_of,
                  titled, wait_for, wait_pumping, walk, window_named)

# More than this many things said while the files convert is a screen reader talking over the
# user all the time.
MOST_ANNOUNCEMENTS = 20


class Announcements:
    """What a screen reader speaks while the files convert: each new name of a window (Orca reads
    a title as it changes), each focus that moves, and each change of the focused control."""

    def __init__(self):
        self.heard = []
        self.notices = []
        self.listening = False
        self.focused = None
        pyatspi.Registry.registerEventListener(self.on_event, "object:property-change:accessible-name",
                                               "object:state-changed:focused", "object:text-changed:insert",
                                               "object:state-changed:showing")

    def on_event(self, event):
        try:
            source = event.source
            role = source.getRole()
            if event.type.startswith("object:state-changed:showing"):
                # A notification is read as it shows, wherever the focus is.
                if event.detail1 and role == pyatspi.ROLE_NOTIFICATION:
                    self.notices.append(source.name)
                    if self.listening:
                        self.heard.append("notice " + source.name)
            elif event.type.startswith("object:state-changed:focused"):
                if event.detail1:
                    self.focused = source
                    if self.listening:
                        self.heard.append("focus " + source.name)
            elif event.type.startswith("object:property-change:accessible-name"):
                if role in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME) or source == self.focused:
                    if self.listening:
                        self.heard.append("name " + source.name)
            elif source == self.focused and self.listening:
                self.heard.append("text " + str(event.any_data))
        except Exception:  # the node went away while it was read
            pass


def check_main_window(frame, failures):
    bar = wait_for("the status bar", lambda: find(frame, pyatspi.ROLE_STATUS_BAR))
    if bar.name != "Ready":
        failures.append("the status bar reads %r, not 'Ready'" % bar.name)
    label = find(frame, pyatspi.ROLE_LABEL, "Output Format:")
    targets = relation_targets(label, pyatspi.RELATION_LABEL_FOR) if label else []
    if [t.getRoleName() for t in targets] != ["combo box"] or targets[0].name != "Output Format:":
        failures.append("'Output Format:' labels %r" % [(t.getRoleName(), t.name) for t in targets])
    convert = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Convert")
    if convert is not None and relation_targets(convert, pyatspi.RELATION_LABELLED_BY):
        failures.append("the Convert button is labelled by a field's label")


def add_folder(app, frame, folder, failures):
    """File/Add Input Folder with the keyboard, from the folder of the picture the program was
    opened with."""
    field = add_input_folder(app, frame, folder)
    text, count = text_of(field)
    expected = os.path.basename(folder) + " — 299 pictures"
    if text != expected or count != len(expected):
        failures.append("the input field reads %r (%d characters), not %r" % (text, count, expected))


def convert(app, heard, failures):
    pump(1)  # what was said before the run is not the run's
    heard.heard.clear()
    heard.listening = True
    keys("F5")
    dialog = wait_pumping("the run's end", lambda: next(
        (app.getChildAtIndex(i) for i in range(app.childCount)
         if app.getChildAtIndex(i).name.startswith("Conversion complete")), None))
    summary = "Files converted: 295 of 299"

    def told():
        return any(notice.startswith(summary) and "Problems: 5" in notice for notice in heard.notices)

    # The ending's notice may reach the bus after the window that shows it, later on a busy machine.
    deadline = time.monotonic() + LIMIT
    while not told() and time.monotonic() < deadline:
        pump(0.05)
    pump(0.5)
    heard.listening = False
    if len(heard.heard) >= MOST_ANNOUNCEMENTS:
        failures.append("%d things said during the run: %r" % (len(heard.heard), heard.heard[:30]))
    if dialog.getRole() != pyatspi.ROLE_DIALOG:
        failures.append("the progress window is a %s" % dialog.getRoleName())
    if find(dialog, pyatspi.ROLE_LABEL, summary) is None:
        failures.append("no label reads %r" % summary)
    problems = find(dialog, pyatspi.ROLE_TEXT, "Problems:")
    if problems is None:
        failures.append("the list of problems has no name")
    else:
        text, _ = text_of(problems)
        for name in ["broken-1.png", "broken-2.png", "broken-3.png", "broken-4.png", "empty.png"]:
            if name not in text:
                failures.append("the list of problems does not name %s: %r" % (name, text))
    ok = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "OK")
    if ok is None or not ok.description.startswith(summary):
        failures.append("OK does not say how the run ended: %r" % (ok.description if ok else None))
    # The ending is told whatever has the focus, with the problems counted.
    if not told():
        failures.append("the ending was not told: the notifications were %r" % heard.notices)
    return dialog


def tab_through(window_title, app, opening, count, closing="Escape"):
    keys(*opening)
    wait_for("the window " + window_title, lambda: window_named(app, window_title))
    time.sleep(0.3)
    keys(*(["Tab"] * count))
    keys(closing)
    wait_for(window_title + " to close", lambda: window_named(app, window_title) is None)


def main():
    program, config, runtime, home, folder, errors = sys.argv[1:7]
    heard = Announcements()

    def follow(app, frame, failures):
        time.sleep(0.5)
        check_main_window(frame, failures)
        keys(*(["Tab"] * 12))
        add_folder(app, frame, folder, failures)
        ending = convert(app, heard, failures).name
        keys(*(["Tab"] * 4))
        keys("Escape")
        wait_for("the progress window to close", lambda: titled(app, ending) is None)
        # Every page of the preferences, every control of each, then the other windows.
        keys("alt+c", "p")
        preferences = wait_for("the preferences window", lambda: window_named(app, "Preferences..."))
        if preferences.getRole() != pyatspi.ROLE_DIALOG:
            failures.append("the preferences window is a %s" % preferences.getRoleName())
        table = wait_for("the page list", lambda: find(preferences, pyatspi.ROLE_TREE_TABLE))
        for page in PAGES:
            cell = next(c for c in walk(table) if c.getRole() == pyatspi.ROLE_TABLE_CELL and c.name == page)
            select_page(table, cell)
            time.sleep(0.2)
            keys(*(["Tab"] * 30))
        keys("Escape")
        wait_for("the preferences window to close", lambda: window_named(app, "Preferences...") is None)
        tab_through("About...", app, ["alt+h", "a"], 5)
        tab_through("Find a File Converter", app, ["alt+c", "f"], 5)
        tab_through("What Will Be Converted", app, ["alt+f", "w"], 6)

    return session([program, os.path.join(folder, "IMG_0000.png")], config, runtime, follow, home, errors)


if __name__ == "__main__":
    sys.exit(main())
