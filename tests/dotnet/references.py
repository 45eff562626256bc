#!/usr/bin/python3
"""Independent references for the C# binding's tests, by numpy and scipy.

Prints each case as a block: "case NAME", then one line per array,
"KEY v0 v1 ...", in round-trip precision. The inputs are made here too, so
the test reads points and expected values from the same block."""
import itertools
import sys

import numpy as np
from scipy import linalg, optimize, spatial

rng = np.random.default_rng(2027)
out = []


def case(name, **arrays):
    out.append("case " + name)
    for key, value in arrays.items():
        flat = np.atleast_1d(np.asarray(value, dtype=float)).ravel()
        out.append(key + " " + " ".join(repr(float(v)) for v in flat))


def rot(a):
    return np.array([[np.cos(a), -np.sin(a)], [np.sin(a), np.cos(a)]])


def tls(p):
    c = p.mean(axis=0)
    _, _, vt = np.linalg.svd(p - c)
    direction, normal = vt[0], vt[1]
    return direction, c, np.sqrt(np.mean(((p - c) @ normal) ** 2))


def kasa(p, w=None):
    w = np.ones(len(p)) if w is None else w
    a = np.column_stack([p[:, 0], p[:, 1], np.ones(len(p))]) * np.sqrt(w)[:, None]
    b = -(p ** 2).sum(axis=1) * np.sqrt(w)
    d, e, f = np.linalg.lstsq(a, b, rcond=None)[0]
    c = np.array([-d / 2, -e / 2])
    r = np.sqrt(c @ c - f)
    return c, r, np.sqrt(np.sum(w * (np.hypot(*(p - c).T) - r) ** 2) / w.sum())


def circle_rms(p, c, r):
    return np.sqrt(np.mean((np.hypot(*(p - c).T) - r) ** 2))


def algebraic(p, method):
    """Pratt (1) or Taubin (2): the generalised eigenvector of the moment
    matrix of (z, x, y, 1) of least non-negative eigenvalue."""
    m = p.mean(axis=0)
    q = p - m
    z = (q ** 2).sum(axis=1)
    zxy1 = np.column_stack([z, q[:, 0], q[:, 1], np.ones(len(q))])
    mm = zxy1.T @ zxy1 / len(q)
    if method == 1:
        n = np.array([[0, 0, 0, -2], [0, 1, 0, 0], [0, 0, 1, 0], [-2, 0, 0, 0]], float)
    else:
        zm = z.mean()
        n = np.array([[4 * zm, 0, 0, 0], [0, 1, 0, 0], [0, 0, 1, 0], [0, 0, 0, 0]], float)
    vals, vecs = linalg.eig(mm, n)
    vals = np.real(vals)
    ok = np.isfinite(vals) & (vals > -1e-12)
    k = np.argmin(np.where(ok, vals, np.inf))
    a, b, c, d = np.real(vecs[:, k])
    center = np.array([-b / (2 * a), -c / (2 * a)])
    r = np.sqrt(b * b + c * c - 4 * a * d) / (2 * abs(a))
    return center + m, r


def geometric(p, c0, r0, fixed=None):
    if fixed is None:
        res = optimize.least_squares(lambda v: np.hypot(*(p - v[:2]).T) - v[2], [*c0, r0],
                                     xtol=1e-15, ftol=1e-15, gtol=1e-15)
        return res.x[:2], res.x[2]
    res = optimize.least_squares(lambda v: np.hypot(*(p - v).T) - fixed, c0, xtol=1e-15, ftol=1e-15, gtol=1e-15)
    return res.x, fixed


def arc(center, r, a0, a1, n, sigma):
    t = np.linspace(a0, a1, n)
    rr = r + rng.normal(0, sigma, n)
    return np.column_stack([center[0] + rr * np.cos(t), center[1] + rr * np.sin(t)])


