"""Scores of a JPEG against its PNG, the quality a JPEG was written with, and the Bjøntegaard
size difference of two rate-distortion curves. Used by bench/quality/run; run alone, it checks
its BD-rate and quality estimate on cases whose answer is known:

    bench/quality/metrics.py

Scores (all on the JPEG as libjpeg-turbo decodes it, through Pillow or libjpeg itself, with its
defaults):
  butteraugli  butteraugli_main --pnorm 3, its 3-norm line (libjxl-devtools); lower is better
  ssimulacra2  our SSIMULACRA 2 (build/bench/rastello_metric, set in SSIMULACRA2_TOOL); higher is
               better
  ssimulacra   ssimulacra_main, the original SSIMULACRA (libjxl-devtools 0.7); lower is better
  ssim         mean SSIM of the luma (BT.601) with an 11-tap Gaussian window, sigma 1.5, computed
               here (ImageMagick 6 has no SSIM metric); shown and interpolated as
               -10 log10(1 - SSIM) dB, higher is better"""
import hashlib
import math
import os
import re
import struct
import subprocess
import tempfile

import numpy as np
from PIL import Image
from scipy.interpolate import PchipInterpolator
from scipy.ndimage import gaussian_filter

METRICS = ("butteraugli", "ssimulacra2", "ssimulacra", "ssim")
# Whether a higher score is better; BD-rate does not care, the tables say it.
HIGHER_IS_BETTER = {"butteraugli": False, "ssimulacra2": True, "ssimulacra": False, "ssim": True}
# Our SSIMULACRA 2 program (bench/metric.cpp): set by the caller to the build's.
SSIMULACRA2_TOOL = None

# libjpeg's tables (ITU T.81 Annex K), in natural order, and its quality scaling.
STD_LUMA = np.array([
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99])
STD_CHROMA = np.array([
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99])
ZIGZAG = np.array([
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63])


