// The line searches written out literally: every excluded tuple, every pair
// of points with all points sorted for each. The tests hold the library's
// fast paths against them, and the benchmarks time them as the baseline.
// They use only the public records and companion calls, with the library's
// conventions: coordinates relative to the first point, a stable order of
// equal offsets (input order), strict improvement to replace the best.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "cfit.h"

namespace literal {

inline constexpr double kInf = std::numeric_limits<double>::infinity();

struct Fit {
    int32_t rc = 0;
    cmath_shapeFLine line{};
    double error = kInf;
    std::vector<int32_t> ignored;
    bool wroteIgnored = false;
};

inline cmath_vect originOf(std::span<const cmath_vect> pts) {
    return pts.empty() ? cmath_vect{0.0, 0.0} : pts.front();
}

// The six running sums relative to an origin, and the closed-form line.
struct Sums {
    cmath_vect o{};
    int32_t m = 0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;

    void add(const cmath_vect& p) {
        const double x = p.x - o.x, y = p.y - o.y;
        ++m, sx += x, sy += y, sxx += x * x, syy += y * y, sxy += x * y;
    }
    void remove(const cmath_vect& p) {
        const double x = p.x - o.x, y = p.y - o.y;
        --m, sx -= x, sy -= y, sxx -= x * x, syy -= y * y, sxy -= x * y;
    }
    // (c, s, d) local to o; false when the sums determine no line.
    bool line(double& c, double& s, double& d) const {
        if (m < 2) return false;
        const double r = 1.0 / m, mx = sx * r, my = sy * r;
        const double b = 2.0 * (sxy - sx * my), a = (sxx - sx * mx) - (syy - sy * my);
        if (a == 0.0 && b == 0.0) return false;
        const double q = a / std::sqrt(a * a + b * b);
        c = std::sqrt((q + 1.0) * 0.5);
        s = std::sqrt((1.0 - q) * 0.5);
        if (b < 0.0) c = -c;
        d = c * my - s * mx;
        return true;
    }
    double rms(double c, double s, double d) const {
        const double ssr = s * s * sxx + c * c * syy + 2.0 * d * (s * sx - c * sy) + m * d * d -
                           2.0 * s * c * sxy;
        return std::sqrt(std::fabs(ssr) / m);
    }
};

inline void storeLine(double c, double s, double d, const cmath_vect& o, cmath_shapeFLine* out) {
    d += c * o.y - s * o.x;
    if (d < 0.0) c = -c, s = -s, d = -d;
    cmath_shapeFLine_initCosSinDistance(out, c, s, d);
}

// Every increasing tuple of k (0 to 3) excluded indices in lexicographic
// order, one attention poll per first index.
inline Fit exhaustive(std::span<const cmath_vect> pts, int k) {
    Fit f;
    Sums sums{originOf(pts)};
    for (const auto& p : pts) sums.add(p);
    double c, s, d;
    if (k == 0) {
        if (!sums.line(c, s, d)) return f.rc = cmath_err_degenerate, f;
        storeLine(c, s, d, sums.o, &f.line);
        f.error = sums.rms(c, s, d);
        f.wroteIgnored = true;
        return f;
    }
    const int n = static_cast<int>(pts.size());
    std::array<int32_t, 3> tuple{-1, -1, -1}, best{-1, -1, -1};
    auto visit = [&](auto&& self, int depth, int first) -> int32_t {
        for (int i = first; i <= n - k + depth; ++i) {
            if (depth == 0) {
                if (const int32_t rc = csys_attention_check(); rc < 0) return rc;
            }
            tuple[static_cast<std::size_t>(depth)] = i;
            sums.remove(pts[static_cast<std::size_t>(i)]);
            int32_t rc = 0;
            if (depth + 1 < k) {
                rc = self(self, depth + 1, i + 1);
            } else if (!sums.line(c, s, d)) {
                rc = cmath_err_degenerate;
            } else if (const double e = sums.rms(c, s, d); !(e >= f.error)) {
                f.error = e;
                best = tuple;
                storeLine(c, s, d, sums.o, &f.line);
            }
            sums.add(pts[static_cast<std::size_t>(i)]);
            if (rc < 0) return rc;
        }
        return 0;
    };
    f.rc = visit(visit, 0, 0);
    if (f.rc < 0) return f;
    f.wroteIgnored = true;
    for (const int32_t i : best)
        if (i >= 0) f.ignored.push_back(i);
    return f;
}

struct Record {
    cmath_vect p;
    double dot;
    int32_t index;
};

// Records of every point with its offset along normal, ordered largest
// first with equal offsets in input order, as a stable sort orders them, as
// far as the bands need: the first and the last ends records are in place,
// those between them in some order.
inline void sortAlong(std::span<const cmath_vect> pts, const cmath_vect& normal,
                      std::vector<Record>& records, std::size_t ends) {
    const cmath_vect o = originOf(pts);
    records.clear();
    for (std::size_t q = 0; q < pts.size(); ++q)
        records.push_back(
            {pts[q], (pts[q].x - o.x) * normal.x + (pts[q].y - o.y) * normal.y,
             static_cast<int32_t>(q)});
    auto precedes = [](const Record& a, const Record& b) {
        return a.dot != b.dot ? a.dot > b.dot : a.index < b.index;
    };
    const auto n = static_cast<std::ptrdiff_t>(records.size());
    const auto e = static_cast<std::ptrdiff_t>(ends);
    if (2 * e >= n) {
        std::sort(records.begin(), records.end(), precedes);
        return;
    }
    const auto first = records.begin(), last = records.end();
    std::nth_element(first, first + e, last, precedes);
    std::sort(first, first + e, precedes);
    std::nth_element(first + e, last - e, last, precedes);
    std::sort(last - e, last, precedes);
}

inline std::vector<int32_t> excludedBy(const std::vector<Record>& records, std::size_t t,
                                       std::size_t m) {
    std::vector<int32_t> out;
    for (std::size_t r = 0; r < records.size(); ++r)
        if (r < t || r >= t + m) out.push_back(records[r].index);
    return out;
}

// Calls visit(direction, normal) for every pair i < j of distinct points,
// one attention poll per i.
template <class Visit>
int32_t forEachPair(std::span<const cmath_vect> pts, Visit&& visit) {
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (const int32_t rc = csys_attention_check(); rc < 0) return rc;
        for (std::size_t j = i + 1; j < pts.size(); ++j) {
            const cmath_vect d{pts[j].x - pts[i].x, pts[j].y - pts[i].y};
            const cmath_vect normal{-d.y, d.x};
            if (normal.x == 0.0 && normal.y == 0.0) continue;
            visit(d, normal);
        }
    }
    return 0;
}

