// The fixed-radius centre refinement against a brute-force grid
// minimisation of its cost sum ((|p - c|^2 - R^2) / R^2)^2; covariance under
// scaling and shifting, points far from the origin, and refused inputs.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "circle_reference.hpp"

namespace {

using circle_ref::gridMinimise;
using circle_ref::noisyArc;
using circle_ref::Similarity;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Preset into outputs before a call, so a later exact comparison with it shows whether the call
// wrote anything.
const cmath_vect kUntouched{-123.0, 456.0};

int32_t refine(const std::vector<cmath_vect>& pts, cmath_vect start, double radius,
               cmath_vect* out) {
    return cmath_refineCircleFixedRadiusCenterPosition(pts.data(), static_cast<int32_t>(pts.size()),
                                                       &start, radius, out);
}

// Independent reference answer, found by evaluating the cost alone. The first grid spans radius /
// 2 either side of `near` in steps of radius / 20. Each later grid is a quarter as wide, so the
// search can drift at most about 2/3 of the radius per axis; `near` has to lie within that reach
// of the minimum.
cmath_vect bruteForceCentre(const std::vector<cmath_vect>& pts, double radius, cmath_vect near) {
    const auto cost = [&](const Eigen::Vector2d& c) {
        double sum = 0;
        for (const cmath_vect& p : pts) {
            // Dividing by the squared radius makes the residual independent of units: with radius
            // 5, a point 5.5 away from c gives (30.25 - 25) / 25 = 0.21.
            const double e = ((p.x - c.x()) * (p.x - c.x()) + (p.y - c.y()) * (p.y - c.y()) -
                              radius * radius) /
                             (radius * radius);
            sum += e * e;
        }
        return sum;
    };
    const Eigen::Vector2d c = gridMinimise(cost, Eigen::Vector2d(near.x, near.y), radius / 2);
    return {c.x(), c.y()};
}

void expectSamePoint(cmath_vect got, cmath_vect want, double tolerance, const std::string& what = "") {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(FixedRadiusCentre, MatchesBruteForceMinimisation) {
    const struct {
        const char* name;
        cmath_circle truth;
        double from, to, noise, radiusFactor;
    } cases[] = {
        {"exact full circle", {{2, -1}, 3}, 0, 6, 0.0, 1.0},
        {"noisy half arc", {{-5, 4}, 10}, 0.3, 3.4, 0.3, 1.0},
        {"radius 10 % too large", {{40, 10}, 25}, 1, 3, 0.2, 1.1},
        {"radius 20 % too small, short arc", {{7, 7}, 5}, -1, 0.2, 0.05, 0.8},
    };
    uint32_t seed = 50;
    for (const auto& c : cases) {
        const auto pts = noisyArc(c.truth, c.from, c.to, 25, c.noise, ++seed);
        // The radius handed to the fit may be wrong on purpose, such as 25 * 1.1 = 27.5. The best
        // centre then moves away from the true one, which is why the result is compared with the
        // grid search and not with `truth`.
        const double radius = c.truth.radius * c.radiusFactor;
        // Starts off the true centre, at (2.3, -1.15) for the first case, so handing back the
        // start unchanged would fail there.
        const cmath_vect start{c.truth.center.x + 0.1 * radius, c.truth.center.y - 0.05 * radius};
        cmath_vect out = kUntouched;
        ASSERT_EQ(refine(pts, start, radius, &out), 0) << c.name;
        expectSamePoint(out, bruteForceCentre(pts, radius, c.truth.center), 1e-6 * radius, c.name);
    }
}

// Fits once in the original frame, then again with points, start and radius all mapped the same
// way. The second centre has to equal the mapped first one; noise does not matter, since both fits
// see the same noise.
TEST(FixedRadiusCentre, FollowsScalingAndShiftingAndFarOffsets) {
    const cmath_circle truth{{0.5, -0.25}, 2.0};
    const auto pts = noisyArc(truth, 0.5, 4, 30, 0.02, 60);
    const cmath_vect start{0.7, -0.1};
    cmath_vect base{};
    ASSERT_EQ(refine(pts, start, truth.radius, &base), 0);
    const struct {
        const char* name;
        Similarity map;
        // Absolute, in the units of the mapped frame: the scaled-down circle has radius 0.002,
        // hence the tighter 1e-9. At an offset of 3e7 squared coordinates reach 9e14, where
        // doubles are 0.125 apart, so a fit that subtracts such squares cannot meet 1e-6.
        double tolerance;
    } cases[] = {
        {"scaled up", {0, 250, {0, 0}}, 1e-6},
        {"scaled down and shifted", {0, 1e-3, {3, -8}}, 1e-9},
        {"far from the origin", {0, 1, {1e7, -3e7}}, 1e-6},
    };
    for (const auto& c : cases) {
        cmath_vect moved{};
        ASSERT_EQ(refine(c.map.map(pts), c.map.map(start), c.map.scale * truth.radius, &moved), 0)
            << c.name;
        expectSamePoint(moved, c.map.map(base), c.tolerance, c.name);
    }
}

TEST(FixedRadiusCentre, StartMayBeTheOutput) {
    const auto pts = noisyArc({{1, 1}, 3}, 0, 2, 10, 0.05, 61);
    cmath_vect separate{};
    ASSERT_EQ(refine(pts, {1.3, 0.8}, 3.0, &separate), 0);
    cmath_vect both{1.3, 0.8};
    // The start and the output share one address. The exact comparisons below demand the same bits
    // as the call with separate variables.
    ASSERT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), 10, &both, 3.0, &both), 0);
    EXPECT_EQ(both.x, separate.x);
    EXPECT_EQ(both.y, separate.y);
}

