// Exclusion with far outliers: a point ten or more orders of magnitude
// away must be excluded and the rest fitted as if it were not there, and
// of the candidate sets the smallest error must win. The references
// measure every candidate afresh from its kept points in long double
// (two passes, centred), so no running sum is shared with the library.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "line_test_support.hpp"

namespace line_test {
namespace {

using Real = long double;

// Residual sum of the total-least-squares line of the kept points: the
// squared distances from the line through their centroid along the
// principal axis of their scatter, measured on the points. Each is the
// residual sum of an actual line, so a rounded axis can only make it
// larger, never the cancelled noise of a formula.
Real exactResidualSum(std::span<const cmath_vect> pts, const std::vector<bool>& keep) {
    Real n = 0, cx = 0, cy = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!keep[i]) continue;
        n += 1;
        cx += pts[i].x;
        cy += pts[i].y;
    }
    cx /= n;
    cy /= n;
    Real xx = 0, yy = 0, xy = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!keep[i]) continue;
        const Real x = pts[i].x - cx, y = pts[i].y - cy;
        xx += x * x;
        yy += y * y;
        xy += x * y;
    }
    const Real angle = std::atan2(2 * xy, xx - yy) / 2;
    const Real nx = -std::sin(angle), ny = std::cos(angle);
    Real sum = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (!keep[i]) continue;
        const Real r = (pts[i].x - cx) * nx + (pts[i].y - cy) * ny;
        sum += r * r;
    }
    return sum;
}

double exactRms(std::span<const cmath_vect> pts, const std::vector<int32_t>& excluded) {
    const Real m = static_cast<Real>(pts.size() - excluded.size());
    return static_cast<double>(std::sqrt(exactResidualSum(pts, keptMask(pts.size(), excluded)) / m));
}

struct Best {
    std::vector<int32_t> excluded;  // sorted
    double rms = kInf;
};

// Every set of k excluded points.
Best bruteForceSets(std::span<const cmath_vect> pts, int k) {
    Best best;
    forEachExcludedSet(pts.size(), k, [&](const std::vector<int32_t>& set) {
        const double rms = exactRms(pts, set);
        if (rms < best.rms) best = {set, rms};
    });
    return best;
}

// Every band of n - k consecutive offsets along the normal of a line
// through two of the points (offsets in long double, equal ones in input
// order).
Best bruteForceBands(std::span<const cmath_vect> pts, int k) {
    Best best;
    const std::size_t n = pts.size();
    std::vector<std::size_t> order(n);
    std::vector<Real> offset(n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 1; j < n; ++j) {
            const Real nx = -(static_cast<Real>(pts[j].y) - pts[i].y);
            const Real ny = static_cast<Real>(pts[j].x) - pts[i].x;
            if (nx == 0 && ny == 0) continue;
            for (std::size_t q = 0; q < n; ++q)
                offset[q] = (pts[q].x - static_cast<Real>(pts[0].x)) * nx +
                            (pts[q].y - static_cast<Real>(pts[0].y)) * ny;
            std::iota(order.begin(), order.end(), std::size_t{0});
            std::stable_sort(order.begin(), order.end(),
                             [&](std::size_t a, std::size_t b) { return offset[a] > offset[b]; });
            for (int t = 0; t <= k; ++t) {
                std::vector<int32_t> set;
                for (int r = 0; r < t; ++r) set.push_back(static_cast<int32_t>(order[static_cast<std::size_t>(r)]));
                for (std::size_t r = n - static_cast<std::size_t>(k - t); r < n; ++r)
                    set.push_back(static_cast<int32_t>(order[r]));
                std::sort(set.begin(), set.end());
                const double rms = exactRms(pts, set);
                if (rms < best.rms) best = {set, rms};
            }
        }
    }
    return best;
}

std::vector<int32_t> sortedIgnored(const cmath_lineFitResult& r) {
    std::vector<int32_t> out = ignored(r);
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<cmath_vect> edgeBurrs() {
    const auto path =
        std::filesystem::path(__FILE__).parent_path().parent_path().parent_path() / "examples" / "edge_burrs.csv";
    std::ifstream in(path);
    std::vector<cmath_vect> pts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#' || line[0] == 'x') continue;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        cmath_vect p{};
        fields >> p.x >> p.y;
        pts.push_back(p);
    }
    return pts;
}

// Twelve points exactly on y = 2x + 1.
std::vector<cmath_vect> exactRow() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 12; ++i) pts.push_back({static_cast<double>(i), 2.0 * i + 1.0});
    return pts;
}

