#!/usr/bin/python3
"""What a screen reader reads for each control of the main window and of every preferences page:
every control the user can operate has a name, and that name is the text of its label.

Run inside dbus-run-session on a display with a window manager:
    accessible_names_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR
CONFIG_HOME holds a config.ini that shows the frame and the text watermark areas. Prints one line
per failed check and exits 1 on any; 0 when all hold.
"""
import sys
import time

import pyatspi

from a11y import PAGES, controls, find, open_preferences, run, select_page, showing, wait_for, walk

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
    if checked == 0:
        failures.append("%s: no control found" % page)


def check(app, frame, failures):
    wait_for("the main window's fields", lambda: find(frame, pyatspi.ROLE_TEXT, "Input File:"))
    check_main_window(frame, failures)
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