// Every refused input leaves the output as it was.
TEST(FixedRadiusCentre, RefusedInputs) {
    const auto pts = noisyArc({{1, 1}, 3}, 0, 2, 5, 0.05, 62);
    // A named copy, because the table below stores raw pointers into it that must stay valid
    // through the loop.
    auto withNaN = pts;
    withNaN[2].y = kNaN;
    const cmath_vect start{1, 1};
    const struct {
        const char* name;
        const cmath_vect* points;
        int32_t count;
        const cmath_vect* start;
        double radius;
        // The codes also fix an order of checks: a null pointer with count 0 expects the count
        // error, while a null pointer with count 5 expects the null pointer error.
        int32_t code;
    } cases[] = {
        {"two points", pts.data(), 2, &start, 3, cmath_err_failure},
        {"no points", nullptr, 0, &start, 3, cmath_err_failure},
        {"negative count", pts.data(), -4, &start, 3, cmath_err_failure},
        {"radius 0", pts.data(), 5, &start, 0, cmath_err_badRadius},
        {"negative radius", pts.data(), 5, &start, -3, cmath_err_badRadius},
        {"infinite radius", pts.data(), 5, &start, kInf, cmath_err_badRadius},
        {"NaN radius", pts.data(), 5, &start, kNaN, cmath_err_badRadius},
        {"NULL points", nullptr, 5, &start, 3, csys_err_nullPointer},
        {"NULL start", pts.data(), 5, nullptr, 3, csys_err_nullPointer},
        {"a NaN point", withNaN.data(), 5, &start, 3, csys_err_singular},
    };
    for (const auto& c : cases) {
        cmath_vect out = kUntouched;
        EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(c.points, c.count, c.start, c.radius, &out),
                  c.code)
            << c.name;
        EXPECT_EQ(out.x, kUntouched.x) << c.name;
        EXPECT_EQ(out.y, kUntouched.y) << c.name;
    }
    // Kept out of the table because the loop passes a real output and reads it afterwards.
    EXPECT_EQ(cmath_refineCircleFixedRadiusCenterPosition(pts.data(), 5, &start, 3, nullptr),
              csys_err_nullPointer);
}

TEST(FixedRadiusCentre, AnAllocationFailureIsReturned) {
    const auto pts = noisyArc({{1, 1}, 3}, 0, 2, 8, 0.05, 63);
    bool failedOnce = false;
    // Raises nth until a call succeeds, so each pass lets the refinement get further before it
    // fails. If it made two allocations, passes 1 and 2 would fail and pass 3 would end the loop.
    for (int64_t nth = 1; nth < 40; ++nth) {
        cmath_vect out = kUntouched;
        csys_testing_failAllocation(nth);
        const int32_t rc = refine(pts, {1, 1}, 3, &out);
        // Switched off before the assertions, which may allocate memory themselves.
        csys_testing_failAllocation(0);
        if (rc == 0) break;
        failedOnce = true;
        EXPECT_EQ(rc, csys_err_outOfMemory) << nth;
        EXPECT_EQ(out.x, kUntouched.x) << nth;
    }
    // Without this the test would pass even if the first call succeeded and no failure had ever
    // been exercised.
    EXPECT_TRUE(failedOnce);
}

}  // namespace
