#!/usr/bin/python3
"""The installed "Convert to JPG" actions of the file managers, each checked with the tools Debian
has for it and then run as its file manager runs it: the command it builds for the chosen
pictures and folders is started with the installed program first on PATH, on the display of
DISPLAY, and the progress window it shows is answered with Enter once the run has ended. The
outputs must lie beside each picture, named as the user's settings name them.

    file_manager_actions.py PREFIX WORK

PREFIX is the installed tree (PREFIX/bin/rastello, PREFIX/share/...); WORK a scratch folder.
Prints one line per failed check and exits 1 on any."""
import configparser
import os
import shlex
import shutil
import subprocess
import sys
import time
import types
import xml.etree.ElementTree as ElementTree

LIMIT = 30.0
failures = []
POPEN = subprocess.Popen  # the real one, whatever an action's stand-in replaces


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def wait_for(what, found, limit=LIMIT):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = found()
        if value:
            return value
        time.sleep(0.05)
    fail("timed out waiting for " + what)
    return None


def windows_named(prefix, pid):
    out = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid", str(pid), "--name", "^" + prefix],
                         capture_output=True, text=True).stdout.split()
    return out


class Run:
    """One start of the program as a file manager makes it, followed to its end."""

    def __init__(self, argv, env):
        self.argv = argv
        self.proc = POPEN(argv, env=env, stderr=subprocess.PIPE, text=True, start_new_session=True)

    def finish(self, name):
        # The progress window alone: once the run has ended, Enter presses its OK.
        window = wait_for(name + ": the run's end", lambda: windows_named("Conversion", self.proc.pid))
        if windows_named("Tessaly PNG to JPG", self.proc.pid):
            fail(name + ": the main window opened")
        if window:
            subprocess.run(["xdotool", "windowactivate", "--sync", window[0], "key", "Return"], timeout=20)
        try:
            code = self.proc.wait(timeout=LIMIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            fail(name + ": the program did not end")
            return None
        errors = self.proc.stderr.read()
        if errors:
            fail(name + ": standard error: " + errors[:500])
        return code


def pictures(work, name):
    """A folder of two pictures and a subfolder of one, fresh; the paths the action is given."""
    root = os.path.join(work, name)
    shutil.rmtree(root, ignore_errors=True)
    os.makedirs(os.path.join(root, "album", "more"))
    sample = os.path.join(os.environ["SOURCE_DIR"], "tests/data/pngsuite/basn2c08.png")
    for path in ("one.png", "Two.PNG", "album/three.png", "album/more/four.png"):
        shutil.copy(sample, os.path.join(root, path))
    return root, [os.path.join(root, "one.png"), os.path.join(root, "Two.PNG"), os.path.join(root, "album")]


def check_outputs(name, root, expected):
    """Each output beside its picture, under the name the settings' mask gives, and no other."""
    found = sorted(os.path.relpath(os.path.join(folder, f), root)
                   for folder, _, files in os.walk(root) for f in files if f.endswith(".jpg"))
    if found != sorted(expected):
        fail("%s wrote %r, not %r" % (name, found, sorted(expected)))
    for path in found:
        with open(os.path.join(root, path), "rb") as out:
            if out.read(3) != b"\xff\xd8\xff":
                fail("%s: %s is no JPEG" % (name, path))


BESIDE = ["one_fm.jpg", "Two_fm.jpg", "album/three_fm.jpg", "album/more/four_fm.jpg"]


def nautilus(prefix, work, env):
    """The python extension, loaded as Files loads it (its GObject and Nautilus classes stood in
    for), offers one item for PNG pictures and folders, none when another file is among them."""
    path = os.path.join(prefix, "share/nautilus-python/extensions/rastello-nautilus.py")
    started = []

    class MenuItem:
        def __init__(self, name, label, tip):
            self.name, self.label, self.tip, self.handlers = name, label, tip, []

        def connect(self, signal, handler, *data):
            self.handlers.append((signal, handler, data))

    gi = types.ModuleType("gi")
    gi.require_version = lambda name, version: None
    repository = types.ModuleType("gi.repository")
    repository.GObject = types.SimpleNamespace(GObject=type("GObject", (), {}))
    repository.Nautilus = types.SimpleNamespace(MenuProvider=type("MenuProvider", (), {}), MenuItem=MenuItem)
    gi.repository = repository
    saved = {key: sys.modules.get(key) for key in ("gi", "gi.repository")}
    sys.modules["gi"], sys.modules["gi.repository"] = gi, repository
    try:
        with open(path) as source:
            code = compile(source.read(), path, "exec")
        extension = {"__name__": "rastello_nautilus"}
        exec(code, extension)
    finally:
        for key, module in saved.items():
            if module is None:
                sys.modules.pop(key, None)
            else:
                sys.modules[key] = module

    class File:
        def __init__(self, path):
            self.path = path

        def get_uri_scheme(self):
            return "file"

        def is_directory(self):
            return os.path.isdir(self.path)

        def is_mime_type(self, mime):
            return mime == "image/png" and self.path.lower().endswith(".png")

        def get_name(self):
            return os.path.basename(self.path)

        def get_location(self):
            return types.SimpleNamespace(get_path=lambda: self.path)

    root, chosen = pictures(work, "nautilus")
    provider = extension["ConvertToJpg"]()
    notes = os.path.join(root, "notes.txt")
    open(notes, "w").close()
    if provider.get_file_items([File(p) for p in chosen + [notes]]):
        fail("Files offers Convert to JPG with a text file chosen")
    items = provider.get_file_items([File(p) for p in chosen])
    if len(items) != 1 or items[0].label != "Convert to JPG":
        fail("Files offers %r" % [i.label for i in items])
        return
    # Activated as Files activates it: its handler, with the files it was given.
    def popen(argv, **kwargs):
        started.append(Run(argv, env))
        return started[-1].proc

    extension["subprocess"].Popen = popen
    try:
        for signal, handler, data in items[0].handlers:
            if signal == "activate":
                handler(items[0], *data)
    finally:
        extension["subprocess"].Popen = POPEN
    if len(started) != 1 or started[0].argv[:2] != ["rastello", "--progress-window"]:
        fail("Files started %r" % [s.argv for s in started])
        return
    started[0].finish("Files")
    check_outputs("Files", root, BESIDE)


def nemo(prefix, work, env):
    """The action file as Nemo reads it: %F is the chosen paths, each quoted as Quote asks, and
    the command split as a shell splits it."""
    path = os.path.join(prefix, "share/nemo/actions/rastello-convert.nemo_action")
    action = configparser.ConfigParser(interpolation=None)
    action.optionxform = str
    action.read(path)
    entry = action["Nemo Action"]
    if entry.get("Selection") != "notnone" or set(entry.get("Extensions", "").strip(";").split(";")) != {"png", "dir"}:
        fail("Nemo's action is shown for %r %r" % (entry.get("Selection"), entry.get("Extensions")))
    root, chosen = pictures(work, "nemo")
    quote = '"' if entry.get("Quote") == "double" else "'"
    command = entry["Exec"].replace("%F", " ".join(quote + p + quote for p in chosen))
    code = Run(shlex.split(command), env).finish("Nemo")
    if code != 0:
        fail("Nemo's run ended with %r" % code)
    check_outputs("Nemo", root, BESIDE)


def thunar(prefix, work, env):
    """add-thunar-action.py puts both actions in the user's uca.xml once, keeping what is there;
    Thunar then runs an action's command with %F as the chosen paths, each quoted."""
    config = os.path.join(work, "thunar-config")
    shutil.rmtree(config, ignore_errors=True)
    os.makedirs(os.path.join(config, "Thunar"))
    uca = os.path.join(config, "Thunar", "uca.xml")
    with open(uca, "w") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n<actions>\n<action><icon>utilities-terminal</icon>'
                  '<name>Open Terminal Here</name><unique-id>1-1</unique-id><command>exo-open %f</command>'
                  '<description></description><patterns>*</patterns><directories/></action>\n</actions>\n')
    adder = os.path.join(prefix, "share/rastello/file-managers/add-thunar-action.py")
    for _ in range(2):
        result = subprocess.run(["/usr/bin/python3", adder], env=dict(env, XDG_CONFIG_HOME=config),
                                capture_output=True, text=True)
        if result.returncode != 0:
            fail("add-thunar-action.py: " + result.stderr)
            return
    lint = subprocess.run(["xmllint", "--noout", uca], capture_output=True, text=True)
    if lint.returncode != 0:
        fail("uca.xml after add-thunar-action.py: " + lint.stderr)
    actions = ElementTree.parse(uca).getroot().findall("action")
    ids = [a.findtext("unique-id") for a in actions]
    if ids != ["1-1", "rastello-convert-pictures", "rastello-convert-folders"]:
        fail("uca.xml holds the actions %r" % ids)
        return
    root, chosen = pictures(work, "thunar")
    by_id = {a.findtext("unique-id"): a for a in actions}
    # Thunar shows each action where every chosen file fits it: pictures by name, folders by kind.
    files, folders = chosen[:2], chosen[2:]
    for unique, paths in (("rastello-convert-pictures", files), ("rastello-convert-folders", folders)):
        action = by_id[unique]
        patterns = action.findtext("patterns").split(";")
        if unique.endswith("pictures") and not all(any(os.path.basename(p).endswith(x[1:]) for x in patterns)
                                                   for p in paths):
            fail("Thunar's picture action does not fit %r: %r" % (paths, patterns))
        if unique.endswith("folders") and action.find("directories") is None:
            fail("Thunar's folder action is not for folders")
        command = action.findtext("command").replace("%F", " ".join(shlex.quote(p) for p in paths))
        code = Run(shlex.split(command), env).finish("Thunar " + unique)
        if code != 0:
            fail("Thunar's run ended with %r" % code)
    check_outputs("Thunar", root, BESIDE)


