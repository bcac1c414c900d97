"""What the accessibility-bus checks of the windows share: finding the program on the bus, its
windows and their nodes, and clicking a node where it stands."""
import os
import subprocess
import sys
import time

import pyatspi

PAGES = ["General", "Interface", "Input", "Output", "Transform", "Adjustment", "Frame", "Watermark", "Advanced"]
LIMIT = 20.0  # seconds for anything to appear


def wait_for(what, find):
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes while it is walked
            found = None
        if found:
            return found
        time.sleep(0.05)
    raise SystemExit("timed out waiting for " + what)


def walk(node, depth=0, skip=None):
    if node is None or depth > 40 or node == skip:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1, skip)


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def find(root, role, name=None):
    for node in walk(root):
        if node.getRole() == role and (name is None or node.name == name):
            return node
    return None


def window_named(app, name):
    # A dialog of the toolkit is a top-level window of the application.
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == name and child.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
            return child
    return None


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def placed(node):
    """The node's extents once it is on the screen and has stopped moving, else None."""
    component = node.queryComponent()
    first = component.getExtents(pyatspi.DESKTOP_COORDS)
    time.sleep(0.1)
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    steady = (first.x, first.y, first.width, first.height) == (box.x, box.y, box.width, box.height)
    return box if steady and showing(node) and box.x >= 0 and box.y >= 0 and box.width > 0 else None


def click(node):
    box = wait_for("the button in its place", lambda: placed(node))
    subprocess.run(["xdotool", "mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2),
                    "click", "1"], check=True, timeout=10)


def open_preferences(app, frame):
    """Opens the preferences window from the main window; its window and its page list."""
    button = wait_for("the Preferences button", lambda: find(frame, pyatspi.ROLE_PUSH_BUTTON, "Preferences..."))
    click(button)  # a real click: the window it opens is modal
    dialog = wait_for("the preferences window", lambda: window_named(app, "Preferences..."))
    return dialog, wait_for("the page list", lambda: find(dialog, pyatspi.ROLE_TREE_TABLE))


def select_page(table, cell):
    """Chooses the page of the list's text cell through the bus."""
    # A tree's text cell sits in its row's cell, which is the table's child.
    row = cell.parent
    table.querySelection().selectChild((row if row.getRole() == pyatspi.ROLE_TABLE_CELL else cell).getIndexInParent())


def run(check):
    """Starts the program of the command line (RASTELLO CONFIG_HOME RUNTIME_DIR) with the bus on,
    hands its application and main window to check(app, frame, failures), which leaves the
    preferences window open, then closes that window and the program. Prints one line per
    failure; the exit code is 1 on any."""
    program, config, runtime = sys.argv[1:4]
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, GTK_A11Y="atspi")
    env.pop("NO_AT_BRIDGE", None)
    proc = subprocess.Popen([program], env=env, stderr=subprocess.DEVNULL)
    failures = []
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(proc.pid))
        frame = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME, "Tessaly PNG to JPG 3.3"))
        check(app, frame, failures)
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
