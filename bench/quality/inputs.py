#!/usr/bin/python3
"""Makes the pictures bench/quality/run measures on, once, into bench/out/quality/inputs/, and
lists them in manifest.json there (name, set, kind, size, source, scale from the source).

    bench/quality/inputs.py [--quick] [--list]

Two sets:
  photo   real photographs from libjxl-testdata (flower, 2268x1512; a room, 676x449, 16-bit;
          three 500x500 crops) and GNOME's backgrounds (4096x4096 renders of materials, stored as
          WebP: photo-like, but not camera pictures). Sources of 2 megapixels or more are resized
          (Lanczos 3) to about 1, 4, 12 and 24 megapixels; the small ones are kept at their own size.
  screen  screenshots of GTK windows (the widget factory, the demo in a dark theme, a desktop of
          overlapping windows over a wallpaper), taken under Xvfb at each size with the
          windows drawn at a matching scale (as on a HiDPI screen, so text stays sharp), and flat
          graphics drawn with ImageMagick (a dashboard, a diagram, a grid of app icons), drawn
          at each size.
Every picture is an 8-bit RGB PNG without a colour profile, so the metrics and the encoders see
the same pixels. --quick makes only what the quick run uses."""
import argparse
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUT = os.path.join(TOP, "bench", "out", "quality")
INPUTS = os.path.join(OUT, "inputs")
CONVERT = "/usr/bin/convert" if os.path.exists("/usr/bin/convert") else "convert"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
JXL = "/usr/share/libjxl-testdata"
GNOME = "/usr/share/backgrounds/gnome"

# name: (source, kind). Kind "photo" is a camera picture, "render" a photo-like render.
PHOTOS = {
    "flower": (JXL + "/jxl/flower/flower.png", "photo"),
    "room": (JXL + "/jxl/hdr_room.png", "photo"),
    "rocks": (JXL + "/external/wesaturate/500px/cvo9xd_keong_macan_srgb8.png", "photo"),
    "tulips": (JXL + "/external/wesaturate/500px/tmshre_riaphotographs_srgb8.png", "photo"),
    "blossom": (JXL + "/external/wesaturate/500px/u76c0g_bliznaca_srgb8.png", "photo"),
    "wood": (GNOME + "/wood-l.webp", "render"),
    "licorice": (GNOME + "/licorice-l.webp", "render"),
    "truchet": (GNOME + "/truchet-l.webp", "render"),
    "grid": (GNOME + "/grid-l.webp", "render"),
}
SCREENSHOTS = ("widgets", "code-dark", "desktop")
FLAT = ("dashboard", "diagram", "launcher")
# Megapixels of the resized copies, with the screen size and window scale of the screenshots.
SIZES = {1: ("1280x800", 1), 4: ("2560x1600", 2), 12: ("4224x2816", 2), 24: ("6000x4000", 3)}

# What the quick run uses: a few of each set, at 1 and 12 megapixels.
QUICK_PHOTOS = ("flower", "wood", "rocks")
QUICK_SCREENS = ("desktop", "dashboard")
QUICK_SIZES = (1, 12)


def sh(cmd, **kw):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)
    if proc.returncode != 0:
        raise RuntimeError("failed: %s\n%s" % (" ".join(cmd), proc.stderr.decode(errors="replace")))
    return proc.stdout.decode(errors="replace")


def dimensions(path):
    w, h = sh(["vipsheader", "-f", "width", path]), sh(["vipsheader", "-f", "height", path])
    return int(w), int(h)


def plain_png(src, dest):
    """8-bit RGB, no profile, no page offset: what every tool reads the same way."""
    tmp = dest + ".tmp.png"
    if src.endswith(".webp"):
        sh(["vips", "copy", src, tmp])
        src = tmp
    sh([CONVERT, src, "+repage", "-strip", "-alpha", "off", "-depth", "8", "PNG24:" + dest])
    if os.path.exists(tmp):
        os.remove(tmp)


