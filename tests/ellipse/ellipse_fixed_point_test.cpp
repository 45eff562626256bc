// The fixed-point ellipse fit: its integer steps on their boundary values,
// the centroid rule, the fit against the double fit of the same points,
// degenerate sets, every point measured, and the supported range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ellipse_test_support.hpp"
#include "src/ellipse/fixed_steps.hpp"

namespace {

using namespace ellipse_test;
using cfit::ellipse::IntegerSteps;

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// ---------------------------------------------------------------------------
// Integer steps
// ---------------------------------------------------------------------------

TEST(EllipseFixedSteps, RoundingTiesGoTowardsPlusInfinity) {
    struct Case {
        int bits;
        int64_t v, expected;
    };
    const Case cases[] = {
        {8, -128, 0}, {8, -129, -1}, {8, 127, 0}, {8, 128, 1}, {8, 383, 1}, {8, 384, 2},
        {8, -384, -1}, {8, -385, -2}, {8, 0, 0},
        {12, 2047, 0}, {12, 2048, 1}, {12, -2048, 0}, {12, -2049, -1},
        {13, 4095, 0}, {13, 4096, 1}, {13, -4096, 0}, {13, -4097, -1}, {13, 3 * 4096, 2},
    };
    for (const Case& c : cases) {
        IntegerSteps st;
        const int64_t got = c.bits == 8 ? st.r8(c.v) : c.bits == 12 ? st.r12(c.v) : st.r13(c.v);
        EXPECT_EQ(got, c.expected) << "R" << c.bits << "(" << c.v << ")";
        EXPECT_FALSE(st.overflowed());
    }
}

// Cofactor over determinant into 13 fraction bits: half of D = det * 32 is
// added, then the division truncates towards 0, so negative quotients
// round towards +infinity by up to one unit more than a half.
TEST(EllipseFixedSteps, CofactorDivision) {
    struct Case {
        int64_t cofactor, det, expected;
    };
    const Case cases[] = {
        {256, 256, 8192},    // (2^26 + 4096) / 8192 = 8192.5
        {-256, 256, -8191},  // -8191.5 truncated
        {1, 256, 32},        // 32.5
        {-1, 256, -31},      // -31.5
        {1, 3, 2731},        // (262144 + 48) / 96 = 2731.17
        {-3, -256, 96},      // (-786432 - 4096) / -8192 = 96.5
        {0, -5, 0},          // -80 / -160 = 0.5
    };
    for (const Case& c : cases) {
        IntegerSteps st;
        EXPECT_EQ(st.divideCofactor(c.cofactor, c.det), c.expected) << c.cofactor << " / " << c.det;
        EXPECT_FALSE(st.overflowed());
    }
}

TEST(EllipseFixedSteps, EigenvalueRounding) {
    struct Case {
        double scaled;  // lambda * 4096
        int64_t expected;
    };
    const Case cases[] = {
        {-2.5, -2}, {2.5, 3}, {2.4999, 2}, {-2.5001, -3}, {-0.5, 0}, {0.5, 1}, {0, 0}, {-1e-9, 0},
        {4096.0 * 3, 12288},
    };
    for (const Case& c : cases) {
        IntegerSteps st;
        EXPECT_EQ(st.toFixed12(c.scaled / 4096.0), c.expected) << c.scaled;
        EXPECT_FALSE(st.overflowed());
    }
    for (const double outside : {1e30, -1e30, kInf, kNaN}) {
        IntegerSteps st;
        st.toFixed12(outside);
        EXPECT_TRUE(st.overflowed()) << outside;
    }
}

// Every step that would leave its range marks the computation, and the
// mark stays.
TEST(EllipseFixedSteps, OverflowIsDetectedAndSticky) {
    struct Case {
        const char* name;
        int64_t (*step)(IntegerSteps&);
        bool overflows;
    };
    const Case cases[] = {
        {"add at the top", [](IntegerSteps& s) { return s.add(kMax64, 1); }, true},
        {"add to the top", [](IntegerSteps& s) { return s.add(kMax64 - 1, 1); }, false},
        {"add at the bottom", [](IntegerSteps& s) { return s.add(kMin64, -1); }, true},
        {"subtract at the bottom", [](IntegerSteps& s) { return s.subtract(kMin64, 1); }, true},
        {"negate the minimum", [](IntegerSteps& s) { return s.subtract(0, kMin64); }, true},
        {"multiply past 2^63", [](IntegerSteps& s) { return s.multiply(int64_t{1} << 32, int64_t{1} << 31); }, true},
        {"multiply to -2^63", [](IntegerSteps& s) { return s.multiply(int64_t{1} << 32, -(int64_t{1} << 31)); }, false},
        {"square of 2^31", [](IntegerSteps& s) { return s.multiply(int64_t{1} << 31, int64_t{1} << 31); }, false},
        {"shift past the top", [](IntegerSteps& s) { return s.shiftLeft(int64_t{1} << 45, 18); }, true},
        {"negative shift", [](IntegerSteps& s) { return s.shiftLeft(-(int64_t{1} << 44), 18); }, false},
        {"rounding at the top", [](IntegerSteps& s) { return s.r8(kMax64 - 100); }, true},
        {"divide the minimum by -1", [](IntegerSteps& s) { return s.divide(kMin64, -1); }, true},
        {"divide by 0", [](IntegerSteps& s) { return s.divide(5, 0); }, true},
        {"to 32 bits", [](IntegerSteps& s) { return int64_t{s.toInt32(int64_t{1} << 31)}; }, true},
        {"to 32 bits at the bottom", [](IntegerSteps& s) { return int64_t{s.toInt32(-(int64_t{1} << 31))}; }, false},
    };
    for (const Case& c : cases) {
        IntegerSteps st;
        c.step(st);
        EXPECT_EQ(st.overflowed(), c.overflows) << c.name;
        st.add(1, 1);
        EXPECT_EQ(st.overflowed(), c.overflows) << c.name;
    }
}

// The centroid adds half of n * 256 before a division that truncates
// towards 0.
TEST(EllipseFixedSteps, CentroidRule) {
    struct Case {
        std::vector<int32_t> xs;
        int64_t expected;
    };
    const Case cases[] = {
        {{0, 0, 1}, 0},
        {{0, 1, 1}, 1},
        {{-1, -1, 0}, 0},
        {{-1, -1, -1}, 0},  // -0.5 truncated: an exact negative mean comes out one unit up
        {{-2, -2}, -1},
        {{0, 0, -1}, 0},
        {{1, 2}, 2},     // 1.5 rounds up
        {{-1, -2}, -1},  // -1.5 -> (-768 + 256) / 512 = -1
        {{-2, -3}, -2},  // -2.5 -> -2
        {{-1, -2, -2}, -1},
    };
    for (const Case& c : cases) {
        int32_t total = 0;
        for (int32_t x : c.xs) total += x;
        IntegerSteps st;
        EXPECT_EQ(st.centroid(total, static_cast<int32_t>(c.xs.size())), c.expected) << total;
    }
    IntegerSteps st;
    st.centroid(1, 8388608);  // 8388608 * 256 does not fit in 32 bits
    EXPECT_TRUE(st.overflowed());
}

// ---------------------------------------------------------------------------
// The fit
// ---------------------------------------------------------------------------

std::vector<cmath_vect32_8> toRaw(const std::vector<cmath_vect>& pts) {
    std::vector<cmath_vect32_8> raw;
    for (const cmath_vect& p : pts)
        raw.push_back({static_cast<int32_t>(std::lround(p.x * 256)), static_cast<int32_t>(std::lround(p.y * 256))});
    return raw;
}

std::vector<cmath_vect> toReal(const std::vector<cmath_vect32_8>& raw) {
    std::vector<cmath_vect> pts;
    for (const cmath_vect32_8& p : raw) pts.push_back({p.x / 256.0, p.y / 256.0});
    return pts;
}

int32_t fitRaw(const std::vector<cmath_vect32_8>& raw, const cmath_ellipseFitParams& p,
               cmath_ellipseFitResult* r) {
    return cmath_ellipseFit32_8(raw.data(), static_cast<int32_t>(raw.size()), &p, r);
}

// The same rounded points through the double fit and the integer fit. Each
// of the integer fit's roundings bounds a share of its relative error in
// the radii and the centre:
//   - the eigenvector's 12 fraction bits, felt on the smaller of a and c:
//     rho^2 / 2^13 for the axis ratio rho;
//   - the 1/n entry of the inverse scatter block at 13 bits: n / 2^14;
//   - its 1/sum(x^2) entries at 13 bits: sum |p - centre|^2 / 2^15;
//   - the squares of the coordinates rounded to 8 bits: 1 / (512 b^2) for
//     the minor radius b.
// The tolerance is twice their sum, times the major radius.
double fixedPointTolerance(const Geometry& g, const std::vector<cmath_vect>& pts) {
    double spread = 0;
    for (const cmath_vect& p : pts) spread += (p.x - g.cx) * (p.x - g.cx) + (p.y - g.cy) * (p.y - g.cy);
    const double rho = g.major / g.minor;
    const double n = static_cast<double>(pts.size());
    return 2 * (rho * rho / 8192 + n / 16384 + spread / 32768 + 1 / (512 * g.minor * g.minor));
}

TEST(EllipseFixedPointFit, AgreesWithTheDoubleFit) {
    const Sampling cases[] = {
        {.shape = {1, 2, 5, 3, 0.4}, .count = 12, .noise = 0.01},
        {.shape = {-3, 0.5, 3, 1.8, -1.1}, .count = 8, .noise = 0.005, .seed = 2},
        {.shape = {0, 0, 8, 4, 0.4}, .count = 20, .noise = 0.01, .seed = 3},
        {.shape = {4, -6, 3, 2.8, 2.0}, .count = 25, .noise = 0.02, .seed = 4},
        {.shape = {10, 10, 6, 1.5, 1.3}, .count = 16, .seed = 5},
        {.shape = {0.5, 0.5, 2.5, 1.6, 0}, .count = 6, .start = 0.1, .seed = 6},
        {.shape = {-2, 3, 4, 2, 2.5}, .count = 14, .noise = 0.01, .arc = 4.0, .seed = 7},
    };
    for (const Sampling& s : cases) {
        SCOPED_TRACE(s.count);
        const auto raw = toRaw(sample(s));
        const auto pts = toReal(raw);
        ScopedResult fixed, real;
        ASSERT_EQ(fitRaw(raw, params(), fixed.get()), 0);
        ASSERT_EQ(fit(pts, params(), real.get()), 0);
        ASSERT_EQ(fixed->accepted, 1u);
        const Geometry want = geometryOf(real->ellipse);
        const double relative = fixedPointTolerance(want, pts);
        const double rho = want.major / want.minor;
        expectSameEllipse(geometryOf(fixed->ellipse), want, relative * want.major,
                          relative * rho / (rho - 1));
        // The RMS is measured on all points in real coordinates.
        EXPECT_NEAR(fixed->rmsError, radialRms(geometryOf(fixed->ellipse), pts), 1e-12);
        EXPECT_NEAR(fixed->rmsError, real->rmsError, relative * want.major);
        EXPECT_TRUE(ignored(fixed.value).empty());
    }
}

// Every sum and product before the cubic is an exact integer, so the
// order of the points changes no bit of the ellipse (the double fit's
// floating-point sums would).
TEST(EllipseFixedPointFit, TheOrderOfThePointsChangesNoBit) {
    auto raw = toRaw(sample({.shape = {2, -1, 5, 2.5, 0.8}, .count = 24, .noise = 0.02, .seed = 12}));
    ScopedResult first;
    ASSERT_EQ(fitRaw(raw, params(), first.get()), 0);
    std::mt19937 rng(3);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(raw.begin(), raw.end(), rng);
        ScopedResult again;
        ASSERT_EQ(fitRaw(raw, params(), again.get()), 0);
        EXPECT_EQ(std::memcmp(&again->ellipse, &first->ellipse, sizeof(cmath_shapeEllipse)), 0) << round;
        EXPECT_NEAR(again->rmsError, first->rmsError, 1e-15);
    }
}

