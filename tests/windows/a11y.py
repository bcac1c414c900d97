"""What the accessibility-bus checks of the windows share: starting the program with the bus on,
finding it there, its windows, their nodes and controls, the events a screen reader hears, and
keys typed or a node clicked where it stands."""
import os
import subprocess
import sys
import time

import pyatspi
from gi.repository import GLib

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


def deliver():
    """Hands the events the bus has brought to the listeners."""
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def pump(seconds):
    """Lets the bus deliver its events for a while."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        deliver()
        time.sleep(0.02)


def wait_pumping(what, found):
    """wait_for, with the events delivered while it waits."""
    deadline = time.monotonic() + LIMIT
    while time.monotonic() < deadline:
        deliver()
        try:
            value = found()
        except Exception:
            value = None
        if value:
            return value
        time.sleep(0.02)
    raise SystemExit("timed out waiting for " + what)


def keys(*names):
    subprocess.run(["xdotool", "key", "--delay", "30"] + list(names), check=True, timeout=60)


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


# What the user operates, and what names it.
CONTROLS = {pyatspi.ROLE_TEXT, pyatspi.ROLE_COMBO_BOX, pyatspi.ROLE_CHECK_BOX, pyatspi.ROLE_SLIDER,
            pyatspi.ROLE_SPIN_BUTTON, pyatspi.ROLE_PUSH_BUTTON, pyatspi.ROLE_TOGGLE_BUTTON}


def controls(root, skip=None):
    """The showing controls below root; a drop-down's own field and menu are the drop-down's."""
    found = []
    for node in walk(root, skip=skip):
        if node.getRole() not in CONTROLS or not showing(node):
            continue
        parent = node.parent
        if parent is not None and parent.getRole() == pyatspi.ROLE_COMBO_BOX:
            continue
        found.append(node)
    return found


def relation_targets(node, kind):
    for relation in node.getRelationSet():
        if relation.getRelationType() == kind:
            return [relation.getTarget(i) for i in range(relation.getNTargets())]
    return []


def text_of(node):
    text = node.queryText()
    return text.getText(0, -1), text.characterCount


def key_binding(node):
    """The keys a screen reader says reach the node ("alt+f" for "<Alt>f"), or ""."""
    try:
        action = node.queryAction()
    except NotImplementedError:
        return ""
    for i in range(action.nActions):
        binding = action.getKeyBinding(i).split(";")[0]
        if binding.startswith("<Alt>"):
            return "alt+" + binding[len("<Alt>"):].lower()
    return ""


class Heard:
    """What the bus tells a screen reader while the keyboard works: which node has the focus,
    each name a node is given, with its role, in order, and each notification that shows (a
    screen reader reads a notification as it shows, wherever the focus is). Events arrive while
    pump() or wait_pumping() runs."""

    def __init__(self):
        self.focused = None
        self.names = []
        self.notices = []
        pyatspi.Registry.registerEventListener(self.on_event, "object:state-changed:focused",
                                               "object:property-change:accessible-name",
                                               "object:state-changed:showing")

    def on_event(self, event):
        try:
            if event.type.startswith("object:state-changed:focused"):
                if event.detail1:
                    self.focused = event.source
            elif event.type.startswith("object:state-changed:showing"):
                if event.detail1 and event.source.getRole() == pyatspi.ROLE_NOTIFICATION:
                    self.notices.append(event.source.name)
            else:
                self.names.append((event.source.getRole(), str(event.any_data)))
        except Exception:  # the node went away while it was read
            pass

    def focus_is(self, role, name):
        """The focus is on a control of that role and name; a drop-down list takes it on its
        button, which has the drop-down's name."""
        node = self.focused
        roles = {role, pyatspi.ROLE_TOGGLE_BUTTON} if role == pyatspi.ROLE_COMBO_BOX else {role}
        try:
            return node is not None and node.getRole() in roles and node.name == name
        except Exception:
            return False

    def focus_text(self):
        try:
            return "%s %r" % (self.focused.getRoleName(), self.focused.name) if self.focused else "nothing"
        except Exception:
            return "a node that went away"


def titled(app, name):
    """The program's top-level window of that title, whatever its role (a file chooser has one
    of its own)."""
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == name:
            return child
    return None


def window_named(app, name, prefix=False):
    # A dialog of the toolkit is a top-level window of the application.
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is None or child.getRole() not in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME):
            continue
        if child.name == name or (prefix and child.name.startswith(name)):
            return child
    return None


