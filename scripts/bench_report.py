#!/usr/bin/python3
"""Table and log-log plot of one cfit_bench JSON run (standard library only).

Each row: a benchmark, its time per call, items per second, its time over
the floor (the plain one-pass sum over as many points) and over each peer
that does the same job on the same points, all from the same run. A ratio
below 1 means the cfit fit is the faster one.
"""
import argparse
import json
import math
import platform
import sys

FLOOR = "BM_PlainSums"
# Fits over point pairs read twice the memory; their floor sums both points.
PAIR_FLOOR = "BM_PlainPairSums"
PAIR_FITS = {"BM_PointToPointRigid", "BM_PointToPointSimilarity", "BM_PointToPointTwoScales",
             "BM_PointToPointAffine", "BM_PointToLine"}

# Fit -> the peers that do the same job, by benchmark name; a peer row with
# the same arguments (after the fit's own) is looked up in the same run.
PEERS = {
    "BM_LineLeastSquares": [("cv::fitLine", "BM_OpenCvFitLine")],
    "BM_EllipseDirect": [("cv::fitEllipse", "BM_OpenCvFitEllipse"),
                         ("cv::fitEllipseAMS", "BM_OpenCvFitEllipseAMS"),
                         ("cv::fitEllipseDirect", "BM_OpenCvFitEllipseDirect")],
    "BM_PointToPointRigid": [("umeyama", "BM_EigenUmeyamaRigid")],
    "BM_PointToPointSimilarity": [("umeyama", "BM_EigenUmeyamaSimilarity"),
                                  ("cv::estimateAffinePartial2D",
                                   "BM_OpenCvEstimateAffinePartial2D")],
    "BM_PointToPointAffine": [("cv::estimateAffine2D", "BM_OpenCvEstimateAffine2D")],
    "BM_CircleRobustFree": [("literal", "BM_CircleRobustFreeLiteral")],
    "BM_CircleRobustFixed": [("literal", "BM_CircleRobustFixedLiteral")],
    "BM_EllipseExclude2": [("literal", "BM_EllipseExclude2Literal")],
    "BM_EllipseExclude3": [("literal", "BM_EllipseExclude3Literal")],
    "BM_LineExhaustive2": [("literal", "BM_LiteralExhaustive2")],
    "BM_LineExhaustive3": [("literal", "BM_LiteralExhaustive3")],
    "BM_LineBandExclusion10": [("literal", "BM_LiteralBandExclusion10")],
    "BM_LineMinimumZone0": [("literal", "BM_LiteralMinimumZone0")],
    "BM_LineMinimumZone2": [("literal", "BM_LiteralMinimumZone2")],
}

# The one-pass fits, whose time is set against the floor.
LINEAR = {"BM_LineLeastSquares", "BM_CircleKasa", "BM_EllipseDirect", "BM_PointToPointRigid",
          "BM_PointToPointSimilarity", "BM_PointToPointTwoScales", "BM_PointToPointAffine",
          "BM_PointToLine"}

