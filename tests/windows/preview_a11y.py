#!/usr/bin/python3
"""The preview window as a screen reader user meets it, with the keyboard alone: opened with F6
on one picture, then on a folder of three (one of them no PNG), then on none. Each time it is a
dialog whose controls are named by their labels, Tab goes round them in the order they stand on
the screen, the letters the labels show reach them, and the line that tells what the JPEG came
to is a status bar whose new text is heard as the quality or the picture changes.

Run inside dbus-run-session on a display with a window manager:
    preview_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR HOME FOLDER ERRORS
FOLDER holds 1-photo.png and 2-photo.png, both larger than the view, and 3-unreadable.png, which
is no PNG; the program opens with the first. The settings in CONFIG_HOME have the JPEG quality at
80; the script leaves it at 79. ERRORS is where the program's standard error goes. Prints one
line per failed check and exits 1 on any; 0 when all hold.
"""
import os
import re
import sys

import pyatspi

from a11y import (Heard, add_input_folder, controls, find, key_binding, keys, labelled_by, relation_targets, session,
                  showing, wait_for, wait_pumping, walk, window_named)

VIEW = (pyatspi.ROLE_PANEL, "The PNG and the JPEG")
VIEW_KEYS = ("Space: PNG, JPEG or both; drag the line or press Shift+arrows to compare; +, - and Ctrl+wheel zoom; "
             "arrows pan")
# The controls and their names; the picture's drop-down is there with several files only.
CONTROLS = {(pyatspi.ROLE_SLIDER, "Image Quality:"), (pyatspi.ROLE_SPIN_BUTTON, "Image Quality:"),
            (pyatspi.ROLE_COMBO_BOX, "Chroma Subsampling:"), (pyatspi.ROLE_COMBO_BOX, "Save As:"),
            (pyatspi.ROLE_PUSH_BUTTON, "Fit"), (pyatspi.ROLE_PUSH_BUTTON, "100 %"),
            (pyatspi.ROLE_PUSH_BUTTON, "Zoom In"), (pyatspi.ROLE_PUSH_BUTTON, "Zoom Out"),
            (pyatspi.ROLE_PUSH_BUTTON, "Close")}
PICTURE = (pyatspi.ROLE_COMBO_BOX, "Picture:")
# The letters the labels show, and the control each takes the focus to.
LABEL_KEYS = [("alt+i", pyatspi.ROLE_SLIDER, "Image Quality:"),
              ("alt+c", pyatspi.ROLE_COMBO_BOX, "Chroma Subsampling:"),
              ("alt+s", pyatspi.ROLE_COMBO_BOX, "Save As:")]
# The view's buttons by their letters, in this order, and what each makes of the zoom shown
# (from the zoom before and the zoom that fits).
ZOOM_KEYS = [("alt+z", "Zoom In", lambda before, fit, after: after > before),
             ("alt+o", "Zoom Out", lambda before, fit, after: after < before),
             ("alt+1", "100 %", lambda before, fit, after: after == 100),
             ("alt+f", "Fit", lambda before, fit, after: after == fit)]
SIZE = re.compile(r"([\d,]+) bytes \(([\d,]+\.\d) kB\), (\d+\.\d) % of the PNG \(([\d,]+) bytes\)$")
NO_INPUT = "No PNG file to preview: add an input file first."


def sizes(text, png):
    """The JPEG's bytes the size line tells, when it is of the PNG `png` and agrees with itself
    (its kB and its share); else None."""
    match = SIZE.match(text)
    if not match:
        return None
    jpeg, kb, share, png_bytes = match.groups()
    jpeg = int(jpeg.replace(",", ""))
    if int(png_bytes.replace(",", "")) != os.path.getsize(png):
        return None
    if kb.replace(",", "") != "%.1f" % (jpeg / 1000) or share != "%.1f" % (100 * jpeg / os.path.getsize(png)):
        return None
    return jpeg


def said(heard, test):
    """The last status bar text heard that passes test."""
    return next((name for role, name in reversed(heard.names) if role == pyatspi.ROLE_STATUS_BAR and test(name)), None)


def zoom_shown(dialog):
    for node in walk(dialog):
        if node.getRole() == pyatspi.ROLE_LABEL and node.name.startswith("Zoom: ") and node.name.endswith(" %"):
            return int(node.name[len("Zoom: "):-2])
    return None


def details(dialog):
    return next((node.name for node in walk(dialog)
                 if node.getRole() == pyatspi.ROLE_LABEL and " pixels, quality " in node.name), "")


def preview(app):
    """The preview window, named after the picture it shows."""
    return window_named(app, "Preview", prefix=True)


def open_preview(app, failures, picture=None):
    keys("F6")
    window = wait_for("the preview", lambda: preview(app))
    # A window of its own, not a dialog kept above the main window.
    if window.getRole() != pyatspi.ROLE_FRAME:
        failures.append("the preview is a %s" % window.getRoleName())
    expected = "Preview: " + picture if picture else "Preview"
    try:
        wait_for("the preview named %r" % expected, lambda: preview(app).name == expected)
    except SystemExit:
        failures.append("the preview is named %r, not %r" % (preview(app).name, expected))
    return window