# Lines: least squares, minimum zone (brute force over the pair
# directions), and the exhaustive exclusion of two points.
t = np.linspace(-5, 5, 40)
d = np.array([np.cos(0.6), np.sin(0.6)])
p = np.array([3, -2]) + t[:, None] * d + rng.normal(0, 0.05, 40)[:, None] * np.array([-d[1], d[0]])
direction, c, rms = tls(p)
case("line_tls", points=p, direction=direction, through=c, rms=rms)

p = p[:30]
best = np.inf
for i, j in itertools.combinations(range(len(p)), 2):
    u = p[j] - p[i]
    nrm = np.array([-u[1], u[0]]) / np.hypot(*u)
    off = p @ nrm
    best = min(best, (off.max() - off.min()) / 2)
case("line_zone", points=p, halfwidth=best)

p = p[:25].copy()
p[[4, 17]] += [[0.9, -1.4], [-1.1, 0.8]]
best = (np.inf, None)
for s in itertools.combinations(range(len(p)), 2):
    keep = np.setdiff1d(np.arange(len(p)), s)
    best = min(best, (tls(p[keep])[2], s), key=lambda b: b[0])
case("line_ignore2", points=p, rms=best[0], ignored=best[1])

# Circles.
p = arc([5, -3], 7, 0, 4, 50, 0.05)
c, r, rms = kasa(p)
case("circle_kasa", points=p, center=c, radius=r, rms=rms)
for method, name in [(1, "pratt"), (2, "taubin")]:
    c2, r2 = algebraic(p, method)
    case("circle_" + name, points=p, center=c2, radius=r2, rms=circle_rms(p, c2, r2))
c2, r2 = geometric(p, c, r)
case("circle_refine", points=p, center=c2, radius=r2, rms=circle_rms(p, c2, r2))
c2, _ = geometric(p, c, r, fixed=7.2)
case("circle_fixed", points=p, center=c2, radius=7.2, rms=circle_rms(p, c2, 7.2))
w = rng.uniform(0.2, 3.0, len(p))
c2, r2, rms = kasa(p, w)
case("circle_weighted", points=p, weights=w, center=c2, radius=r2, rms=rms)
p = arc([1, 2], 4, 0, 2 * np.pi * 29 / 30, 30, 0.01)
p[[3, 11, 20]] += [[1.5, 0.2], [-0.3, 2.0], [0.1, -1.8]]
keep = np.setdiff1d(np.arange(30), [3, 11, 20])
c, r, rms = kasa(p[keep])
case("circle_ignore3", points=p, center=c, radius=r, rms=rms, ignored=[3, 11, 20])

# Roundness, by brute force over the centres the optimality conditions allow.
n = 24
t = 2 * np.pi * np.arange(n) / n
rr = 10 + 0.02 * np.cos(3 * t + 0.4) + rng.normal(0, 0.003, n)
p = np.column_stack([50 + rr * np.cos(t), -20 + rr * np.sin(t)])


def circumcenters(p):
    out = []
    for i, j, k in itertools.combinations(range(len(p)), 3):
        a, b, c = p[i], p[j], p[k]
        m = 2 * np.array([b - a, c - a])
        if abs(np.linalg.det(m)) < 1e-12:
            continue
        out.append(np.linalg.solve(m, [b @ b - a @ a, c @ c - a @ a]))
    return np.array(out)


def bisector_crossings(p):
    pairs = list(itertools.combinations(range(len(p)), 2))
    out = []
    for (i, j), (k, l) in itertools.combinations(pairs, 2):
        m = 2 * np.array([p[j] - p[i], p[l] - p[k]])
        if abs(np.linalg.det(m)) < 1e-12:
            continue
        out.append(np.linalg.solve(m, [p[j] @ p[j] - p[i] @ p[i], p[l] @ p[l] - p[k] @ p[k]]))
    return np.array(out)


def distances(p, centres):
    return np.hypot(p[None, :, 0] - centres[:, None, 0], p[None, :, 1] - centres[:, None, 1])


