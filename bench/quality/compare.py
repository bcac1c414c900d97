#!/usr/bin/python3
"""The BD-rate of one encoder's sweep against others', across runs of bench/quality/run: each
side is a results JSON file and a mode tag in it (A, B or M), so that an encoder at its own best
sampling can be set against another at each of its own.

    bench/quality/compare.py NEW.json:B OLD.json:A [OTHER.json:M ...] [--markdown FILE]

The first side is measured against each of the others: per picture set and metric, the median
BD-rate, the worst picture (the highest) and the pictures worse than the other on that metric;
negative means the first side is smaller at the same score. Then, at each quality number both
swept, the first side's SSIMULACRA 2 less the other's and its bytes over the other's (the
smallest mode's promise: the look of `optimized` within a point, in fewer bytes)."""
import argparse
import json
import os
import statistics
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import metrics  # noqa: E402

SETS = {"flower": "photo", "wood": "photo", "rocks": "photo", "desktop": "screen", "dashboard": "screen"}


def side(text):
    path, _, tag = text.rpartition(":")
    with open(path) as f:
        data = json.load(f)
    points = data["sweep"]["points"]
    return {"name": "%s %s (%s)" % (tag, data["modes"].get(tag, "mozjpeg") if tag != "M" else "mozjpeg",
                                      data["chroma"]),
            "points": {p: v[tag] for p, v in points.items() if tag in v}}


def set_of(picture):
    return SETS.get(picture.rsplit("-", 1)[0], SETS.get(picture, "other"))


def table(first, other):
    lines = ["### %s against %s" % (first["name"], other["name"]), "",
             "| set | metric | pictures | median | worst (picture) | worse than the other |", "|---|---|---|---|---|---|"]
    for s in ("photo", "screen"):
        names = [n for n in first["points"] if n in other["points"] and set_of(n) == s]
        for m in metrics.METRICS:
            got = {}
            for n in names:
                a = [(x["bytes"], x[m]) for x in other["points"][n]]
                b = [(x["bytes"], x[m]) for x in first["points"][n]]
                r = metrics.bd_rate(a, b, metrics.HIGHER_IS_BETTER[m])
                if r:
                    got[n] = r[0]
            if not got:
                continue
            worst = max(got, key=got.get)
            lines.append("| %s | %s | %d | **%+.1f %%** | %+.1f %% (%s) | %d |" % (
                s, m, len(got), statistics.median(got.values()), got[worst], worst, sum(v > 0 for v in got.values())))
    return lines + [""]


def same_quality(first, other):
    lines = ["At the same quality: SSIMULACRA 2 of %s less that of %s, and bytes over bytes" % (
        first["name"], other["name"]), "", "| picture | %s |" % " | ".join(
        "q %d" % x["quality"] for x in next(iter(first["points"].values()))), "|---|%s" % ("---|" * len(
            next(iter(first["points"].values()))))]
    deltas, ratios = [], []
    for n, pts in first["points"].items():
        theirs = {x["quality"]: x for x in other["points"].get(n, [])}
        cells = []
        for x in pts:
            y = theirs.get(x["quality"])
            if not y:
                cells.append("-")
                continue
            deltas.append(x["ssimulacra2"] - y["ssimulacra2"])
            ratios.append(x["bytes"] / y["bytes"])
            cells.append("%+.1f, %.3f" % (deltas[-1], ratios[-1]))
        lines.append("| %s | %s |" % (n, " | ".join(cells)))
    if deltas:
        lines += ["", "Median %+.2f points (worst %+.2f), bytes median %.3f (largest %.3f)." % (
            statistics.median(deltas), min(deltas), statistics.median(ratios), max(ratios))]
    return lines + [""]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("sides", nargs="+", help="RESULTS.json:TAG, the first measured against the others")
    ap.add_argument("--markdown", help="also write the tables to this file")
    args = ap.parse_args()
    if len(args.sides) < 2:
        sys.exit("give the first side and at least one other")
    first = side(args.sides[0])
    lines = []
    for text in args.sides[1:]:
        lines += table(first, side(text))
        lines += same_quality(first, side(text))
    print("\n".join(lines))
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write("\n".join(lines))


if __name__ == "__main__":
    main()
