#!/usr/bin/python3
"""The question a run asks about each output that is there already, as a screen reader user meets
it: an alert whose text is the window's own (read as it opens, not as a button's label), four
buttons named as they read with the letters they show, the keyboard on No, and the answers
given with the keyboard alone.

Run inside dbus-run-session on a display with a window manager:
    ask_a11y.py RASTELLO CONFIG_HOME RUNTIME_DIR HOME FOLDER ERRORS ANSWER...
FOLDER holds the pictures and outputs of them from before, and the program opens with the first
picture by name, so that it writes beside them; the settings in CONFIG_HOME ask about outputs
that are there. Each
ANSWER (xdotool key names) answers one question, in turn; the run must ask exactly that many.
ERRORS is where the program's standard error goes. Prints one line per failed check and exits 1
on any; 0 when all hold.
"""
import os
import sys

import pyatspi

from a11y import (add_input_folder, find, key_binding, keys, relation_targets, session, showing, titled, wait_for,
                  walk)

QUESTION = "The file already exist. Do you want to overwrite it?"
# The buttons in their order, with the keys their letters make.
BUTTONS = [("Yes", "alt+y"), ("Yes to All", "alt+a"), ("No", "alt+n"), ("No to All", "alt+o")]


def question(app, asked):
    """The open question about an output not asked about before, with its text."""
    for i in range(app.childCount):
        window = app.getChildAtIndex(i)
        if window is None or window.name != "Warning":
            continue
        text = next((node for node in walk(window) if node.getRole() == pyatspi.ROLE_LABEL and
                     node.name.startswith(QUESTION)), None)
        if text is not None and text.name not in asked:
            return window, text
    return None


def run_ended(app):
    return next((app.getChildAtIndex(i) for i in range(app.childCount)
                 if app.getChildAtIndex(i).name.startswith("Conversion complete")), None)


def check_question(window, text, failures):
    if window.getRole() != pyatspi.ROLE_ALERT:
        failures.append("the question is a %s" % window.getRoleName())
    labelled = relation_targets(text, pyatspi.RELATION_LABEL_FOR)
    if labelled:
        failures.append("the question's text labels %r" % [node.name for node in labelled])
    buttons = [node for node in walk(window) if node.getRole() == pyatspi.ROLE_PUSH_BUTTON and showing(node)]
    found = [(node.name, key_binding(node)) for node in buttons]
    if found != BUTTONS:
        failures.append("the buttons and their keys are %r, not %r" % (found, BUTTONS))
    # Enter answers as the focused button does: No, which replaces nothing.
    no = find(window, pyatspi.ROLE_PUSH_BUTTON, "No")
    try:
        wait_for("the focus on No", lambda: no.getState().contains(pyatspi.STATE_FOCUSED))
    except SystemExit:
        failures.append("the focus is on %r as the question opens, not on No" % [
            node.name for node in buttons if node.getState().contains(pyatspi.STATE_FOCUSED)])


def main():
    program, config, runtime, home, folder, errors = sys.argv[1:7]
    answers = sys.argv[7:]
    first = os.path.join(folder, sorted(name for name in os.listdir(folder) if name.endswith(".png"))[0])

    def answer_each(app, frame, failures):
        add_input_folder(app, frame, folder)
        keys("F5")
        asked = []
        for answer in answers:
            found = wait_for("question %d" % (len(asked) + 1), lambda: question(app, asked) or run_ended(app))
            if not isinstance(found, tuple):
                raise SystemExit("the run ended after %d questions, not %d" % (len(asked), len(answers)))
            window, text = found
            asked.append(text.name)
            if len(asked) == 1:
                check_question(window, text, failures)
            keys(answer)
        ended = wait_for("the run's end", lambda: run_ended(app) or question(app, asked))
        if isinstance(ended, tuple):
            raise SystemExit("a question more than the %d answers: %r" % (len(answers), ended[1].name))
        # Escape closes the window once the run's end has put the keyboard on OK.
        wait_for("the focus on OK", lambda: find(ended, pyatspi.ROLE_PUSH_BUTTON, "OK").getState().contains(
            pyatspi.STATE_FOCUSED))
        title = ended.name
        keys("Escape")
        wait_for("the progress window to close", lambda: titled(app, title) is None)

    return session([program, first], config, runtime, answer_each, home, errors)


if __name__ == "__main__":
    sys.exit(main())