def check_names(dialog, expected, failures):
    """The showing controls are those expected, each named by a label of the window that labels
    nothing else; the view is named and described by its keys."""
    found = {(node.getRole(), node.name) for node in controls(dialog)}
    if found != expected:
        failures.append("controls %r are not there; %r are not expected" % (
            sorted(name for _, name in expected - found), sorted(name for _, name in found - expected)))
    labels = [node for node in walk(dialog) if node.getRole() == pyatspi.ROLE_LABEL and showing(node)]
    for role, name in found:
        if name.endswith(":") and name not in {label.name for label in labels}:
            failures.append("no label reads %r" % name)
    for label in labels:
        for target in relation_targets(label, pyatspi.RELATION_LABEL_FOR):
            if target.name != label.name:
                failures.append("the label %r labels the %s %r" % (label.name, target.getRoleName(), target.name))
    view = find(dialog, *VIEW)
    if view is None or view.description != VIEW_KEYS:
        failures.append("the view is not named %r and described by its keys: %r" % (
            VIEW[1], view.description if view else None))
    # A number box says which label it belongs to, as the slider beside it does.
    for node in walk(dialog):
        if node.getRole() == pyatspi.ROLE_SPIN_BUTTON and showing(node) and labelled_by(node) != [node.name]:
            failures.append("the number box %r is labelled by %r" % (node.name, labelled_by(node)))


def screen_order(nodes):
    """(role, name) of each node as the eye reads them: row by row from the top, each row from
    the left."""
    placed = []
    for node in nodes:
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        placed.append((box.y + box.height / 2, box.height, box.x, (node.getRole(), node.name)))
    placed.sort(key=lambda p: p[0])
    rows = []
    for centre, height, x, key in placed:
        if rows and abs(centre - rows[-1][0]) < height / 2:
            rows[-1][1].append((x, key))
        else:
            rows.append((centre, [(x, key)]))
    return [key for _, row in rows for _, key in sorted(row, key=lambda p: p[0])]


def check_tab_order(dialog, heard, failures):
    """From the view, which has the focus, Tab goes through every control in the order they stand
    on the screen and back to the view."""
    view = find(dialog, *VIEW)
    order = screen_order(controls(dialog) + [view])
    at = order.index(VIEW)
    for role, name in order[at + 1:] + order[:at + 1]:
        before = heard.focus_text()
        keys("Tab")
        try:
            wait_pumping("the focus on %r" % name, lambda: heard.focus_is(role, name))
        except SystemExit:
            failures.append("Tab from %s goes to %s, not to %r (the order on screen: %r)" % (
                before, heard.focus_text(), name, [n for _, n in order]))
            return


def check_label_keys(heard, table, failures):
    for key, role, name in table:
        keys(key)
        try:
            wait_pumping("%s to reach %r" % (key, name), lambda: heard.focus_is(role, name))
        except SystemExit:
            failures.append("%s takes the focus to %s, not to %r" % (key, heard.focus_text(), name))


def check_zoom_keys(dialog, failures):
    fit = zoom_shown(dialog)
    if fit is None or not fit < 100:
        failures.append("the picture fits at %r %%, not below 100 %%" % fit)
        return
    for key, name, holds in ZOOM_KEYS:
        button = find(dialog, pyatspi.ROLE_PUSH_BUTTON, name)
        if button is None or key_binding(button) != key:
            failures.append("%r says its key is %r, not %s" % (name, key_binding(button) if button else None, key))
        before = zoom_shown(dialog)
        keys(key)
        try:
            wait_for("%s (%s) to change the zoom" % (key, name),
                     lambda: zoom_shown(dialog) != before and holds(before, fit, zoom_shown(dialog)))
        except SystemExit:
            failures.append("%s (%s) makes the zoom %r %% from %r %% (fit: %r %%)" % (
                key, name, zoom_shown(dialog), before, fit))


def check_quality_keys(dialog, heard, png, failures):
    """The slider, then the quality box, with the keys: both show the new quality and the status
    bar says what the JPEG of that quality comes to as it is made."""
    slider = find(dialog, pyatspi.ROLE_SLIDER, "Image Quality:")
    box = find(dialog, pyatspi.ROLE_SPIN_BUTTON, "Image Quality:")
    bar = find(dialog, pyatspi.ROLE_STATUS_BAR)
    made = {}
    for typed, quality in [(["alt+i", "Right"], 81), (["Tab", "Down", "Down"], 79)]:
        heard.names.clear()
        heard.notices.clear()
        keys(*typed)
        try:
            wait_pumping("the JPEG of quality %d" % quality, lambda: (
                slider.queryValue().currentValue == quality and box.queryValue().currentValue == quality and
                ", quality %d," % quality in details(dialog)))
            text = bar.name
            wait_pumping("%r heard" % text, lambda: said(heard, lambda name: name == text))
            # Said as a notification too, whatever has the focus.
            wait_pumping("%r told" % text, lambda: text in heard.notices)
        except SystemExit as stop:
            failures.append("%s after %r: the slider at %r, the box at %r, the lines %r and %r, heard %r, told %r" % (
                stop, typed, slider.queryValue().currentValue, box.queryValue().currentValue, bar.name,
                details(dialog), heard.names, heard.notices))
            return
        made[quality] = sizes(text, png)
        if made[quality] is None:
            failures.append("at quality %d the status bar says %r" % (quality, text))
    if None not in made.values() and not made[81] > made[79]:
        failures.append("the JPEG of quality 81 is no larger than that of 79: %r" % made)


