#!/usr/bin/python3
"""What a screen reader reads for each control of the main window and of every preferences page:
every control the user can operate has a name, and that name is the text of its label; a number
box, a unit or a second control of a row says which label it belongs to, as the first does.

Run inside dbus-run-session on a display with a window manager:
    accessible_names_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR ERRORS
CONFIG_HOME holds a config.ini that shows the frame and the text watermark areas; ERRORS is where
the program's standard error goes, which must stay empty. Prints one line per failed check and
exits 1 on any; 0 when all hold.
"""
import sys
import time

import pyatspi

from a11y import (PAGES, controls, find, labelled_by, open_preferences, read_everything, run, select_page, showing,
                  wait_for, walk)

# The main window's controls and the names they must have.
MAIN_WINDOW = {
    (pyatspi.ROLE_TEXT, "Input File:"),
    (pyatspi.ROLE_COMBO_BOX, "Output Folder:"),
    (pyatspi.ROLE_COMBO_BOX, "Output Format:"),
    (pyatspi.ROLE_PUSH_BUTTON, "Add Input File..."),
    (pyatspi.ROLE_PUSH_BUTTON, "Select Output Folder..."),
    (pyatspi.ROLE_PUSH_BUTTON, "Options..."),
    (pyatspi.ROLE_PUSH_BUTTON, "Convert"),
}
DIALOG_BUTTONS = {"Defaults", "OK", "Cancel"}


def check_main_window(frame, failures):
    named = {(node.getRole(), node.name) for node in controls(frame)}
    for role, name in sorted(MAIN_WINDOW, key=lambda pair: pair[1]):
        if (role, name) not in named:
            failures.append("main window: no %s named %r (found %r)" % (role, name, sorted(n for _, n in named)))


def check_page(dialog, table, page, failures):
    labels = {node.name for node in walk(dialog, skip=table)
              if node.getRole() == pyatspi.ROLE_LABEL and showing(node) and node.name.endswith(":")}
    checked = 0
    for node in controls(dialog, skip=table):
        if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and node.name in DIALOG_BUTTONS:
            continue
        checked += 1
        if not node.name:
            failures.append("%s: a %s without a name" % (page, node.getRoleName()))
        elif node.name not in labels and not (node.getRole() == pyatspi.ROLE_CHECK_BOX and
                                              node.description in labels):
            # A check box of a group is named by its own caption and described by the group's label.
            failures.append("%s: a %s named %r, which is no label of the page" % (page, node.getRoleName(), node.name))
        elif node.name in labels and node.getRole() in (pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_TEXT) and \
                node.name not in labelled_by(node):
            # The label a screen reader says with a number box: the row's, by the relation too.
            failures.append("%s: the %s %r is labelled by %r" % (page, node.getRoleName(), node.name, labelled_by(node)))
    if checked == 0:
        failures.append("%s: no control found" % page)
    # Read through as a screen reader reads a drop-down, its list and items included: GTK and ATK
    # say nothing of it on standard error.
    for node in list(walk(dialog, skip=table)):
        if node.getRole() == pyatspi.ROLE_COMBO_BOX:
            read_everything(node)


def check(app, frame, failures):
    wait_for("the main window's fields", lambda: find(frame, pyatspi.ROLE_TEXT, "Input File:"))
    check_main_window(frame, failures)
    for node in list(walk(frame)):
        if node.getRole() == pyatspi.ROLE_COMBO_BOX:
            read_everything(node)
    dialog, table = open_preferences(app, frame)
    for page in PAGES:
        cells = [node for node in walk(table) if node.getRole() == pyatspi.ROLE_TABLE_CELL]
        cell = next((c for c in cells if c.name == page), None)
        if cell is None:
            failures.append("page %r is not in the page list" % page)
            continue
        select_page(table, cell)
        wait_for("the %s page" % page,
                 lambda: any(n.getRole() == pyatspi.ROLE_LABEL and n.name == page and showing(n)
                             for n in walk(dialog, skip=table)))
        time.sleep(0.2)  # the page's rows are shown with it
        check_page(dialog, table, page, failures)


if __name__ == "__main__":
    sys.exit(run(check))
