#!/usr/bin/python3
"""What a screen reader finds in the preferences window: the nine page names in its page list,
and that choosing one through the accessibility bus shows that page.

Run inside dbus-run-session on a display with a window manager:
    page_list_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR
Prints one line per failed check and exits 1 on any; 0 when all hold.
"""
import sys

import pyatspi

from a11y import PAGES, find, open_preferences, run, select_page, wait_for, walk


def check(app, frame, failures):
    dialog, table = open_preferences(app, frame)
    cells = [node for node in walk(table) if node.getRole() == pyatspi.ROLE_TABLE_CELL]
    names = [cell.name for cell in cells]
    for page in PAGES:
        if page not in names:
            failures.append("page %r is not on the bus (found %r)" % (page, names))
    if "Output" in names:
        select_page(table, cells[names.index("Output")])
        wait_for("the Output page's title",
                 lambda: find(dialog, pyatspi.ROLE_LABEL, "Output") is not None and
                 find(dialog, pyatspi.ROLE_LABEL, "Output Format:") is not None and
                 find(dialog, pyatspi.ROLE_LABEL, "Output Format:").getState().contains(pyatspi.STATE_SHOWING))


if __name__ == "__main__":
    sys.exit(run(check))