def photo_entries(quick):
    """The photo set: each source converted once, then resized copies of the large ones."""
    entries = []
    names = QUICK_PHOTOS if quick else tuple(PHOTOS)
    sizes = QUICK_SIZES if quick else tuple(SIZES)
    folder = os.path.join(INPUTS, "photo")
    os.makedirs(folder, exist_ok=True)
    for name in names:
        src, kind = PHOTOS[name]
        if not os.path.exists(src):
            sys.exit("missing %s: run scripts/setup --bench" % src)
        base = os.path.join(folder, name + "-source.png")
        if not os.path.exists(base):
            plain_png(src, base)
        sw, sh_ = dimensions(base)
        common = {"set": "photo", "kind": kind, "source": src, "source_size": "%dx%d" % (sw, sh_)}
        if sw * sh_ < 2000000:
            entries.append(dict(common, name=name, path=base, w=sw, h=sh_, mp=0, scale=1.0))
            continue
        for mp in sizes:
            path = os.path.join(folder, "%s-%dmp.png" % (name, mp))
            scale = math.sqrt(mp * 1e6 / (sw * sh_))
            if not os.path.exists(path):
                sh(["vips", "resize", base, path + "[compression=3]", "%.6f" % scale, "--kernel", "lanczos3"])
            w, h = dimensions(path)
            entries.append(dict(common, name="%s-%dmp" % (name, mp), path=path, w=w, h=h, mp=mp,
                                scale=round(scale, 3)))
    return entries


