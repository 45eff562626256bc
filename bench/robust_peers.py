#!/usr/bin/python3
"""cfit's robust fits against the peers a machine-vision engineer knows.

    /usr/bin/python3 bench/robust_peers.py [--build out/release] [--quick]

For the line, circle and ellipse, with 10 %, 30 % and 50 % of the points
outliers, gross (uniform over a box twice the shape's size) or structured
(a second edge beside the line, a burr outside a quarter of the circle, a
reflection along a third of the ellipse), at n = 100, 10^4 and 10^6, it fits
seeded data with

  tukey      cfit, robust="tukey", started from the plain fit
  tukey+s    cfit, robust="tukey", sample=True (consensus-sampling start)
  tukey+s,σ  the same with the scale fixed at the noise's sigma (as ransac
             is given the noise in its threshold)
  plain      cfit's plain least-squares fit (the speed reference)
  opencv     cv2.fitLine(DIST_HUBER, param 0) for the line; cv2.fitEllipse
             for the ellipse and, as a circle, its centre and mean semi-axis
  ransac     skimage.measure.ransac with LineModelND / CircleModel /
             EllipseModel, residual_threshold 3 sigma (0.15, the noise is
             known here), max_trials 100, random_state 0

and prints, for each, the error in standard errors (the worst of the
shape's parameters over the trials; see below) and the median time in ms.

The standard errors are those of a geometric least-squares fit of the true
inliers alone, sigma^2 (J^T J)^-1 with J the derivatives of the points'
distances from the true shape at their feet on it: the line's angle and its
offset at the inliers' centroid; the circle's centre and radius; the
ellipse's centre, semi-axes and angle. An error of 3 or less is "within the
noise". Angles compare modulo pi (line direction, ellipse axis).

Data sets: 5 seeded trials at n = 100, 3 at 10^4, 1 at 10^6. skimage's
ellipse residuals solve one scalar minimisation per point in Python, so its
ellipse ransac runs at n = 100 only, and once at 10^4 (30 % gross) for the
speed figure. A cfit fit that took over half a second at 10^4 is not run at
10^6 ("skip"): the plain-start ellipse past its breakdown (50 % gross),
which iterates for minutes there (136 s, measured once).
"""
import argparse
import math
import os
import statistics
import sys
import time
from pathlib import Path

import numpy as np

SIGMA = 0.05            # the inliers' normal noise
RANSAC_THRESHOLD = 3 * SIGMA
LINE = dict(angle=math.radians(20.0), offset=1.5, half_length=30.0)
CIRCLE = dict(cx=3.0, cy=-2.0, r=20.0)
ELLIPSE = dict(cx=3.0, cy=-2.0, a=30.0, b=12.0, angle=math.radians(25.0))
SHARES = (0.1, 0.3, 0.5)
SIZES = (100, 10_000, 1_000_000)
TRIALS = {100: 5, 10_000: 3, 1_000_000: 1}
METHODS = ("tukey", "tukey+s", "tukey+s,σ", "plain", "opencv", "ransac")
SLOW_AT_10K = 0.5  # seconds: a cfit fit this slow at 10^4 is not run at 10^6


# ---------------------------------------------------------------- the data

def ellipse_point(t, cx, cy, a, b, angle):
    c, s = math.cos(angle), math.sin(angle)
    x, y = a * np.cos(t), b * np.sin(t)
    return np.column_stack([cx + c * x - s * y, cy + s * x + c * y])


def ellipse_normal(t, a, b, angle):
    c, s = math.cos(angle), math.sin(angle)
    nx, ny = b * np.cos(t), a * np.sin(t)
    norm = np.hypot(nx, ny)
    nx, ny = nx / norm, ny / norm
    return np.column_stack([c * nx - s * ny, s * nx + c * ny])


