#!/usr/bin/env bash
# Builds cfit (Release) and runs the cfit program on the bundled samples:
# one summary line per sample, and its JSON result, SVG picture (and a PNG
# of it) in demo-out/. Installs missing Debian packages first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=lib/packages.sh
source "$root/scripts/lib/packages.sh"
cfit_ensure_packages

build=$root/out/demo
out=$root/demo-out
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCFIT_BUILD_TESTS=OFF \
    -DCFIT_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
cfit=$build/tools/cfit
mkdir -p "$out"

# sample file | cfit subcommand and options
samples=(
    "edge_burrs.csv|line --ignore 3"
    "profile_spikes.txt|line --min-zone --ignore 4"
    "bore_chips.csv|circle --ignore 3"
    "arc_large_radius.txt|circle --refine"
    "shaft_lobes.csv|circle"
    "shaft_lobes.csv|circle --criterion minimum-zone"
    "shaft_lobes.csv|circle --criterion circumscribed"
    "shaft_lobes.csv|circle --criterion inscribed"
    "reflector_profile.csv|parabola --iterations 50"
    "board_fiducials.txt|register --dof similarity"
    "part_edges.txt|register --to-lines"
    "tilted_hole.csv|ellipse --ignore 2"
    "elliptic_arc.txt|ellipse"
    "weld_seam_line.csv|line --robust tukey"
    "lens_rim_circle.csv|circle --robust tukey --sample"
    "gasket_ellipse.csv|ellipse --robust tukey --sample"
)

# summarise FILE JSON [FILE JSON ...]: one line on each fit, in columns
# as wide as their widest entry.
summarise() {
    python3 - "$@" <<'PY'
import json, sys


def line(r):
    l = r["line"]
    return f"{r['options']['fit']}, angle {l['angleDegrees']:.6g} deg, distance {l['distance']:.6g}"


def circle(r):
    if "criterion" in r:
        c = r["center"]
        return (f"{r['criterion']}, centre ({c[0]:.6g}, {c[1]:.6g}), radii {r['innerRadius']:.6g} "
                f"to {r['outerRadius']:.6g}")
    c = r["circle"]
    return (f"{r['options']['fit']}, centre ({c['center'][0]:.6g}, {c['center'][1]:.6g}), "
            f"radius {c['radius']:.6g}")


def parabola(r):
    p = r["parabola"]
    v = p["vertex"]
    return (f"vertex ({v[0]:.6g}, {v[1]:.6g}), axis {p['axisAngleDegrees']:.6g} deg, "
            f"a {p['coefficient']:.6g}")


def register(r):
    t = r["transform"]
    return (f"{r['options']['dof']}, angle {t['angleDegrees']:.4g} deg, scales {t['scaleX']:.6g} {t['scaleY']:.6g}"
            + (", mirrored" if t["mirrored"] else ""))


def ellipse(r):
    e = r["ellipse"]
    c = e["center"]
    return f"centre ({c[0]:.5g}, {c[1]:.5g}), radii {e['radiusX']:.5g}/{e['radiusY']:.5g}, {e['angleDegrees']:.4g} deg"


# One short description of the fitted shape per family.
SHAPES = {
    "line": line,
    "circle": circle,
    "parabola": parabola,
    "register": register,
    "ellipse": ellipse,
}


def columns(sample, r):
    excluded = r.get("ignoredIndices", [])
    listed = " ".join(str(i) for i in sorted(excluded)[:8]) + (" ..." if len(excluded) > 8 else "")
    error = f"roundness {r['roundness']:.4g}" if "roundness" in r else f"rmsError {r['rmsError']:.4g}"
    if "robust" in r:
        error += f", {r['robust']['inliers']} of {r['points']} inliers"
    return [sample, r["family"], SHAPES[r["family"]](r), error,
            f"excluded {len(excluded)} ({listed})", f"{r['seconds'] * 1000:.1f} ms"]


pairs = sys.argv[1:]
rows = [columns(pairs[i], json.load(open(pairs[i + 1]))) for i in range(0, len(pairs), 2)]
widths = [max(len(row[k]) for row in rows) for k in range(len(rows[0]) - 1)]
for row in rows:
    print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)) + "  " + row[-1])
PY
}

echo "cfit $("$cfit" --version) on the samples in examples/:"
results=()
for entry in "${samples[@]}"; do
    file=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    name=${file%.*}
    # One picture per criterion of a sample drawn more than once.
    criterion=$(grep -o -- '--criterion [a-z-]*' <<<"$entry" | cut -d' ' -f2 || true)
    [ -n "$criterion" ] && name+="_$criterion"
    "$cfit" "${options[@]}" --svg "$out/$name.svg" "$root/examples/$file" >"$out/$name.json"
    results+=("$file" "$out/$name.json")
    if command -v rsvg-convert >/dev/null; then
        rsvg-convert "$out/$name.svg" -o "$out/$name.png"
    fi
done
summarise "${results[@]}"
echo "pictures and results: $out"
