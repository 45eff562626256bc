// The roundness criteria at the extremes of magnitude: one point far out
// among good ones, and every point scaled towards the ends of the double
// range, with and without exclusion. A success always describes a finite
// circle of its own kept points; where exclusion removes the far point the
// rest fit as they do alone, and a scaled input gives the scaled circle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using Pts = std::vector<cmath_vect>;
using ScopedRoundness =
    cfit_test::Scoped<cfit_roundnessResult, cfit_roundnessResult_construct, cfit_roundnessResult_destruct>;
using Entry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*, cfit_roundnessResult*);

struct Criterion {
    const char* name;
    Entry entry;
};

const Criterion kCriteria[] = {{"zone", cfit_minimumZoneCircle},
                               {"circumscribed", cfit_minimumCircumscribedCircle},
                               {"inscribed", cfit_maximumInscribedCircle}};

// Twelve points of a lobed profile about (1, 2), radius 2.
Pts goodPoints() {
    Pts p;
    for (int i = 0; i < 12; ++i) {
        const double t = 0.52 * i + 0.05 * (i % 3), r = 2.0 + 0.01 * std::cos(3 * t);
        p.push_back({1.0 + r * std::cos(t), 2.0 + r * std::sin(t)});
    }
    return p;
}

struct Fit {
    int32_t rc = 0;
    cmath_vect center{0, 0};
    double inner = 0, outer = 0, roundness = 0;
    std::vector<int32_t> ignored;
};

Fit fit(const Criterion& c, const Pts& pts, int32_t numIgnore) {
    ScopedRoundness r;
    const cfit_roundnessParams params{numIgnore};
    Fit f;
    f.rc = c.entry(pts.data(), static_cast<int32_t>(pts.size()), &params, r.get());
    f.center = r->center;
    f.inner = r->innerRadius;
    f.outer = r->outerRadius;
    f.roundness = r->roundness;
    f.ignored.assign(r->ignoredIndices.data, r->ignoredIndices.data + r->ignoredIndices.size);
    return f;
}

// A success is a finite circle whose radii are the nearest and farthest of
// its kept points, computed without overflow by scaling them together.
void expectFiniteCircleOfKeptPoints(const Pts& pts, const Fit& f, int32_t numIgnore) {
    ASSERT_EQ(f.rc, 0);
    EXPECT_TRUE(std::isfinite(f.center.x) && std::isfinite(f.center.y) && std::isfinite(f.inner) &&
                std::isfinite(f.outer) && std::isfinite(f.roundness));
    ASSERT_EQ(f.ignored.size(), static_cast<std::size_t>(numIgnore));
    double lo = std::numeric_limits<double>::infinity(), hi = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (std::binary_search(f.ignored.begin(), f.ignored.end(), static_cast<int32_t>(i))) continue;
        const double d = std::hypot(pts[i].x * 0.5 - f.center.x * 0.5, pts[i].y * 0.5 - f.center.y * 0.5) * 2.0;
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    EXPECT_NEAR(f.inner, lo, 1e-9 * hi);
    EXPECT_NEAR(f.outer, hi, 1e-9 * hi);
    EXPECT_LE(f.inner, f.outer);
}

void expectSameCircle(const Fit& got, const Fit& want, double scale) {
    const double tol = 1e-9 * std::fabs(want.outer) * scale;
    EXPECT_NEAR(got.center.x, want.center.x * scale, tol);
    EXPECT_NEAR(got.center.y, want.center.y * scale, tol);
    EXPECT_NEAR(got.inner, want.inner * scale, tol);
    EXPECT_NEAR(got.outer, want.outer * scale, tol);
}

const double kFar[] = {1e8, 1e10, 1e20, 1e78, 1e154, 1e300};