cc = circumcenters(p)
cand = np.vstack([cc, bisector_crossings(p)])
dist = distances(p, cand)
zone = dist.max(axis=1) - dist.min(axis=1)
k = np.argmin(zone)
case("roundness_zone", points=p, center=cand[k], inner=dist[k].min(), outer=dist[k].max())


def mcc(p):
    cand = np.vstack([circumcenters(p), [(p[i] + p[j]) / 2 for i, j in itertools.combinations(range(len(p)), 2)]])
    dist = distances(p, cand)
    k = np.argmin(dist.max(axis=1))
    return cand[k], dist[k]


c, dd = mcc(p)
case("roundness_circumscribed", points=p, center=c, inner=dd.min(), outer=dd.max())
hull = spatial.Delaunay(p)
vor = spatial.Voronoi(p).vertices
vor = vor[hull.find_simplex(vor) >= 0]
dist = distances(p, vor)
k = np.argmax(dist.min(axis=1))
case("roundness_inscribed", points=p, center=vor[k], inner=dist[k].min(), outer=dist[k].max())
q = np.vstack([p[:10], [[80.0, 5.0]], p[10:20]])
c, dd = mcc(np.delete(q, 10, axis=0))
case("roundness_circumscribed_ignore1", points=q, center=c, inner=dd.min(), outer=dd.max(), ignored=[10])

# Ellipse: the direct least-squares fit (Halir and Flusser's form).
t = np.linspace(0, 2 * np.pi, 40, endpoint=False)
e = np.column_stack([6 * np.cos(t), 3 * np.sin(t)]) @ rot(0.5).T + [2, 1]
p = e + rng.normal(0, 0.02, e.shape)
x, y = p[:, 0] - p[:, 0].mean(), p[:, 1] - p[:, 1].mean()
d1 = np.column_stack([x * x, x * y, y * y])
d2 = np.column_stack([x, y, np.ones_like(x)])
s1, s2, s3 = d1.T @ d1, d1.T @ d2, d2.T @ d2
tt = -np.linalg.solve(s3, s2.T)
m = s1 + s2 @ tt
m = np.array([m[2] / 2, -m[1], m[0] / 2])
vals, vecs = np.linalg.eig(m)
vecs = np.real(vecs)
cond = 4 * vecs[0] * vecs[2] - vecs[1] ** 2
a1 = vecs[:, cond > 0][:, 0]
A, B, C, D, E, F = np.concatenate([a1, tt @ a1])
centre = np.linalg.solve([[2 * A, B], [B, 2 * C]], [-D, -E])
f0 = F + (D * centre[0] + E * centre[1]) / 2
lam, vec = np.linalg.eigh([[A, B / 2], [B / 2, C]])
radii = np.sqrt(-f0 / lam)
major = int(np.argmax(radii))
radii = radii[[major, 1 - major]]
angle = np.arctan2(vec[1, major], vec[0, major])
angle = (angle + np.pi / 2) % np.pi - np.pi / 2
centre = centre + p.mean(axis=0)
qq = (p - centre) @ rot(angle)
rho = np.hypot(*qq.T)
radial = 1 / np.sqrt((qq[:, 0] / rho / radii[0]) ** 2 + (qq[:, 1] / rho / radii[1]) ** 2)
case("ellipse", points=p, center=centre, radii=radii, angle=angle, rms=np.sqrt(np.mean((rho - radial) ** 2)))
t = np.linspace(0, 2 * np.pi, 24, endpoint=False)
e = np.column_stack([8 * np.cos(t), 5 * np.sin(t)]) @ rot(0.3).T + [1.5, -0.5]
case("ellipse_fixed", points=np.round(e * 256) / 256, center=[1.5, -0.5], radii=[8, 5], angle=0.3)

# Parabola: the axis angle that minimises the RMS residual along the axis.
x = np.linspace(-3, 3, 40)
local = np.column_stack([x, 0.3 * x * x + rng.normal(0, 0.01, 40)])
p = local @ rot(0.4).T + [1, 2]