def labelled_by(node):
    """The names of the labels the node says label it."""
    return [target.name for target in relation_targets(node, pyatspi.RELATION_LABELLED_BY)]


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


def add_input_folder(app, frame, folder):
    """File/Add Input Folder with the keyboard: the requester starts in the folder of the
    picture the program was opened with, and Open takes that folder once the requester has
    shown it."""
    keys("ctrl+shift+o")
    chooser = wait_for("the folder requester", lambda: titled(app, "Select Input Folder"))
    name = os.path.basename(folder.rstrip("/"))
    wait_for("the requester in " + name, lambda: any(
        node.getRole() == pyatspi.ROLE_TOGGLE_BUTTON and node.name == name and showing(node)
        for node in walk(chooser)) and find(chooser, pyatspi.ROLE_TABLE, "Files").getState().contains(
            pyatspi.STATE_FOCUSED))
    keys("alt+o")
    return wait_for("the input field renamed", lambda: find(frame, pyatspi.ROLE_TEXT, "Input Files:"))


def launch(arguments, config, runtime, home=None, errors=None):
    """Starts the program with the bus on; its standard error goes to the file `errors`."""
    env = dict(os.environ, XDG_CONFIG_HOME=config, XDG_RUNTIME_DIR=runtime, GTK_A11Y="atspi")
    if home:
        env["HOME"] = home
    env.pop("NO_AT_BRIDGE", None)
    if errors is None:
        return subprocess.Popen(arguments, env=env, stderr=subprocess.DEVNULL)
    with open(errors, "w") as err:
        return subprocess.Popen(arguments, env=env, stderr=err)


def end(proc):
    if proc.poll() is None:
        proc.kill()
        proc.wait()


def session(arguments, config, runtime, body, home=None, errors=None):
    """Starts the program with the bus on and hands its application and main window to
    body(app, frame, failures), then Alt+X ends it; a program still running after that is
    killed. A wait that gives up is a failure too. Prints one line per failure; the exit code
    is 1 on any. With `errors`, what the program printed there is a failure as well."""
    proc = launch(arguments, config, runtime, home, errors)
    failures = []
    try:
        app = wait_for("the program on the accessibility bus", lambda: application(proc.pid))
        frame = wait_for("the main window", lambda: find(app, pyatspi.ROLE_FRAME, "Tessaly PNG to JPG 3.3"))
        body(app, frame, failures)
        keys("alt+x")
        proc.wait(timeout=LIMIT)
    except SystemExit as stop:
        failures.append(str(stop))
    finally:
        end(proc)
    if errors is not None:
        with open(errors) as err:
            printed = err.read()
        if printed:
            failures.append("standard error: " + printed[:2000])
    for failure in failures:
        print(failure)
    return 1 if failures else 0


def read_everything(node, depth=0):
    """Reads what a screen reader may ask of the node and of every node below it: names, roles,
    states, places, actions, texts, relations. Its only effect is what the program prints."""
    if node is None or depth > 16:
        return
    try:
        node.name, node.description, node.getRoleName(), node.getState().getStates()
        node.getRelationSet(), node.getAttributes(), node.getIndexInParent()
        for query, read in ((node.queryComponent, lambda c: c.getExtents(pyatspi.DESKTOP_COORDS)),
                            (node.queryAction, lambda a: [(a.getName(i), a.getKeyBinding(i))
                                                          for i in range(a.nActions)]),
                            (node.queryText, lambda t: t.getText(0, -1)),
                            (node.querySelection, lambda s: s.nSelectedChildren)):
            try:
                read(query())
            except NotImplementedError:
                pass
        for i in range(node.childCount):
            read_everything(node.getChildAtIndex(i), depth + 1)
    except Exception:  # the tree changes while it is read
        pass


def run(check):
    """Starts the program of the command line (RASTELLO CONFIG_HOME RUNTIME_DIR [ERRORS]) and hands
    its application and main window to check(app, frame, failures), which leaves the preferences
    window open; then closes that window and the program (see session). With ERRORS, what the
    program prints on standard error is a failure."""
    program, config, runtime = sys.argv[1:4]
    errors = sys.argv[4] if len(sys.argv) > 4 else None

    def body(app, frame, failures):
        check(app, frame, failures)
        keys("Escape")
        wait_for("the preferences window to close", lambda: window_named(app, "Preferences...") is None)

    return session([program], config, runtime, body, errors=errors)