def dolphin(prefix, work, env):
    """The service menu as KIO reads it: for PNG pictures and folders, its action's Exec with %F
    as the chosen paths, one argument each. desktop-file-validate knows KDE's Service type but
    not its MimeType and Actions keys: those two remarks alone are allowed."""
    path = os.path.join(prefix, "share/kio/servicemenus/rastello-convert.desktop")
    result = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    remarks = [line for line in (result.stdout + result.stderr).splitlines()
               if line.strip() and not ("is only valid for type \"Application\"" in line and
                                        ("key \"MimeType\"" in line or "key \"Actions\"" in line))]
    if remarks:
        fail("desktop-file-validate on the service menu: " + " / ".join(remarks))
    menu = configparser.ConfigParser(interpolation=None)
    menu.optionxform = str
    menu.read(path)
    if set(menu["Desktop Entry"]["MimeType"].strip(";").split(";")) != {"image/png", "inode/directory"}:
        fail("Dolphin's menu is for %r" % menu["Desktop Entry"]["MimeType"])
    action = menu["Desktop Action " + menu["Desktop Entry"]["Actions"].strip(";")]
    root, chosen = pictures(work, "dolphin")
    argv = []
    for word in shlex.split(action["Exec"]):
        argv += chosen if word == "%F" else [word]
    code = Run(argv, env).finish("Dolphin")
    if code != 0:
        fail("Dolphin's run ended with %r" % code)
    check_outputs("Dolphin", root, BESIDE)