TEST(RoundnessExtremes, OneFarPointAmongGoodOnes) {
    const Pts good = goodPoints();
    for (const double far : kFar) {
        Pts pts = good;
        pts.push_back({far, 2.0});
        for (const Criterion& c : kCriteria) {
            SCOPED_TRACE(std::string(c.name) + " far " + std::to_string(far));
            const bool inscribed = std::string(c.name) == "inscribed";
            // The inscribed circle's hull is then a spike about 4 wide and
            // far long: past 1e12 long it is a line to its search.
            if (inscribed && far > 1e12) {
                EXPECT_EQ(fit(c, pts, 0).rc, cmath_err_degenerate);
                EXPECT_EQ(fit(c, pts, 1).rc, cmath_err_degenerate);
                continue;
            }
            // Without exclusion: a finite circle of all the points.
            const Fit all = fit(c, pts, 0);
            expectFiniteCircleOfKeptPoints(pts, all, 0);
            if (std::string(c.name) == "circumscribed") {
                EXPECT_NEAR(all.outer, (far - good[6].x) / 2, 1e-9 * far);
            }

            // With one excluded: the zone and the circumscribed circle drop
            // the far point and fit the rest as alone; the inscribed circle
            // is centred at the far point, the tip of the hull's spike,
            // which it excludes as the nearest to that centre.
            const Fit one = fit(c, pts, 1);
            expectFiniteCircleOfKeptPoints(pts, one, 1);
            const Fit alone = fit(c, good, 0);
            EXPECT_EQ(one.ignored, std::vector<int32_t>{12});
            if (inscribed) {
                double nearest = std::numeric_limits<double>::infinity();
                for (const cmath_vect& p : good) nearest = std::min(nearest, std::hypot(far - p.x, 2.0 - p.y));
                EXPECT_NEAR(one.center.x, far, 1e-9 * far);
                EXPECT_NEAR(one.inner, nearest, 1e-9 * far);
            } else {
                expectSameCircle(one, alone, 1.0);
            }
        }
    }
}

const double kScales[] = {1e150, 1e-150, 1e300, 1e-300, 1e307};

TEST(RoundnessExtremes, EveryPointScaledGivesTheScaledCircle) {
    Pts base = goodPoints();
    base[5] = {base[5].x * 1.05, base[5].y * 1.05};  // an outlier for exclusion to find
    for (const double scale : kScales) {
        Pts pts;
        for (const cmath_vect& p : base) pts.push_back({p.x * scale, p.y * scale});
        for (const Criterion& c : kCriteria) {
            for (const int32_t numIgnore : {0, 1}) {
                SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(std::log10(scale)) + " ignore " +
                             std::to_string(numIgnore));
                const Fit want = fit(c, base, numIgnore);
                const Fit got = fit(c, pts, numIgnore);
                expectFiniteCircleOfKeptPoints(pts, got, numIgnore);
                EXPECT_EQ(got.ignored, want.ignored);
                expectSameCircle(got, want, scale);
            }
        }
    }
}

// Points across the whole double range: a band 5 high and 1.7e308 long.
// The circumscribed circle is finite; the zone's centre lies beyond the
// double range, which is reported; to the inscribed circle's search the
// band is a line (thinner than 1e-12 of its length), which is reported.
TEST(RoundnessExtremes, PointsSpanningTheDoubleRange) {
    const double big = 1.7e308;
    const Pts pts{{0, 0}, {big, 0}, {big, 5}, {0, 5}, {big / 3, 1}, {big / 2, 4}};
    const Fit circumscribed = fit(kCriteria[1], pts, 0);
    expectFiniteCircleOfKeptPoints(pts, circumscribed, 0);
    EXPECT_NEAR(circumscribed.outer, big / 2, 1e-9 * big);
    EXPECT_EQ(fit(kCriteria[0], pts, 0).rc, csys_err_overflow);
    EXPECT_EQ(fit(kCriteria[2], pts, 0).rc, cmath_err_degenerate);
    // Scaled further the circumscribed circle overflows: refused, not
    // reported with an infinite radius.
    const Pts wide{{-big, -big}, {big, -big}, {0, big}};  // radius about 1.96e308
    const Fit f = fit(kCriteria[1], wide, 0);
    EXPECT_EQ(f.rc, csys_err_overflow);
}

}  // namespace