// The far point excluded, at the end or first (then it is also the first
// point the sums would be taken from), at every magnitude: the line and
// error are those of the twelve points fitted alone.
TEST(LineFarOutliers, ExhaustiveExcludesTheFarPoint) {
    const auto row = exactRow();
    ScopedResult alone;
    ASSERT_EQ(fit(row, params(0), alone.get()), 0);
    ASSERT_LT(alone->rmsError, 1e-13);
    for (const double far : {1e8, 1e10, 1e20, 3.4e38, 1e154, 1e300}) {
        for (const bool first : {false, true}) {
            for (const int32_t k : {1, 2, 3}) {
                SCOPED_TRACE(std::to_string(far) + (first ? ", first" : ", last") + ", k " + std::to_string(k));
                auto pts = row;
                const cmath_vect outlier{far, 2.0};
                if (first) pts.insert(pts.begin(), outlier); else pts.push_back(outlier);
                const int32_t farIndex = first ? 0 : 12;
                ScopedResult r;
                ASSERT_EQ(fit(pts, params(k), r.get()), 0);
                const auto excluded = sortedIgnored(r.value);
                ASSERT_EQ(excluded.size(), static_cast<std::size_t>(k));
                EXPECT_TRUE(std::binary_search(excluded.begin(), excluded.end(), farIndex));
                EXPECT_LT(r->rmsError, 1e-12);
                EXPECT_NEAR(r->line.cosine, alone->line.cosine, 1e-12);
                EXPECT_NEAR(r->line.sine, alone->line.sine, 1e-12);
                EXPECT_NEAR(r->line.distance, alone->line.distance, 1e-12);
                if (k == 1 && !first) expectSameLine(r->line, alone->line);
            }
        }
    }
}

// A machined edge with three burrs and one point far out: every set of
// numIgnore points against the library's choice.
TEST(LineFarOutliers, ExhaustiveSmallestErrorWins) {
    const auto burrs = edgeBurrs();
    ASSERT_EQ(burrs.size(), 121u);
    for (const double far : {1e9, 3.4e38}) {
        for (const int k : {2, 3}) {
            SCOPED_TRACE(std::to_string(far) + ", k " + std::to_string(k));
            auto pts = burrs;
            pts.push_back({far, 0.0});
            const Best best = bruteForceSets(pts, k);
            ScopedResult r;
            ASSERT_EQ(fit(pts, params(k), r.get()), 0);
            EXPECT_EQ(sortedIgnored(r.value), best.excluded);
            EXPECT_NEAR(r->rmsError, best.rms, 1e-9 * best.rms);
        }
    }
}

// Band exclusion with a far point, on the hull search (121 points) and on
// the pair search (a short row): no band of any pair's direction has a
// smaller error than the one chosen, and the error reported is that of the
// excluded set.
TEST(LineFarOutliers, BandSmallestErrorWins) {
    auto row = makeLineSet({.count = 16, .outliers = {3, 9}, .seed = 5});
    struct Case {
        std::string name;
        std::vector<cmath_vect> points;
        int k;
    };
    std::vector<Case> cases;
    for (const double far : {1e9, 1e20}) {
        auto pts = edgeBurrs();
        pts.push_back({far, 0.0});
        cases.push_back({"edge with burrs and " + std::to_string(far), pts, 4});
        auto shortRow = row;
        shortRow.insert(shortRow.begin() + 5, cmath_vect{far, far});
        cases.push_back({"short row and " + std::to_string(far), shortRow, 4});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Best best = bruteForceBands(c.points, c.k);
        ScopedResult r;
        ASSERT_EQ(fit(c.points, params(c.k), r.get()), 0);
        const auto excluded = sortedIgnored(r.value);
        ASSERT_EQ(excluded.size(), static_cast<std::size_t>(c.k));
        const double chosen = exactRms(c.points, excluded);
        EXPECT_LE(chosen, best.rms * (1 + 1e-9));
        EXPECT_NEAR(r->rmsError, chosen, 1e-9 * chosen);
    }
    // The edge with a point at 1e9: the three burrs and the far point go.
    auto pts = edgeBurrs();
    pts.push_back({1e9, 0.0});
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(4), r.get()), 0);
    EXPECT_EQ(sortedIgnored(r.value), (std::vector<int32_t>{17, 58, 93, 121}));
}

}  // namespace
}  // namespace line_test