// All points are measured, however many: the RMS over 300 points of which
// only the last is off the ellipse shows it.
TEST(EllipseFixedPointFit, EveryPointIsMeasured) {
    std::vector<cmath_vect32_8> raw;
    for (int i = 0; i < 300; ++i) {
        const double t = 2 * kPi * i / 300;
        raw.push_back({static_cast<int32_t>(std::lround(768 * std::cos(t))), static_cast<int32_t>(std::lround(512 * std::sin(t)))});
    }
    ScopedResult r;
    ASSERT_EQ(fitRaw(raw, params(), r.get()), 0);
    const double onlyNear = r->rmsError;
    raw.back() = {768 * 3, 0};  // (9, 0): far outside, last of all
    ASSERT_EQ(fitRaw(raw, params(), r.get()), 0);
    EXPECT_NEAR(r->rmsError, radialRms(geometryOf(r->ellipse), toReal(raw)), 1e-12);
    EXPECT_GT(r->rmsError, onlyNear + 0.1);
}

// Points that determine no ellipse are not an error: 0, not accepted, the
// result as reset. numIgnore is checked but excludes nothing.
TEST(EllipseFixedPointFit, DegenerateSetsSucceedWithoutAcceptance) {
    struct Case {
        const char* name;
        std::vector<cmath_vect32_8> raw;
        int32_t count;
    };
    const std::vector<cmath_vect32_8> axis{{0, 0}, {256, 0}, {512, 0}, {768, 0}, {1024, 0}};
    const std::vector<cmath_vect32_8> same(6, cmath_vect32_8{300, -40});
    const Case cases[] = {
        {"five points on the x axis", axis, 5},
        {"identical points", same, 6},
        {"no points", axis, 0},
        {"a negative count", axis, -3},
        {"two points", axis, 2},
    };
    for (const Case& c : cases) {
        ScopedResult r;
        makeStale(r.get(), 1, {2});
        const auto p = params(0, 1.0);
        EXPECT_EQ(cmath_ellipseFit32_8(c.raw.data(), c.count, &p, r.get()), 0) << c.name;
        EXPECT_EQ(r->accepted, 0u) << c.name;
        EXPECT_TRUE(isUnitCircle(r->ellipse)) << c.name;
        EXPECT_EQ(r->rmsError, 0.0);
        EXPECT_TRUE(ignored(r.value).empty());
    }
    const auto p = params();
    ScopedResult r;
    EXPECT_EQ(cmath_ellipseFit32_8(nullptr, 0, &p, r.get()), 0);

    // numIgnore 3 with five points fits all five.
    const auto five = toRaw(sample({.shape = {1, 1, 4, 2, 0.2}, .count = 5}));
    ASSERT_EQ(fitRaw(five, params(3), r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);
    EXPECT_TRUE(ignored(r.value).empty());
    EXPECT_NEAR(r->ellipse.radiusX, 4, 0.02);
}

// Within the range stated in cfit.h the fit does not overflow; far beyond
// it, and for sums outside 32 bits, it says so instead of fitting.
TEST(EllipseFixedPointFit, SupportedRange) {
    // n points on a circle of radius R around (0.3, -0.2): every point
    // within R of the centroid along both axes.
    const auto circle = [](int n, double radius, double cx, double cy) {
        return toRaw(sample({.shape = {cx, cy, radius, radius, 0}, .count = n, .start = 0}));
    };
    struct Case {
        int n;
        double radius;  // at the stated bound, less the rounding of the centroid
    };
    for (const Case c : {Case{10, 135}, Case{100, 43}, Case{1000, 13}, Case{10000, 2.4}}) {
        ScopedResult r;
        const int32_t rc = fitRaw(circle(c.n, c.radius * 0.999, 0.3, -0.2), params(), r.get());
        EXPECT_GE(rc, 0) << c.n << ": " << cfit_resultName(rc);
        ScopedResult beyond;
        EXPECT_EQ(fitRaw(circle(c.n, c.radius * 4, 0.3, -0.2), params(), beyond.get()), csys_err_overflow) << c.n;
        EXPECT_EQ(beyond->accepted, 0u);
        EXPECT_TRUE(isUnitCircle(beyond->ellipse));
    }
    // 100 points of an ellipse around (1e5, -2e5): their coordinate sums
    // leave 32 bits.
    const auto far = toRaw(sample({.shape = {1e5, -2e5, 7, 3, 0.35}, .count = 100}));
    ScopedResult r;
    EXPECT_EQ(fitRaw(far, params(), r.get()), csys_err_overflow);
    // Coordinates whose differences from the centroid leave 32 bits.
    const std::vector<cmath_vect32_8> wide{{INT32_MIN, 0}, {INT32_MAX, 0}, {0, 5}, {0, -5}, {0, 7}};
    EXPECT_EQ(fitRaw(wide, params(), r.get()), csys_err_overflow);
}

}  // namespace