def last_folder(prefix, work, env, config):
    """Asked in the settings for the last output folder, the outputs go there instead."""
    out = os.path.join(work, "last-out")
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    settings = os.path.join(config, "Tessaly/rastello/config.ini")
    with open(settings, encoding="utf-8-sig") as source:
        text = source.read()
    with open(settings, "w", encoding="utf-8-sig") as target:
        target.write(text.replace("Recent Out Folders = ", "Recent Out Folders = " + out + "/")
                     .rstrip() + "\r\n; \r\n[Extras]\r\nFile Manager Output = 1\r\n")
    root, chosen = pictures(work, "last")
    code = Run([os.path.join(prefix, "bin/rastello"), "--progress-window", chosen[0]], env).finish("the last folder")
    if code != 0:
        fail("the run into the last folder ended with %r" % code)
    check_outputs("the last folder", root, [])
    check_outputs("the last folder", out, ["one_fm.jpg"])


def main():
    prefix, work = sys.argv[1:3]
    config = os.path.join(work, "fm-config")
    os.makedirs(os.path.join(config, "Tessaly/rastello"), exist_ok=True)
    # The user's settings: a mask that shows they were read.
    with open(os.path.join(config, "Tessaly/rastello/config.ini"), "w", encoding="utf-8-sig") as out:
        out.write("[Advanced]\r\nFilename Mask = %filename%_fm.%ext%\r\n[File]\r\nRecent Out Folders = \r\n")
    env = dict(os.environ, PATH=os.path.join(prefix, "bin") + ":" + os.environ["PATH"], XDG_CONFIG_HOME=config,
               GSETTINGS_BACKEND="memory", NO_AT_BRIDGE="1", DBUS_SESSION_BUS_ADDRESS="disabled:",
               RASTELLO_UPDATE_URL="http://127.0.0.1:1/rastello.dat")
    for check in (nautilus, nemo, thunar, dolphin):
        check(prefix, work, env)
    last_folder(prefix, work, env, config)
    # The settings were read, never written.
    with open(os.path.join(config, "Tessaly/rastello/config.ini"), encoding="utf-8-sig") as source:
        if "File Manager Output = 1" not in source.read():
            fail("the settings file was rewritten")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
