"""Convert to JPG in the Files (Nautilus) menu of PNG pictures and folders.

Installed in the folder Nautilus' python extension loader reads (python3-nautilus); it runs
"rastello --progress-window" on the files and folders chosen, which converts them with the
settings of Tessaly PNG to JPG and shows its progress window alone."""
import os
import subprocess

import gi

try:
    gi.require_version("Nautilus", "4.0")
except ValueError:
    gi.require_version("Nautilus", "3.0")
from gi.repository import GObject, Nautilus  # noqa: E402

PROGRAM = "rastello"


def convertible(item):
    """A PNG picture or a folder, on this machine."""
    if item.get_uri_scheme() != "file":
        return False
    if item.is_directory():
        return True
    return item.is_mime_type("image/png") or item.get_name().lower().endswith(".png")


def command(items):
    """What the item runs: the program on the chosen paths, in their order."""
    return [PROGRAM, "--progress-window"] + [item.get_location().get_path() for item in items]


class ConvertToJpg(GObject.GObject, Nautilus.MenuProvider):
    def get_file_items(self, *args):
        # Nautilus 43 passes the files alone; older ones the window first.
        items = args[-1]
        if not items or not all(convertible(item) for item in items):
            return []
        entry = Nautilus.MenuItem(name="Rastello::ConvertToJpg", label="Convert to JPG",
                                  tip="Convert the chosen PNG pictures and folders to JPG")
        entry.connect("activate", self.convert, items)
        return [entry]

    def get_background_items(self, *args):
        return []

    def convert(self, _entry, items):
        # Started on its own, so that closing Files leaves the conversion going.
        subprocess.Popen(command(items), start_new_session=True, cwd=os.path.expanduser("~"))