def make_points(shape, kind, share, n, rng):
    """Points of the shape (inliers first, then outliers, shuffled
    together), the inliers' positions along the shape, and the inlier
    count."""
    n_out = int(round(share * n))
    n_in = n - n_out
    noise = rng.normal(0.0, SIGMA, n_in)
    # Structured outliers are a second shape of their own, three times as
    # noisy as the true one, so the true shape stays the tightest consensus
    # even at half the points.
    out_noise = rng.normal(0.0, 3 * SIGMA, n_out)
    if shape == "line":
        u = np.array([math.cos(LINE["angle"]), math.sin(LINE["angle"])])
        normal = np.array([-u[1], u[0]])
        base = LINE["offset"] * normal
        s = rng.uniform(-LINE["half_length"], LINE["half_length"], n_in)
        inliers = base + s[:, None] * u + noise[:, None] * normal
        feet = s
        box = 2 * LINE["half_length"]
        if kind == "gross":
            outliers = rng.uniform(-box, box, (n_out, 2))
        else:  # a second edge 1.0 beside the first along half its length
            so = rng.uniform(0, LINE["half_length"], n_out)
            outliers = base + so[:, None] * u + (1.0 + out_noise)[:, None] * normal
    elif shape == "circle":
        centre = np.array([CIRCLE["cx"], CIRCLE["cy"]])
        t = rng.uniform(0, 2 * np.pi, n_in)
        inliers = centre + (CIRCLE["r"] + noise)[:, None] * np.column_stack([np.cos(t), np.sin(t)])
        feet = t
        if kind == "gross":
            outliers = centre + rng.uniform(-2 * CIRCLE["r"], 2 * CIRCLE["r"], (n_out, 2))
        else:  # a burr 0.8 outside a quarter of the turn
            to = rng.uniform(0.3, 0.3 + np.pi / 2, n_out)
            outliers = centre + (CIRCLE["r"] + 0.8 + out_noise)[:, None] * np.column_stack([np.cos(to), np.sin(to)])
    else:
        e = ELLIPSE
        t = rng.uniform(0, 2 * np.pi, n_in)
        inliers = ellipse_point(t, **e) + noise[:, None] * ellipse_normal(t, e["a"], e["b"], e["angle"])
        feet = t
        if kind == "gross":
            outliers = np.array([e["cx"], e["cy"]]) + rng.uniform(-2 * e["a"], 2 * e["a"], (n_out, 2))
        else:  # a reflection 1.0 outside the rim along a third of the turn
            to = rng.uniform(0.5, 0.5 + 2 * np.pi / 3, n_out)
            outliers = (ellipse_point(to, **e)
                        + (1.0 + out_noise)[:, None] * ellipse_normal(to, e["a"], e["b"], e["angle"]))
    points = np.concatenate([inliers, outliers])
    order = rng.permutation(n)
    return np.ascontiguousarray(points[order]), feet


# ----------------------------------------------------- the standard errors

def standard_errors(shape, feet):
    """sigma * sqrt(diag((J^T J)^-1)) of the geometric least-squares fit of
    the inliers, J the distances' derivatives at the true shape."""
    if shape == "line":
        s = feet - feet.mean()
        # angle, and the offset at the inliers' centroid
        return np.array([SIGMA / math.sqrt(np.sum(s * s)), SIGMA / math.sqrt(len(s))])
    if shape == "circle":
        J = np.column_stack([-np.cos(feet), -np.sin(feet), np.ones_like(feet)])
    else:
        e = ELLIPSE
        c, s = math.cos(e["angle"]), math.sin(e["angle"])
        ct, st = np.cos(feet), np.sin(feet)
        n = ellipse_normal(feet, e["a"], e["b"], e["angle"])
        # d(foot)/d(parameter) for cx, cy, a, b, angle; the distance moves by -n . that
        dx = [np.ones_like(ct), np.zeros_like(ct), c * ct, -s * st,
              -s * e["a"] * ct - c * e["b"] * st]
        dy = [np.zeros_like(ct), np.ones_like(ct), s * ct, c * st,
              c * e["a"] * ct - s * e["b"] * st]
        J = np.column_stack([-(n[:, 0] * gx + n[:, 1] * gy) for gx, gy in zip(dx, dy)])
    cov = SIGMA ** 2 * np.linalg.inv(J.T @ J)
    return np.sqrt(np.diag(cov))


def wrap_pi(angle):
    """An axis angle difference folded into (-pi/2, pi/2]."""
    return (angle + math.pi / 2) % math.pi - math.pi / 2


def errors(shape, fitted, feet):
    """The fitted shape's parameter errors (None: no answer)."""
    if fitted is None:
        return None
    if shape == "line":
        angle, point = fitted
        true_u = np.array([math.cos(LINE["angle"]), math.sin(LINE["angle"])])
        true_n = np.array([-true_u[1], true_u[0]])
        centroid = LINE["offset"] * true_n + feet.mean() * true_u
        normal = np.array([-math.sin(angle), math.cos(angle)])
        return np.array([wrap_pi(angle - LINE["angle"]), normal @ (centroid - np.asarray(point))])
    if shape == "circle":
        cx, cy, r = fitted
        return np.array([cx - CIRCLE["cx"], cy - CIRCLE["cy"], r - CIRCLE["r"]])
    cx, cy, a, b, angle = fitted
    if a < b:
        a, b, angle = b, a, angle + math.pi / 2
    e = ELLIPSE
    return np.array([cx - e["cx"], cy - e["cy"], a - e["a"], b - e["b"], wrap_pi(angle - e["angle"])])


# -------------------------------------------------------------- the fitters

def cfit_fitter(cfit, robust, sample, scale=None):
    def fit(shape, pts):
        kwargs = dict(robust=robust, sample=sample, scale=scale, seed=0) if robust else {}
        if shape == "line":
            f = cfit.fit_line(pts, **kwargs)
            return f.angle, f.point
        if shape == "circle":
            f = cfit.fit_circle(pts, **kwargs)
            return (*f.center, f.radius)
        f = cfit.fit_ellipse(pts, **kwargs)
        return (*f.center, *f.radii, f.angle)
    return fit


