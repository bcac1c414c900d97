#!/usr/bin/python3
"""What a screen reader finds in the preferences window: the nine page names in its page list,
and that choosing one through the accessibility bus shows that page.

Run inside dbus-run-session on a display with a window manager:
    page_list_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR
Prints one line per failed check and exits 1 on any; 0 when all hold.
"""
import os
import subprocess
import sys

import pyatspi

from a11y import LIMIT, PAGES, application, click, find, wait_for, walk, window_named


def main():
    program, config, runtime = sys.argv[1:4]
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, GTK_A11Y="atspi")
    env.pop("NO_AT_BRIDGE", None)
    proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    failures = []
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(proc.pid))
        frame = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME, "Tessaly PNG to JPG 3.3"))
        button = wait_for("the Preferences button",
                          lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Preferences..."))
        click(button)  # a real click: the window it opens is modal
        dialog = wait_for("the preferences window", lambda: window_named(app, "Preferences..."))
        table = wait_for("the page list", lambda: find(dialog, pyatspi.ROLE_TREE_TABLE))
        cells = [node for node in walk(table) if node.getRole() == pyatspi.ROLE_TABLE_CELL]
        names = [cell.name for cell in cells]
        for page in PAGES:
            if page not in names:
                failures.append("page %r is not on the bus (found %r)" % (page, names))
        selection = table.querySelection()
        output = names.index("Output") if "Output" in names else -1
        if output >= 0:
            # A tree's text cell sits in its row's cell, which is the table's child.
            row = cells[output].parent
            selection.selectChild((row if row.getRole() == pyatspi.ROLE_TABLE_CELL else cells[output]).getIndexInParent())
            wait_for("the Output page's title",
                     lambda: find(dialog, pyatspi.ROLE_LABEL, "Output") is not None and
                     find(dialog, pyatspi.ROLE_LABEL, "Output Format:") is not None and
                     find(dialog, pyatspi.ROLE_LABEL, "Output Format:").getState().contains(pyatspi.STATE_SHOWING))
        subprocess.run(["xdotool", "key", "Escape"], check=True, timeout=10)
        wait_for("the preferences window to close", lambda: window_named(app, "Preferences...") is None)
        subprocess.run(["xdotool", "key", "alt+x"], check=True, timeout=10)
        proc.wait(timeout=LIMIT)
    except SystemExit as stop:
        failures.append(str(stop))
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