def parabola_at(theta):
    m = p.mean(axis=0)
    u = (p - m) @ rot(theta)
    coef, res = np.polyfit(u[:, 0], u[:, 1], 2, full=True)[:2]
    return coef, m, np.sqrt(res[0] / len(p)) if len(res) else 0.0


theta = optimize.minimize_scalar(lambda a: parabola_at(a)[2], bounds=(0.1, 0.7), method="bounded",
                                 options={"xatol": 1e-12}).x
(a2, b2, c2), m, rms = parabola_at(theta)
vertex = m + rot(theta) @ [-b2 / (2 * a2), c2 - b2 * b2 / (4 * a2)]
case("parabola", points=p, vertex=vertex, coefficient=a2, angle=theta, rms=rms)

# Registration: affine by least squares, similarity (Umeyama), rigid
# (Kabsch), two scales by nonlinear least squares, point to line by
# linear least squares.
src = rng.uniform(-10, 10, (12, 2))
mtrue = rot(0.7) @ np.diag([1.3, 0.8])
tgt = src @ mtrue.T + [4, -2] + rng.normal(0, 0.01, (12, 2))
w = rng.uniform(0.5, 2, 12)
for name, weights in [("affine", np.ones(12)), ("affine_weighted", w)]:
    a = np.column_stack([src, np.ones(12)]) * np.sqrt(weights)[:, None]
    sol = np.linalg.lstsq(a, tgt * np.sqrt(weights)[:, None], rcond=None)[0]
    mm, tv = sol[:2].T, sol[2]
    res = tgt - (src @ mm.T + tv)
    case("p2p_" + name, source=src, target=tgt, weights=weights, m=mm, t=tv,
         rms=np.sqrt(np.sum(weights * (res ** 2).sum(axis=1)) / weights.sum()))
ms, mt = src.mean(axis=0), tgt.mean(axis=0)
cov = (tgt - mt).T @ (src - ms) / 12
u, s, vt = np.linalg.svd(cov)
rr = u @ vt
assert np.linalg.det(rr) > 0
for name, scale in [("rigid", 1.0), ("similarity", s.sum() / np.mean(np.sum((src - ms) ** 2, axis=1)))]:
    mm = scale * rr
    tv = mt - mm @ ms
    res = tgt - (src @ mm.T + tv)
    case("p2p_" + name, source=src, target=tgt, m=mm, t=tv, rms=np.sqrt(np.mean((res ** 2).sum(axis=1))))
fit = optimize.least_squares(lambda v: (tgt - (src @ (rot(v[0]) @ np.diag(v[1:3])).T + v[3:5])).ravel(),
                             [0.7, 1.3, 0.8, 4, -2], xtol=1e-15, ftol=1e-15, gtol=1e-15).x
mm, tv = rot(fit[0]) @ np.diag(fit[1:3]), fit[3:5]
res = tgt - (src @ mm.T + tv)
case("p2p_twoscales", source=src, target=tgt, m=mm, t=tv, rms=np.sqrt(np.mean((res ** 2).sum(axis=1))))

pts = rng.uniform(-5, 5, (10, 2))
mtrue = np.array([[1.05, 0.1], [-0.05, 0.95]])
mapped = pts @ mtrue.T + [0.5, -0.3]
ang = rng.uniform(-np.pi, np.pi, 10)
cs, sn = np.cos(ang), np.sin(ang)
dist = cs * mapped[:, 1] - sn * mapped[:, 0] + rng.normal(0, 0.005, 10)
# sin*X - cos*Y + d = 0 with (X, Y) = M p + t: linear in (m00, m01, m10, m11, tx, ty).
a = np.column_stack([sn * pts[:, 0], sn * pts[:, 1], -cs * pts[:, 0], -cs * pts[:, 1], sn, -cs])
sol = np.linalg.lstsq(a, -dist, rcond=None)[0]
case("p2l_affine", points=pts, angles=ang, distances=dist, m=sol[:4], t=sol[4:],
     rms=np.sqrt(np.mean((a @ sol + dist) ** 2)))

sys.stdout.write("\n".join(out) + "\n")