def opencv_fit(shape, pts):
    import cv2
    p32 = pts.astype(np.float32)
    if shape == "line":
        vx, vy, x0, y0 = cv2.fitLine(p32, cv2.DIST_HUBER, 0, 0.01, 0.01).ravel()
        return math.atan2(vy, vx), (x0, y0)
    (cx, cy), (w, h), deg = cv2.fitEllipse(p32)
    if shape == "circle":
        return cx, cy, (w + h) / 4
    return cx, cy, w / 2, h / 2, math.radians(deg)


def ransac_fit(shape, pts):
    from skimage.measure import CircleModel, EllipseModel, LineModelND, ransac
    model_class, min_samples = {"line": (LineModelND, 2), "circle": (CircleModel, 3),
                                "ellipse": (EllipseModel, 5)}[shape]
    model, _ = ransac(pts, model_class, min_samples=min_samples, residual_threshold=RANSAC_THRESHOLD,
                      max_trials=100, random_state=0)
    if model is None or model.params is None:
        return None
    if shape == "line":
        origin, direction = model.params
        return math.atan2(direction[1], direction[0]), origin
    return tuple(model.params)


def ransac_runs(shape, kind, share, n):
    if shape != "ellipse" or n == 100:
        return True
    return n == 10_000 and kind == "gross" and share == 0.3


# ------------------------------------------------------------------ the run

def timed(fit, shape, pts):
    start = time.perf_counter()
    try:
        result = fit(shape, pts)
    except Exception:  # a peer that finds no model
        result = None
    return result, time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="out/release", help="the build whose Python package to use")
    parser.add_argument("--quick", action="store_true", help="n = 100 and 10^4 only")
    args = parser.parse_args()
    sys.path.insert(0, str(Path(args.build).resolve() / "python"))
    import cfit
    import cv2
    import skimage
    cv2.setNumThreads(1)  # cfit runs on one thread; so do the peers here
    fitters = {"tukey": cfit_fitter(cfit, "tukey", False), "tukey+s": cfit_fitter(cfit, "tukey", True),
               "tukey+s,σ": cfit_fitter(cfit, "tukey", True, SIGMA),
               "plain": cfit_fitter(cfit, None, False), "opencv": opencv_fit, "ransac": ransac_fit}
    print(f"# cfit {cfit.__version__ if hasattr(cfit, '__version__') else ''}, OpenCV {cv2.__version__}, "
          f"scikit-image {skimage.__version__}, numpy {np.__version__}; noise sigma {SIGMA}, "
          f"ransac threshold {RANSAC_THRESHOLD:g}")
    print("# cell: worst error in standard errors over the trials (* above 3, - no answer) / median ms")
    header = f"{'shape':8}{'outliers':11}{'share':>6}{'n':>9}{'trials':>7}" + "".join(f"{m:>18}" for m in METHODS)
    print(header)
    sizes = SIZES[:2] if args.quick else SIZES
    started = time.perf_counter()
    slow = set()  # (shape, kind, share, method) too slow at 10^4 for 10^6
    for shape in ("line", "circle", "ellipse"):
        for kind in ("gross", "structured"):
            for share in SHARES:
                for n in sizes:
                    trials = TRIALS[n]
                    worst = {m: 0.0 for m in METHODS}
                    times = {m: [] for m in METHODS}
                    for trial in range(trials):
                        rng = np.random.default_rng([SHARES.index(share), SIZES.index(n), trial,
                                                     ("gross", "structured").index(kind)])
                        pts, feet = make_points(shape, kind, share, n, rng)
                        se = standard_errors(shape, feet)
                        for m in METHODS:
                            if m == "ransac" and not ransac_runs(shape, kind, share, n):
                                continue
                            if n == 1_000_000 and (shape, kind, share, m) in slow:
                                continue
                            fitted, seconds = timed(fitters[m], shape, pts)
                            err = errors(shape, fitted, feet)
                            z = math.inf if err is None or not np.all(np.isfinite(err)) else float(np.max(np.abs(err) / se))
                            worst[m] = max(worst[m], z)
                            times[m].append(seconds)
                    cells = []
                    for m in METHODS:
                        if n == 10_000 and m != "ransac" and times[m] and statistics.median(times[m]) > SLOW_AT_10K:
                            slow.add((shape, kind, share, m))
                        if not times[m]:
                            skipped = n == 1_000_000 and (shape, kind, share, m) in slow
                            cells.append(f"{'skip' if skipped else '':>18}")
                            continue
                        z = worst[m]
                        zs = "-" if math.isinf(z) else (f"{z:.3g}" if z < 1000 else f"{z:.1e}")
                        mark = "*" if z > 3 else " "
                        cells.append(f"{zs + mark:>10} /{1e3 * statistics.median(times[m]):>6.3g}")
                    print(f"{shape:8}{kind:11}{int(share * 100):>5}%{n:>9}{trials:>7}" + "".join(cells), flush=True)
    print(f"# {time.perf_counter() - started:.0f} s in all")


if __name__ == "__main__":
    main()