def check_view_modes(heard, failures):
    """Space on the view, which has the focus, goes from both to the PNG, the JPEG and both again,
    and each is heard as the view's new name."""
    for name in ("The PNG", "The JPEG", VIEW[1]):
        heard.names.clear()
        keys("space")
        try:
            wait_pumping("the view named %r" % name, lambda: (pyatspi.ROLE_PANEL, name) in heard.names)
        except SystemExit:
            failures.append("Space did not make the view %r: heard %r" % (name, heard.names))


def one_picture(app, heard, png, failures):
    dialog = open_preview(app, failures, os.path.basename(png))
    bar = wait_for("the size of the JPEG", lambda: find(dialog, pyatspi.ROLE_STATUS_BAR))
    wait_for("the size of the JPEG of quality 80",
             lambda: sizes(bar.name, png) and ", quality 80," in details(dialog))
    check_names(dialog, CONTROLS, failures)
    view = find(dialog, *VIEW)
    wait_for("the view to have the focus", lambda: view.getState().contains(pyatspi.STATE_FOCUSED))
    check_tab_order(dialog, heard, failures)
    check_view_modes(heard, failures)
    check_label_keys(heard, LABEL_KEYS, failures)
    check_zoom_keys(dialog, failures)
    check_quality_keys(dialog, heard, png, failures)
    keys("Escape")
    wait_for("Escape to close the preview", lambda: preview(app) is None)


def several_pictures(app, frame, heard, folder, failures):
    """The folder's three files: the picture's drop-down is there and in the Tab order; its
    letter reaches it, and choosing a picture with the keys says what its JPEG comes to, or why
    there is none."""
    add_input_folder(app, frame, folder)
    dialog = open_preview(app, failures, "1-photo.png")
    bar = wait_for("the size of the first JPEG",
                   lambda: sizes(find(dialog, pyatspi.ROLE_STATUS_BAR).name, os.path.join(folder, "1-photo.png")) and
                   find(dialog, pyatspi.ROLE_STATUS_BAR))
    check_names(dialog, CONTROLS | {PICTURE}, failures)
    check_tab_order(dialog, heard, failures)
    check_label_keys(heard, [("alt+p",) + PICTURE], failures)
    heard.names.clear()
    second = os.path.join(folder, "2-photo.png")
    keys("Down")
    try:
        wait_pumping("the second picture's size heard", lambda: said(heard, lambda name: sizes(name, second)))
    except SystemExit as stop:
        failures.append("%s: the status bar says %r, heard %r" % (stop, bar.name, heard.names))
    keys("Down")
    try:
        reason = wait_pumping("why the third picture has no preview", lambda: said(
            heard, lambda name: name.startswith("No preview: ") and len(name) > len("No preview: ")))
        if bar.name != reason:
            failures.append("the status bar says %r, not %r" % (bar.name, reason))
    except SystemExit as stop:
        failures.append("%s: the status bar says %r, heard %r" % (stop, bar.name, heard.names))
    close = find(dialog, pyatspi.ROLE_PUSH_BUTTON, "Close")
    if not key_binding(close):
        failures.append("Close has no letter a screen reader can tell")
    keys(key_binding(close) or "Escape")
    wait_for("Close to close the preview", lambda: preview(app) is None)


def no_picture(app, frame, failures):
    """The input erased: the preview has nothing to show, and its status bar says why."""
    keys("alt+i", "BackSpace")
    wait_for("the input field emptied", lambda: find(frame, pyatspi.ROLE_TEXT, "Input File:"))
    dialog = open_preview(app, failures)
    try:
        wait_for("the status bar to say there is no input", lambda: find(dialog, pyatspi.ROLE_STATUS_BAR).name == NO_INPUT)
    except SystemExit as stop:
        failures.append("%s: %r" % (stop, [(n.getRoleName(), n.name) for n in walk(dialog)
                                           if n.getRole() in (pyatspi.ROLE_LABEL, pyatspi.ROLE_STATUS_BAR)]))
    keys("Escape")
    wait_for("Escape to close the preview", lambda: preview(app) is None)


def main():
    program, config, runtime, home, folder, errors = sys.argv[1:7]
    heard = Heard()
    png = os.path.join(folder, "1-photo.png")

    def walk_through(app, frame, failures):
        one_picture(app, heard, png, failures)
        several_pictures(app, frame, heard, folder, failures)
        no_picture(app, frame, failures)

    return session([program, png], config, runtime, walk_through, home, errors)


if __name__ == "__main__":
    sys.exit(main())
