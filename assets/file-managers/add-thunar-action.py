"""Adds Convert to JPG of Tessaly PNG to JPG to Thunar's custom actions of the user who runs it
(~/.config/Thunar/uca.xml, or $XDG_CONFIG_HOME/Thunar/uca.xml), once: actions of the same
unique id are left as they are, and the user's other actions are kept. Thunar reads the file
the next time it starts ("thunar -q" ends a running one).

    python3 add-thunar-action.py [ACTIONS_XML]

ACTIONS_XML is the file of actions to add, by default thunar-action.xml beside this script."""
import os
import sys
import tempfile
import xml.etree.ElementTree as ElementTree

EMPTY = '<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n</actions>\n'


def main():
    here = os.path.dirname(os.path.realpath(__file__))
    offered = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "thunar-action.xml")
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    folder = os.path.join(config, "Thunar")
    target = os.path.join(folder, "uca.xml")
    try:
        tree = ElementTree.parse(target) if os.path.exists(target) else ElementTree.ElementTree(
            ElementTree.fromstring(EMPTY))
    except ElementTree.ParseError as error:
        print("%s cannot be read (%s); nothing was changed" % (target, error), file=sys.stderr)
        return 1
    actions = tree.getroot()
    known = {node.findtext("unique-id") for node in actions.findall("action")}
    added = 0
    for action in ElementTree.parse(offered).getroot().findall("action"):
        if action.findtext("unique-id") in known:
            continue
        actions.append(action)
        added += 1
    if added == 0:
        print("Thunar already has Convert to JPG in " + target)
        return 0
    os.makedirs(folder, exist_ok=True)
    # Written whole beside it, then put in its place: Thunar never reads half a file.
    handle, temporary = tempfile.mkstemp(dir=folder, prefix=".uca.xml.")
    with os.fdopen(handle, "wb") as out:
        tree.write(out, encoding="UTF-8", xml_declaration=True)
    if os.path.exists(target):
        os.chmod(temporary, os.stat(target).st_mode & 0o777)
    os.replace(temporary, target)
    print("Convert to JPG added to Thunar's custom actions in " + target)
    return 0


if __name__ == "__main__":
    sys.exit(main())