def scaled_table(base, quality):
    q = min(max(quality, 1), 100)
    scale = 5000 // q if q < 50 else 200 - 2 * q
    return np.clip((base * scale + 50) // 100, 1, 255)


TABLES = {q: (scaled_table(STD_LUMA, q), scaled_table(STD_CHROMA, q)) for q in range(1, 101)}


def quant_tables(path):
    """The quantisation tables of a JPEG file by table number, in natural order."""
    with open(path, "rb") as f:
        data = f.read()
    tables = {}
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            break
        marker = data[i + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            i += 2
            continue
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker == 0xDB:
            j, end = i + 4, i + 2 + length
            while j < end:
                precision, number = data[j] >> 4, data[j] & 15
                size = 128 if precision else 64
                raw = data[j + 1:j + 1 + size]
                values = struct.unpack(">64H", raw) if precision else tuple(raw)
                table = np.zeros(64, dtype=int)
                table[ZIGZAG] = values
                tables[number] = table
                j += 1 + size
        if marker == 0xDA:
            break
        i += 2 + length
    return tables


def jpeg_quality(path):
    """The libjpeg quality the file's tables were made with: a whole number when they match,
    q + fraction when the luma table lies between those of q and q + 1 (a quality between two
    whole ones), or the nearest whole quality with a "~" when the tables are not libjpeg's.
    Returns (number, text)."""
    tables = quant_tables(path)
    if 0 not in tables:
        return None, "?"
    luma, chroma = tables[0], tables.get(1)
    for q in range(100, 0, -1):
        if np.array_equal(luma, TABLES[q][0]) and (chroma is None or np.array_equal(chroma, TABLES[q][1])):
            return float(q), "%d" % q
    for q in range(1, 100):
        lo, hi = TABLES[q][0], TABLES[q + 1][0]
        if np.all(luma <= lo) and np.all(luma >= hi) and lo.sum() > hi.sum():
            f = (lo.sum() - luma.sum()) / float(lo.sum() - hi.sum())
            return q + f, "%.2f" % (q + f)
    q = min(range(1, 101), key=lambda q: np.abs(TABLES[q][0] - luma).sum())
    return float(q), "~%d" % q


def load_rgb(path):
    with Image.open(path) as im:
        return np.asarray(im.convert("RGB"))


def ssim_db(ref, dist):
    """Mean SSIM of the luma, as -10 log10(1 - SSIM)."""
    w = np.array([0.299, 0.587, 0.114], dtype=np.float32)
    x = ref.astype(np.float32) @ w
    y = dist.astype(np.float32) @ w
    c1, c2 = (0.01 * 255) ** 2, (0.03 * 255) ** 2
    g = lambda a: gaussian_filter(a, 1.5, truncate=3.5)
    mx, my = g(x), g(y)
    sxx = g(x * x) - mx * mx
    syy = g(y * y) - my * my
    sxy = g(x * y) - mx * my
    m = ((2 * mx * my + c1) * (2 * sxy + c2)) / ((mx * mx + my * my + c1) * (sxx + syy + c2))
    r = 5  # the border the window does not fully cover
    value = float(m[r:-r, r:-r].mean()) if min(m.shape) > 2 * r else float(m.mean())
    return 99.0 if value >= 1.0 else -10.0 * math.log10(1.0 - value)


def run_tool(cmd):
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if proc.returncode != 0:
        raise RuntimeError("failed: %s\n%s" % (" ".join(cmd), proc.stderr.decode(errors="replace")))
    return proc.stdout.decode()


def score(png, jpeg, ref_pixels=None, have=None):
    """Every metric of a JPEG against its PNG; those in `have` (scores kept from an earlier run)
    are taken from it."""
    have = dict(have or {})
    if all(m in have for m in METRICS):
        return have
    if "ssimulacra2" not in have:
        if not SSIMULACRA2_TOOL:
            raise RuntimeError("metrics.SSIMULACRA2_TOOL is not set")
        have["ssimulacra2"] = float(run_tool([SSIMULACRA2_TOOL, png, jpeg]).split()[0])
    if all(m in have for m in METRICS):
        return have
    dist = load_rgb(jpeg)
    ref = ref_pixels if ref_pixels is not None else load_rgb(png)
    if ref.shape != dist.shape:
        raise RuntimeError("%s is %s, %s is %s" % (png, ref.shape, jpeg, dist.shape))
    fd, decoded = tempfile.mkstemp(suffix=".ppm")
    os.close(fd)
    try:
        Image.fromarray(dist).save(decoded)
        out = run_tool(["butteraugli_main", png, decoded, "--pnorm", "3"])
        m = re.search(r"3-norm:\s*([0-9.eE+-]+)", out)
        if not m:
            raise RuntimeError("no 3-norm in butteraugli_main's output: %r" % out)
        butteraugli = float(m.group(1))
        ssimulacra = float(run_tool(["ssimulacra_main", png, decoded]).split()[0])
    finally:
        os.remove(decoded)
    return {**have, "butteraugli": butteraugli, "ssimulacra": ssimulacra, "ssim": ssim_db(ref, dist)}


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def frontier(points, higher_is_better):
    """The points no other point beats in both size and score, by size: the curve a user can
    have. A mode whose larger file scores worse than a smaller one is not a trade-off."""
    out = []
    for rate, s in sorted(points):
        value = s if higher_is_better else -s
        if not out or value > out[-1][2]:
            out.append((rate, s, value))
    return [(r, s) for r, s, _ in out]


def bd_rate(a, b, higher_is_better, method="pchip"):
    """Average size difference of curve b against curve a at equal score, in percent (negative:
    b is smaller), over the range of scores both reach. a and b are lists of (bytes, score).
    method "pchip": log-rate over score by monotone piecewise cubic interpolation (the
    piecewise-cubic Bjøntegaard); "cubic": a least-squares cubic polynomial (the original).
    Returns (percent, low, high) or None when the curves share no range of scores."""
    curves = []
    for pts in (a, b):
        pts = frontier(pts, higher_is_better)
        if len(pts) < 2:
            return None
        pts = sorted(pts, key=lambda p: p[1])
        curves.append((np.array([p[1] for p in pts], dtype=float), np.log(np.array([p[0] for p in pts], dtype=float))))
    lo = max(curves[0][0][0], curves[1][0][0])
    hi = min(curves[0][0][-1], curves[1][0][-1])
    if hi <= lo:
        return None
    integrals = []
    for x, y in curves:
        if method == "pchip":
            integrals.append(PchipInterpolator(x, y).integrate(lo, hi))
        else:
            p = np.polyint(np.polyfit(x, y, min(3, len(x) - 1)))
            integrals.append(np.polyval(p, hi) - np.polyval(p, lo))
    mean_log = (integrals[1] - integrals[0]) / (hi - lo)
    return (math.expm1(mean_log) * 100.0, float(lo), float(hi))


def _self_check():
    """Known answers: a curve against itself, against itself 10 % smaller, and the tables."""
    rng = np.random.default_rng(1)
    scores = np.sort(rng.uniform(0.5, 4.0, 8))
    a = [(1e5 * math.exp(-0.6 * s), s) for s in scores]
    for method in ("pchip", "cubic"):
        same = bd_rate(a, a, False, method)[0]
        smaller = bd_rate(a, [(r * 0.9, s) for r, s in a], False, method)[0]
        shifted = bd_rate(a, [(r, s + 0.1) for r, s in a], False, method)
        print("%-5s same %+.4f %%, 10 %% smaller %+.4f %%, worse by 0.1 %+.3f %% (expected %+.3f %%)" % (
            method, same, smaller, shifted[0], math.expm1(0.06) * 100))
        assert abs(same) < 1e-9 and abs(smaller + 10.0) < 1e-6 and abs(shifted[0] - math.expm1(0.06) * 100) < 0.05
    assert frontier([(100, 1.0), (120, 1.5), (130, 0.9)], False) == [(100, 1.0), (130, 0.9)]
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "a.png")
        Image.fromarray(rng.integers(0, 255, (64, 64, 3), dtype=np.uint8)).save(src)
        for q in (1, 37, 50, 75, 95, 100):
            out = os.path.join(tmp, "a%d.jpg" % q)
            Image.open(src).save(out, quality=q)
            got = jpeg_quality(out)
            print("quality %3d read back as %s" % (q, got[1]))
            assert got[0] == q
        # Tables halfway between those of quality 20 and 21, as a search between whole qualities makes.
        half = [list((TABLES[20][i] + TABLES[21][i]) // 2) for i in (0, 1)]
        out = os.path.join(tmp, "half.jpg")
        Image.open(src).save(out, qtables=half)
        got = jpeg_quality(out)
        print("tables between quality 20 and 21 read back as %s" % got[1])
        assert 20 < got[0] < 21
        global SSIMULACRA2_TOOL
        SSIMULACRA2_TOOL = SSIMULACRA2_TOOL or os.path.join(os.path.dirname(__file__), "..", "..", "build", "bench",
                                                            "rastello_metric")
        s = score(src, os.path.join(tmp, "a95.jpg"))
        print("scores of quality 95 on noise: %s" % s)
    print("ok")


if __name__ == "__main__":
    _self_check()