NS_PER = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path) as f:
        data = json.load(f)
    rows = []
    for b in data["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration" or "error_occurred" in b:
            continue
        parts = b["name"].split("/")
        named = []
        for p in parts[1:]:
            label, _, value = p.rpartition(":")
            try:
                named.append((label, int(value)))
            except ValueError:
                break
        # n is the argument named n, else the first; it leads the tuple.
        at = next((i for i, (label, _) in enumerate(named) if label == "n"), 0)
        named = named[at:at + 1] + named[:at] + named[at + 1:]
        args = [v for _, v in named]
        rows.append({"name": b["name"], "base": parts[0], "args": tuple(args),
                     "ns": b["real_time"] * NS_PER[b.get("time_unit", "ns")],
                     "items": b.get("items_per_second")})
    return data.get("context", {}), rows


def human_time(ns):
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= scale:
            return "%.3g %s" % (ns / scale, unit)
    return "%.3g ns" % ns


def human_rate(r):
    if r is None:
        return ""
    for unit, scale in (("G/s", 1e9), ("M/s", 1e6), ("k/s", 1e3)):
        if r >= scale:
            return "%.3g %s" % (r / scale, unit)
    return "%.3g /s" % r


def table(rows):
    by_key = {(r["base"], r["args"]): r for r in rows}
    floors = {name: {r["args"][0]: r["ns"] for r in rows if r["base"] == name and r["args"]}
              for name in (FLOOR, PAIR_FLOOR)}
    out = []
    header = ("benchmark", "time/call", "items/s", "x floor", "x peers (time / peer time)")
    lines = []
    for r in rows:
        ratios = []
        for label, peer in PEERS.get(r["base"], []):
            other = by_key.get((peer, r["args"])) or by_key.get((peer, r["args"][:1]))
            if other:
                ratios.append("%s %.2f" % (label, r["ns"] / other["ns"]))
        f = ""
        floor = floors[PAIR_FLOOR if r["base"] in PAIR_FITS and floors[PAIR_FLOOR] else FLOOR]
        if r["base"] in LINEAR and r["args"] and r["args"][0] in floor:
            f = "%.2f" % (r["ns"] / floor[r["args"][0]])
        lines.append((r["name"], human_time(r["ns"]), human_rate(r["items"]), f,
                      ", ".join(ratios)))
    widths = [max(len(x[i]) for x in lines + [header]) for i in range(len(header))]
    fmt = "| " + " | ".join("%%-%ds" % w for w in widths) + " |"
    out.append(fmt % header)
    out.append("|" + "|".join("-" * (w + 2) for w in widths) + "|")
    out.extend(fmt % line for line in lines)
    return "\n".join(out)


def colour(i, count):
    """A colour of its own for series i of count: hues evenly spaced, the
    lightness alternating so that neighbours differ in two ways."""
    return "hsl(%d, 75%%, %d%%)" % (round(360 * i / count), 32 if i % 2 == 0 else 50)


def marker(kind, x, y, fill):
    """One of four marker shapes, so that series of close colours differ."""
    if kind == 0:
        return '<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (x, y, fill)
    if kind == 1:
        return '<rect x="%.1f" y="%.1f" width="6" height="6" fill="%s"/>' % (x - 3, y - 3, fill)
    if kind == 2:
        return ('<polygon points="%.1f,%.1f %.1f,%.1f %.1f,%.1f" fill="%s"/>'
                % (x, y - 4, x - 4, y + 3, x + 4, y + 3, fill))
    return ('<polygon points="%.1f,%.1f %.1f,%.1f %.1f,%.1f %.1f,%.1f" fill="%s"/>'
            % (x, y - 4, x + 4, y, x, y + 4, x - 4, y, fill))


def svg(rows):
    """Time per call against n, log-log; one line per benchmark with at
    least two sizes (n is its first argument)."""
    series = {}
    for r in rows:
        if r["args"] and r["args"][0] > 0:
            key = "/".join([r["base"]] + [str(x) for x in r["args"][1:]])
            series.setdefault(key, []).append((r["args"][0], r["ns"]))
    series = {k: sorted(v) for k, v in series.items() if len({n for n, _ in v}) >= 2}
    if not series:
        return None
    xs = [n for v in series.values() for n, _ in v]
    ys = [t for v in series.values() for _, t in v]
    x0, x1 = math.floor(math.log10(min(xs))), math.ceil(math.log10(max(xs)))
    y0, y1 = math.floor(math.log10(min(ys))), math.ceil(math.log10(max(ys)))
    x1 = max(x1, x0 + 1)
    y1 = max(y1, y0 + 1)
    left, top, w, h = 80, 30, 560, 420
    legend_x = left + w + 20
    width, height = legend_x + 260, max(top + h + 60, top + 18 * len(series) + 40)

    def px(n):
        return left + (math.log10(n) - x0) / (x1 - x0) * w

    def py(t):
        return top + h - (math.log10(t) - y0) / (y1 - y0) * h

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>']
    for e in range(x0, x1 + 1):
        x = px(10 ** e)
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>' % (x, top, x, top + h))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">1e%d</text>' % (x, top + h + 16, e))
    for e in range(y0, y1 + 1):
        y = py(10 ** e)
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>' % (left, y, left + w, y))
        out.append('<text x="%d" y="%.1f" text-anchor="end">%s</text>'
                   % (left - 6, y + 4, human_time(10 ** e)))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="black"/>'
               % (left, top, w, h))
    out.append('<text x="%d" y="%d" text-anchor="middle">n (points)</text>'
               % (left + w // 2, top + h + 36))
    out.append('<text x="%d" y="%d" text-anchor="middle" transform="rotate(-90 %d %d)">'
               'time per call</text>' % (18, top + h // 2, 18, top + h // 2))
    for i, (name, pts) in enumerate(sorted(series.items())):
        stroke = colour(i, len(series))
        kind = i % 4
        base = name.split("/")[0]
        dash = ' stroke-dasharray="5,3"' if base not in LINEAR | {FLOOR, PAIR_FLOOR} else ""
        path = " ".join("%.1f,%.1f" % (px(n), py(t)) for n, t in pts)
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="1.6"%s/>'
                   % (path, stroke, dash))
        for n, t in pts:
            out.append(marker(kind, px(n), py(t), stroke))
        ly = top + 10 + 18 * i
        out.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"%s/>'
                   % (legend_x, ly, legend_x + 24, ly, stroke, dash))
        out.append(marker(kind, legend_x + 12, ly, stroke))
        out.append('<text x="%d" y="%d">%s</text>' % (legend_x + 30, ly + 4, name[3:]))
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("json")
    ap.add_argument("--svg", help="where to write the plot")
    a = ap.parse_args()
    context, rows = load(a.json)
    if not rows:
        sys.exit("no benchmark results in " + a.json)
    print("Machine: %s, %s CPUs at %s MHz, %s; %s" % (
        platform.node() or "?", context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
        platform.platform(), context.get("date", "")))
    print()
    print(table(rows))
    if a.svg:
        text = svg(rows)
        if text:
            with open(a.svg, "w") as f:
                f.write(text)
            print("\nplot: " + a.svg)


if __name__ == "__main__":
    main()