class Display:
    """An Xvfb screen with openbox, for one screenshot; stopped by process id."""

    def __init__(self, size):
        r, w = os.pipe()
        self.procs = []
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", size + "x24", "-nolisten", "tcp"],
                                pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.procs.append(xvfb)
        number = b""
        with os.fdopen(r, "rb") as f:
            number = f.readline().strip()
        if not number:
            self.close()
            raise RuntimeError("Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + number.decode(), NO_AT_BRIDGE="1")
        self.env.pop("WAYLAND_DISPLAY", None)
        self.procs.append(subprocess.Popen(["openbox"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))

    def start(self, cmd, **env):
        proc = subprocess.Popen(cmd, env=dict(self.env, **env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL).stdout.decode()

    def window_of(self, proc, limit=20.0):
        """The top-level window of a process once it is mapped."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ids = self.xdotool("search", "--onlyvisible", "--pid", str(proc.pid)).split()
            if ids:
                return ids[-1]
            time.sleep(0.1)
        raise RuntimeError("no window from %s" % proc.args)

    def place(self, window, x, y, w, h, limit=10.0):
        """Moves and sizes a window and waits until it has that size (the client area, which
        may be a few pixels smaller where the theme draws a shadow)."""
        self.xdotool("windowmove", window, str(x), str(y), "windowsize", window, str(w), str(h))
        end = time.monotonic() + limit
        while time.monotonic() < end:
            got = self.xdotool("getwindowgeometry", window)
            for line in got.splitlines():
                if "Geometry:" in line:
                    gw, gh = (int(v) for v in line.split()[-1].split("x"))
                    if abs(gw - w) <= 64 and abs(gh - h) <= 64:
                        return
            time.sleep(0.1)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.wait()


def screenshot(layout, mp, path):
    size, scale = SIZES[mp]
    W, H = (int(v) for v in size.split("x"))
    d = Display(size)
    try:
        gtk = {"GDK_SCALE": str(scale)}
        if layout == "widgets":
            win = d.window_of(d.start(["gtk3-widget-factory"], **gtk))
            d.place(win, 0, 0, W, H)
        elif layout == "code-dark":
            win = d.window_of(d.start(["gtk3-demo"], GTK_THEME="Adwaita:dark", **gtk))
            d.place(win, 0, 0, W, H)
        else:
            wall = path + ".wall.png"
            sh(["vips", "thumbnail", GNOME + "/adwaita-l.webp", wall, str(W), "--height", str(H), "--size", "force"])
            subprocess.run(["display", "-window", "root", wall], env=d.env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            os.remove(wall)
            icons = d.window_of(d.start(["gtk3-icon-browser"], **gtk))
            d.place(icons, W // 20, H // 14, W * 11 // 20, H * 7 // 10)
            demo = d.window_of(d.start(["gtk3-demo"], **gtk))
            d.place(demo, W * 9 // 20, H * 3 // 10, W // 2, H * 6 // 10)
        # What the windows draw after their last resize: no event says when it is done.
        time.sleep(1.0)
        sh(["import", "-display", d.env["DISPLAY"], "-window", "root", "-depth", "8", "PNG24:" + path])
    finally:
        d.close()


def flat_graphic(kind, mp, path):
    """UI-like pictures drawn at the size itself, the layout scaled with it (HiDPI-like)."""
    size, _ = SIZES[mp]
    W, H = (int(v) for v in size.split("x"))
    s = W / 1280.0

    def px(v):
        return int(round(v * s))

    cmd = [CONVERT, "-size", size]
    if kind == "dashboard":
        cmd += ["xc:#f4f6fa", "-fill", "#1f2a44", "-draw", "rectangle 0,0 %d,%d" % (px(220), H),
                "-font", FONT_BOLD, "-fill", "white", "-pointsize", str(px(20)), "-annotate",
                "+%d+%d" % (px(24), px(44)), "Analytics", "-font", FONT, "-pointsize", str(px(15))]
        for i, item in enumerate(("Overview", "Visitors", "Sales", "Stock", "Reports", "Settings")):
            if i == 1:
                cmd += ["-fill", "#34476e", "-draw", "rectangle 0,%d %d,%d" % (px(80 + 40 * i), px(220), px(112 + 40 * i))]
            cmd += ["-fill", "#c9d3e8", "-annotate", "+%d+%d" % (px(28), px(102 + 40 * i)), item]
        colours = ("#3b82f6", "#10b981", "#f59e0b", "#ef4444")
        for c in range(4):
            x0 = px(250 + c * 255)
            cmd += ["-fill", "white", "-stroke", "#dde3ee", "-draw",
                    "roundrectangle %d,%d %d,%d %d,%d" % (x0, px(30), x0 + px(235), px(140), px(8), px(8)),
                    "-stroke", "none", "-fill", "#6b7280", "-annotate", "+%d+%d" % (x0 + px(16), px(60)),
                    ("Visitors", "Orders", "Returns", "Errors")[c], "-fill", "#111827", "-font", FONT_BOLD,
                    "-pointsize", str(px(28)), "-annotate", "+%d+%d" % (x0 + px(16), px(104)),
                    ("12,408", "1,937", "84", "3")[c], "-font", FONT, "-pointsize", str(px(15)),
                    "-fill", colours[c], "-draw", "rectangle %d,%d %d,%d" % (x0 + px(16), px(120), x0 + px(16 + 40 + 30 * c), px(126))]
        # A bar chart with grid lines and labels.
        cx, cy, cw, ch = px(250), px(170), px(1000), px(360)
        cmd += ["-fill", "white", "-stroke", "#dde3ee", "-draw",
                "roundrectangle %d,%d %d,%d %d,%d" % (cx, cy, cx + cw, cy + ch, px(8), px(8)), "-stroke", "#e5e7eb"]
        for g in range(5):
            y = cy + px(60) + g * px(60)
            cmd += ["-draw", "line %d,%d %d,%d" % (cx + px(50), y, cx + cw - px(20), y)]
        cmd += ["-stroke", "none"]
        for b in range(24):
            v = (math.sin(b * 0.7) + 1.3) / 2.4
            x = cx + px(60) + b * px(38)
            cmd += ["-fill", colours[b % 2], "-draw", "rectangle %d,%d %d,%d" % (x, cy + px(300) - int(v * px(240)),
                                                                                    x + px(24), cy + px(300))]
            cmd += ["-fill", "#6b7280", "-pointsize", str(px(11)), "-annotate",
                    "+%d+%d" % (x, cy + px(322)), "%02d" % (b + 1)]
        # A table below.
        ty = px(560)
        cmd += ["-pointsize", str(px(14))]
        for r in range(max(3, (H - ty - px(20)) // px(30))):
            y = ty + r * px(30)
            if y + px(30) > H:
                break
            cmd += ["-fill", "#eef2f7" if r % 2 else "white", "-draw",
                    "rectangle %d,%d %d,%d" % (px(250), y, px(1250), y + px(30)),
                    "-fill", "#111827", "-annotate", "+%d+%d" % (px(262), y + px(21)),
                    "Order %05d   customer %d   %d items   %d.%02d EUR   shipped" % (r * 7919 % 99999, r * 31, r % 7 + 1,
                                                                                   r * 37 % 900, r * 13 % 100)]
    elif kind == "diagram":
        cmd += ["xc:white", "-font", FONT, "-strokewidth", str(max(1, px(2)))]
        boxes = [("Load PNG", 80, 80), ("Flatten alpha", 380, 80), ("Resize", 680, 80), ("Watermark", 980, 80),
                 ("Colour steps", 80, 330), ("Quantise", 380, 330), ("Huffman", 680, 330), ("Write JPEG", 980, 330),
                 ("Report", 530, 580)]
        fills = ("#dbeafe", "#dcfce7", "#fef3c7", "#fce7f3")
        for i, (label, x, y) in enumerate(boxes):
            cmd += ["-fill", fills[i % 4], "-stroke", "#334155", "-draw",
                    "roundrectangle %d,%d %d,%d %d,%d" % (px(x), px(y), px(x + 220), px(y + 110), px(12), px(12)),
                    "-stroke", "none", "-fill", "#0f172a", "-pointsize", str(px(22)), "-annotate",
                    "+%d+%d" % (px(x + 20), px(y + 48)), label, "-fill", "#475569", "-pointsize", str(px(13)),
                    "-annotate", "+%d+%d" % (px(x + 20), px(y + 80)), "step %d of %d, %d ms" % (i + 1, len(boxes), 12 * i + 4)]
        cmd += ["-stroke", "#334155", "-fill", "none"]
        for a, b in ((0, 1), (1, 2), (2, 3), (4, 5), (5, 6), (6, 7)):
            x1, y1 = px(boxes[a][1] + 220), px(boxes[a][2] + 55)
            x2 = px(boxes[b][1])
            cmd += ["-draw", "line %d,%d %d,%d" % (x1, y1, x2 - px(4), y1),
                    "-draw", "polyline %d,%d %d,%d %d,%d" % (x2 - px(14), y1 - px(8), x2 - px(4), y1, x2 - px(14), y1 + px(8))]
        cmd += ["-draw", "line %d,%d %d,%d" % (px(1090), px(190), px(190), px(330)),
                "-draw", "line %d,%d %d,%d" % (px(1090), px(440), px(640), px(580)),
                "-stroke", "none", "-fill", "#64748b", "-pointsize", str(px(12)), "-annotate",
                "+%d+%d" % (px(80), H - px(30)), "Figure 3. The conversion, one row of steps after another."]
    elif kind == "launcher":
        cmd += ["gradient:#e0e7ff-#f5f3ff", "-font", FONT]
        colours = ("#ef4444", "#f97316", "#eab308", "#22c55e", "#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899")
        names = ("Mail", "Files", "Photos", "Music", "Maps", "Notes", "Clock", "Games", "Shop", "Chat",
                 "Paint", "Terminal", "Weather", "Books", "Videos", "Settings")
        cols, rows = 8, 4
        for r in range(rows):
            for c in range(cols):
                i = r * cols + c
                x, y = px(80 + c * 145), px(70 + r * 175)
                col = colours[(i * 3) % len(colours)]
                cmd += ["-fill", col, "-draw", "roundrectangle %d,%d %d,%d %d,%d" % (x, y, x + px(96), y + px(96), px(22), px(22)),
                        "-fill", "white"]
                shape = i % 4
                if shape == 0:
                    cmd += ["-draw", "circle %d,%d %d,%d" % (x + px(48), y + px(48), x + px(48), y + px(22))]
                elif shape == 1:
                    cmd += ["-draw", "rectangle %d,%d %d,%d" % (x + px(26), y + px(30), x + px(70), y + px(66))]
                elif shape == 2:
                    cmd += ["-draw", "polygon %d,%d %d,%d %d,%d" % (x + px(48), y + px(20), x + px(76), y + px(72), x + px(20), y + px(72))]
                else:
                    cmd += ["-draw", "roundrectangle %d,%d %d,%d %d,%d" % (x + px(22), y + px(40), x + px(74), y + px(56), px(6), px(6))]
                cmd += ["-fill", "#1e1b4b", "-pointsize", str(px(15)), "-annotate", "+%d+%d" % (x + px(8), y + px(126)),
                        names[i % len(names)]]
    else:
        raise ValueError(kind)
    cmd += ["-depth", "8", "PNG24:" + path]
    sh(cmd)


def screen_entries(quick):
    entries = []
    folder = os.path.join(INPUTS, "screen")
    os.makedirs(folder, exist_ok=True)
    names = QUICK_SCREENS if quick else SCREENSHOTS + FLAT
    sizes = QUICK_SIZES if quick else tuple(SIZES)
    for name in names:
        for mp in sizes:
            path = os.path.join(folder, "%s-%dmp.png" % (name, mp))
            kind = "screenshot" if name in SCREENSHOTS else "flat"
            if not os.path.exists(path):
                print("  making %s" % os.path.relpath(path, TOP), flush=True)
                (screenshot if kind == "screenshot" else flat_graphic)(name, mp, path)
            w, h = dimensions(path)
            entries.append({"set": "screen", "kind": kind, "name": "%s-%dmp" % (name, mp), "path": path,
                            "w": w, "h": h, "mp": mp, "scale": 1.0,
                            "source": "screenshot under Xvfb" if kind == "screenshot" else "drawn with ImageMagick",
                            "source_size": "%dx%d" % (w, h)})
    return entries


def ensure(quick=False):
    """Makes what is missing and returns the manifest: every picture of the run asked for."""
    for tool in (CONVERT, "vips", "vipsheader", "Xvfb", "openbox", "xdotool", "import", "display",
                 "gtk3-widget-factory", "gtk3-demo", "gtk3-icon-browser"):
        if not shutil.which(tool):
            sys.exit("missing %s: run scripts/setup --bench" % tool)
    os.makedirs(INPUTS, exist_ok=True)
    entries = photo_entries(quick) + screen_entries(quick)
    path = os.path.join(INPUTS, "manifest.json")
    known = {}
    if os.path.exists(path):
        with open(path) as f:
            known = {e["name"]: e for e in json.load(f)}
    known.update({e["name"]: e for e in entries})
    with open(path, "w") as f:
        json.dump(sorted(known.values(), key=lambda e: (e["set"], e["name"])), f, indent=1)
    return entries


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--quick", action="store_true", help="only the pictures of the quick run")
    ap.add_argument("--list", action="store_true", help="print each picture with its size and source")
    args = ap.parse_args()
    started = time.monotonic()
    entries = ensure(args.quick)
    if args.list:
        for e in entries:
            print("%-6s %-16s %-10s %5.1f MP  %s (%s, scale %.2f)" % (
                e["set"], e["name"], "%dx%d" % (e["w"], e["h"]), e["w"] * e["h"] / 1e6, e["source"],
                e["source_size"], e["scale"]))
    print("%d pictures in %s (%.0f s)" % (len(entries), os.path.relpath(INPUTS, TOP), time.monotonic() - started))


if __name__ == "__main__":
    main()