// Least-squares band exclusion of k points; the winner's error is then
// measured on its window's points.
inline Fit bandExclusion(std::span<const cmath_vect> pts, int k) {
    Fit f;
    const std::size_t n = pts.size(), kk = static_cast<std::size_t>(k);
    if (kk >= n || n - kk < 2) return f.rc = cmath_err_degenerate, f;
    const std::size_t m = n - kk;
    std::vector<Record> records;
    std::vector<cmath_vect> bestWindow;
    double bc = 1, bs = 0, bd = 0;
    bool have = false;
    const cmath_vect o = originOf(pts);
    f.rc = forEachPair(pts, [&](const cmath_vect&, const cmath_vect& normal) {
        sortAlong(pts, normal, records, kk + 1);
        Sums sums{o};
        for (std::size_t r = 0; r < m; ++r) sums.add(records[r].p);
        for (std::size_t t = 0; t <= kk; ++t) {
            if (t > 0) sums.remove(records[t - 1].p), sums.add(records[t + m - 1].p);
            double c, s, d;
            if (!sums.line(c, s, d)) continue;
            const double e = sums.rms(c, s, d);
            if (e >= f.error) continue;
            f.error = e;
            bc = c, bs = s, bd = d, have = true;
            bestWindow.clear();
            for (std::size_t r = t; r < t + m; ++r) bestWindow.push_back(records[r].p);
            f.ignored = excludedBy(records, t, m);
            f.wroteIgnored = true;
        }
    });
    if (f.rc < 0) return f;
    if (!have) return f.rc = cmath_err_degenerate, f;
    double sum = 0.0;
    for (const auto& p : bestWindow) {
        const double r = bs * (p.x - o.x) - bc * (p.y - o.y) + bd;
        sum += r * r;
    }
    f.error = std::sqrt(sum / static_cast<double>(m));
    storeLine(bc, bs, bd, o, &f.line);
    return f;
}

// Minimum zone with band exclusion of k points: the mid-line of the
// narrowest window of n - k consecutive offsets along a pair's unit normal.
inline Fit minimumZone(std::span<const cmath_vect> pts, int k) {
    Fit f;
    const std::size_t n = pts.size(), kk = static_cast<std::size_t>(k);
    if (kk >= n) return f.rc = cmath_err_degenerate, f;
    const std::size_t m = n - kk;
    std::vector<Record> records;
    bool have = false;
    const cmath_vect o = originOf(pts);
    f.rc = forEachPair(pts, [&](const cmath_vect& d, const cmath_vect& normal) {
        cmath_vect u;
        if (cmath_vect_getUnit(&normal, &u) < 0) return;
        sortAlong(pts, u, records, kk + 1);
        double angle = 0.0;
        cmath_vect_getDirection(&d, &angle);
        cmath_shapeFLine scratch{};
        cmath_shapeFLine_setAngle(&scratch, &angle);
        const double originOffset = o.x * u.x + o.y * u.y;
        for (std::size_t t = 0; t <= kk; ++t) {
            const double top = records[t].dot, bottom = records[t + m - 1].dot;
            const double h = std::fabs(top - bottom) * 0.5;
            if (h >= f.error) continue;
            f.error = h;
            scratch.distance = (top + bottom) * 0.5 + originOffset;
            f.line = scratch;
            have = true;
            f.ignored = excludedBy(records, t, m);
            f.wroteIgnored = true;
        }
    });
    if (f.rc < 0) return f;
    if (!have) f.rc = cmath_err_degenerate;
    return f;
}

}  // namespace literal
