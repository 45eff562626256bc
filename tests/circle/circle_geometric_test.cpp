// The geometric circle refinement against the published geometric fit of
// the data of Gander, Golub and Strebel (BIT 34, 1994) and against a
// brute-force grid minimisation of the geometric cost; its exclusion of
// listed points, its fixed radius, and the inputs it refuses.
//
// The refinement is internal to the library, so its source is compiled in
// here to reach it directly.
#include "src/circle/geometric_fit.cpp"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "circle_reference.hpp"

// The copy compiled in here looks at a stop token of its own, which no
// test installs (the library's tokens are out of its reach): the check's
// two internals, for that copy alone.
namespace cfit::frame {
struct StopState {};
StopThread& stopThread() {
    thread_local StopThread none;
    return none;
}
int32_t stopCheckNow(StopState&, double) { return 0; }
}  // namespace cfit::frame

// Its temporaries take memory from the library's allocator, also out of
// reach: plain malloc for that copy.
namespace cfit {
void* allocate(std::size_t bytes) noexcept { return std::malloc(bytes == 0 ? 1 : bytes); }
void release(void* block) noexcept { std::free(block); }
}  // namespace cfit

namespace {

using cfit::circle::refineGeometric;
using circle_ref::expectSameCircle;
using circle_ref::gridMinimise;
using circle_ref::noisyArc;
using circle_ref::randomWeights;
using circle_ref::ScopedResult;

constexpr double kPi = std::numbers::pi;

cmath_circleFitParams params(int32_t numIgnore = 0, uint32_t radiusMode = 0, double radius = 1.0) {
    cmath_circleFitParams p;
    EXPECT_EQ(cmath_circleFitParams_init(&p), 0);
    p.numIgnore = numIgnore;
    p.radiusMode = radiusMode;
    p.radius = radius;
    return p;
}

void setIgnored(cmath_circleFitResult* r, const std::vector<int32_t>& indices) {
    ASSERT_EQ(cstd_vector32_resize(&r->ignoredIndices, 0), 0);
    for (int32_t i : indices) ASSERT_EQ(cstd_vector32_pushBack(&r->ignoredIndices, &i), 0);
}

int32_t refine(const std::vector<cmath_vect>& pts, const std::vector<double>* w,
               const cmath_circleFitParams& p, cmath_circleFitResult* startAndOut) {
    return refineGeometric(pts.data(), w != nullptr ? w->data() : nullptr,
                           static_cast<int32_t>(pts.size()), p, startAndOut, startAndOut);
}

// sum w (d - r)^2, the geometric cost (times 2).
double geometricCost(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                     const Eigen::Vector2d& c, double r) {
    double sum = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const double d = std::hypot(pts[i].x - c.x(), pts[i].y - c.y()) - r;
        sum += w[i] * d * d;
    }
    return sum;
}

// For a given centre the best radius is the weighted mean distance.
double bestRadius(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                  const Eigen::Vector2d& c) {
    double sum = 0, total = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        sum += w[i] * std::hypot(pts[i].x - c.x(), pts[i].y - c.y());
        total += w[i];
    }
    return sum / total;
}

// The geometric fit by brute force: the free-radius cost is minimised over
// the centre alone, with the radius at its best for each centre.
cmath_circle bruteForceFit(const std::vector<cmath_vect>& pts, const std::vector<double>& w,
                           cmath_circle start, const double* fixedRadius = nullptr) {
    const auto cost = [&](const Eigen::Vector2d& c) {
        return geometricCost(pts, w, c, fixedRadius ? *fixedRadius : bestRadius(pts, w, c));
    };
    const Eigen::Vector2d c =
        gridMinimise(cost, Eigen::Vector2d(start.center.x, start.center.y), start.radius / 2);
    return {{c.x(), c.y()}, fixedRadius ? *fixedRadius : bestRadius(pts, w, c)};
}

double rms(const cmath_circle& c, const std::vector<cmath_vect>& pts, const std::vector<double>& w) {
    double total = 0;
    for (double x : w) total += x;
    return std::sqrt(geometricCost(pts, w, {c.center.x, c.center.y}, c.radius) / total);
}

const std::vector<cmath_vect> kGanderPoints =
    cfit_test::points({{1, 7}, {2, 6}, {5, 8}, {7, 7}, {9, 5}, {3, 7}});

// ---------------------------------------------------------------------------
// Against published and brute-force references
// ---------------------------------------------------------------------------

// Published: centre (4.7398, 2.9835), radius 4.7142, from the algebraic fit.
TEST(GeometricCircle, GanderGolubStrebelDataGiveTheirPublishedFit) {
    ScopedResult r;
    const std::vector<double> w(kGanderPoints.size(), 1.0);
    ASSERT_EQ(cf_algebraicCircleFitWeighted(kGanderPoints.data(), 6, w.data(), 0, r.get()), 0);
    ASSERT_EQ(refine(kGanderPoints, nullptr, params(), r.get()), 0);
    expectSameCircle(r->circle, {{4.7398, 2.9835}, 4.7142}, 5e-5);
    const cmath_circle brute = bruteForceFit(kGanderPoints, w, r->circle);
    expectSameCircle(r->circle, brute, cfit_test::kLoose);
    EXPECT_NEAR(r->rmsError, rms(r->circle, kGanderPoints, w), cfit_test::kTight);
    EXPECT_EQ(r->accepted, 1u);
}

TEST(GeometricCircle, MatchesBruteForceMinimisation) {
    const struct {
        const char* name;
        cmath_circle truth;
        double from, to, noise;
        bool weighted;
        bool fixed;
    } cases[] = {
        {"full circle", {{2, -1}, 3}, 0, 6, 0.1, false, false},
        {"weighted half arc", {{-5, 4}, 10}, 0.3, 3.4, 0.3, true, false},
        {"weighted 60-degree arc", {{40, 10}, 25}, 1, 2.05, 0.2, true, false},
        {"fixed radius, weighted arc", {{7, 7}, 5}, -1, 2, 0.2, true, true},
        {"fixed radius off the truth", {{7, 7}, 5}, -1, 4, 0.05, false, true},
    };
    uint32_t seed = 20;
    for (const auto& c : cases) {
        const auto pts = noisyArc(c.truth, c.from, c.to, 30, c.noise, ++seed);
        const auto w = c.weighted ? randomWeights(pts.size(), 0.2, 3.0, ++seed)
                                  : std::vector<double>(pts.size(), 1.0);
        const double fixedRadius = c.truth.radius * 1.1;
        ScopedResult r;
        r->circle = {{c.truth.center.x + 0.3, c.truth.center.y - 0.2}, c.truth.radius * 0.95};
        const auto p = params(0, c.fixed ? 1 : 0, fixedRadius);
        ASSERT_EQ(refine(pts, c.weighted ? &w : nullptr, p, r.get()), 0) << c.name;
        const cmath_circle brute = bruteForceFit(pts, w, c.truth, c.fixed ? &fixedRadius : nullptr);
        expectSameCircle(r->circle, brute, 1e-6 * c.truth.radius, c.name);
        if (c.fixed) {
            EXPECT_EQ(r->circle.radius, fixedRadius) << c.name;
        }
        EXPECT_NEAR(r->rmsError, rms(r->circle, pts, w), cfit_test::kTight) << c.name;
        EXPECT_EQ(r->accepted, 1u);
    }
}

// A small circle at (1e7, -3e7) refines like the same circle near the
// origin (the solver's step tolerance, relative to its unknowns, must not
// end the solve before it starts).
TEST(GeometricCircle, SmallCircleFarFromTheOriginRefinesLikeNearIt) {
    const auto nearPts = noisyArc({{0.25, -0.5}, 2.0}, 0.0, 5.0, 50, 0.01, 46);
    const circle_ref::Similarity far{0.0, 1.0, {1e7, -3e7}};
    const cmath_circle start{{0.26, -0.49}, 1.99};
    for (const uint32_t radiusMode : {0u, 1u}) {
        ScopedResult nearFit, farFit;
        nearFit->circle = start;
        farFit->circle = far.map(start);
        const auto p = params(0, radiusMode, 2.01);
        ASSERT_EQ(refine(nearPts, nullptr, p, nearFit.get()), 0);
        ASSERT_EQ(refine(far.map(nearPts), nullptr, p, farFit.get()), 0);
        const std::vector<double> w(nearPts.size(), 1.0);
        const double* fixed = radiusMode == 1 ? &p.radius : nullptr;
        expectSameCircle(nearFit->circle, bruteForceFit(nearPts, w, start, fixed), 1e-7);
        // The far points carry rounding of about 4e-9 in each coordinate.
        expectSameCircle(farFit->circle, far.map(nearFit->circle), 1e-6);
        EXPECT_NEAR(farFit->rmsError, nearFit->rmsError, 1e-8);
    }
}

// Exact points: the start is already stationary.
TEST(GeometricCircle, PointsOnACircleKeepIt) {
    const cmath_circle truth{{-3, 8}, 2.5};
    const auto pts = noisyArc(truth, 0, 4, 9, 0.0, 0);
    ScopedResult r;
    r->circle = truth;
    ASSERT_EQ(refine(pts, nullptr, params(), r.get()), 0);
    expectSameCircle(r->circle, truth, cfit_test::kTight);
    EXPECT_NEAR(r->rmsError, 0.0, cfit_test::kTight);
}

// A point at the centre has no direction from it: it is left out of the
// derivatives (else they would be NaN) but counts in rmsError with the
// radius as its residual.
TEST(GeometricCircle, PointAtTheCentreCountsOnlyInTheError) {
    const cmath_circle truth{{1, 2}, 4};
    auto pts = noisyArc(truth, 0, 2 * kPi * 7 / 8, 8, 0.0, 0);
    pts.push_back(truth.center);
    ScopedResult r;
    r->circle = truth;
    ASSERT_EQ(refine(pts, nullptr, params(), r.get()), 0);
    expectSameCircle(r->circle, truth, cfit_test::kTight);
    EXPECT_NEAR(r->rmsError, truth.radius / 3.0, cfit_test::kTight);  // sqrt(16 / 9)
}

// From this start (the method-4 fit of the six points) the solver drifts
// to a huge circle where the cost is flat but higher than at the start:
// the start is kept rather than a worse fit reported.
TEST(GeometricCircle, NeverEndsWorseThanItsStart) {
    const std::vector<double> w(kGanderPoints.size(), 1.0);
    const cmath_circle start{{4.49165, 0.645363}, 7.11331};
    ScopedResult r;
    r->circle = start;
    ASSERT_EQ(refine(kGanderPoints, nullptr, params(), r.get()), 0);
    EXPECT_LE(geometricCost(kGanderPoints, w, {r->circle.center.x, r->circle.center.y}, r->circle.radius),
              geometricCost(kGanderPoints, w, {start.center.x, start.center.y}, start.radius));
    EXPECT_LT(r->circle.radius, 2 * start.radius);
    EXPECT_NEAR(r->rmsError, rms(r->circle, kGanderPoints, w), cfit_test::kTight);
    EXPECT_EQ(r->accepted, 1u);
}

TEST(GeometricCircle, OutputMayBeAnotherRecordAndStartIsThenKept) {
    const auto pts = noisyArc({{2, 2}, 3}, 0, 3, 12, 0.1, 30);
    ScopedResult start, out, same;
    start->circle = same->circle = {{2.2, 1.9}, 2.8};
    const auto p = params();
    ASSERT_EQ(refineGeometric(pts.data(), nullptr, 12, p, start.get(), out.get()), 0);
    ASSERT_EQ(refine(pts, nullptr, p, same.get()), 0);
    expectSameCircle(out->circle, same->circle, 0.0);
    EXPECT_EQ(out->rmsError, same->rmsError);
    expectSameCircle(start->circle, {{2.2, 1.9}, 2.8}, 0.0);
    EXPECT_EQ(start->accepted, 7u);
}

// ---------------------------------------------------------------------------
// Exclusion of the listed points
// ---------------------------------------------------------------------------

TEST(GeometricCircle, ListedPointsPlayNoPart) {
    auto pts = noisyArc({{0, 0}, 6}, 0, 5, 14, 0.1, 40);
    pts[2] = {30, -4};
    pts[9] = {-1, 1};
    pts[13] = {0, 100};
    const auto w = randomWeights(pts.size(), 0.5, 2, 41);
    std::vector<cmath_vect> kept;
    std::vector<double> keptW;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (i == 2 || i == 9 || i == 13) continue;
        kept.push_back(pts[i]);
        keptW.push_back(w[i]);
    }
    const cmath_circle start{{0.2, 0.1}, 5.5};
    for (const bool weighted : {false, true}) {
        ScopedResult reference;
        reference->circle = start;
        ASSERT_EQ(refine(kept, weighted ? &keptW : nullptr, params(), reference.get()), 0);
        for (const std::vector<int32_t>& listed :
             {std::vector<int32_t>{2, 9, 13}, std::vector<int32_t>{13, 2, 9}}) {
            ScopedResult r;
            r->circle = start;
            setIgnored(r.get(), listed);
            ASSERT_EQ(refine(pts, weighted ? &w : nullptr, params(3), r.get()), 0);
            expectSameCircle(r->circle, reference->circle, 0.0);
            EXPECT_EQ(r->rmsError, reference->rmsError);
            // The list itself is left as it was.
            ASSERT_EQ(r->ignoredIndices.size, 3);
            EXPECT_EQ(r->ignoredIndices.data[0], listed[0]);
        }
    }
    // With numIgnore 0 the list is not read: every point counts.
    ScopedResult all, listedButUnused;
    all->circle = listedButUnused->circle = start;
    setIgnored(listedButUnused.get(), {2, 9, 13, 99});
    ASSERT_EQ(refine(pts, nullptr, params(), all.get()), 0);
    ASSERT_EQ(refine(pts, nullptr, params(0), listedButUnused.get()), 0);
    expectSameCircle(listedButUnused->circle, all->circle, 0.0);
}

TEST(GeometricCircle, ListsOutsideThePointsOrRepeatedAreRefused) {
    const auto pts = noisyArc({{0, 0}, 6}, 0, 5, 6, 0.1, 42);
    const std::vector<int32_t> cases[] = {
        {6}, {-1}, {1, 3, 1}, {std::numeric_limits<int32_t>::max()}, {0, 5, 6}};
    for (const auto& listed : cases) {
        ScopedResult r;
        setIgnored(r.get(), listed);
        EXPECT_EQ(refine(pts, nullptr, params(static_cast<int32_t>(listed.size())), r.get()),
                  csys_err_indexOutOfRange)
            << listed.size();
        EXPECT_EQ(r->accepted, 7u);
        EXPECT_TRUE(r.circleIsStale());
    }
}

TEST(GeometricCircle, NoPointOrNoWeightLeftIsTooFewPoints) {
    const auto pts = noisyArc({{0, 0}, 6}, 0, 5, 3, 0.1, 43);
    const std::vector<double> zero{0, 0, 0}, negative{1, -2, 0.5}, nan{1, std::nan(""), 1};
    const struct {
        const char* name;
        const std::vector<double>* w;
        std::vector<int32_t> listed;
    } cases[] = {
        {"every point listed", nullptr, {0, 1, 2}},
        {"zero weights", &zero, {}},
        {"negative weight sum", &negative, {}},
        {"NaN weight", &nan, {}},
        {"only zero weights left", &negative, {0, 2}},
    };
    for (const auto& c : cases) {
        ScopedResult r;
        setIgnored(r.get(), c.listed);
        EXPECT_EQ(refine(pts, c.w, params(static_cast<int32_t>(c.listed.size())), r.get()),
                  cmath_err_tooFewPoints)
            << c.name;
        EXPECT_EQ(r->accepted, 7u) << c.name;
        EXPECT_TRUE(r.circleIsStale()) << c.name;
    }
    ScopedResult r;
    EXPECT_EQ(refineGeometric(nullptr, nullptr, 0, params(), r.get(), r.get()), cmath_err_tooFewPoints);
}

// Every allocation (the list copy, the kept points and weights, the solver's
// matrices) may fail: its code comes back; an exclusion failure leaves the
// record untouched, a later one leaves accepted 0 and the circle as it was.
TEST(GeometricCircle, AnAllocationFailureIsReturned) {
    const auto pts = noisyArc({{0, 0}, 6}, 0, 5, 10, 0.1, 44);
    const auto w = randomWeights(pts.size(), 0.5, 2, 45);
    bool failedOnce = false;
    for (int64_t nth = 1; nth < 60; ++nth) {
        ScopedResult r;
        setIgnored(r.get(), {4, 1});
        csys_testing_failAllocation(nth);
        const int32_t rc = refine(pts, &w, params(2), r.get());
        csys_testing_failAllocation(0);
        if (rc == 0) break;
        failedOnce = true;
        EXPECT_EQ(rc, csys_err_outOfMemory) << nth;
        EXPECT_TRUE(r.circleIsStale()) << nth;
        EXPECT_TRUE(r->accepted == 7u || r->accepted == 0u) << nth;
    }
    EXPECT_TRUE(failedOnce);
}

// ---------------------------------------------------------------------------
// Through the circle fit entry point
// ---------------------------------------------------------------------------

// refine after the algebraic fits of methods 0 to 3 lands on the geometric
// fit (method 4 starts these six points too far off, see below).
TEST(GeometricCircle, RefineFlagOfTheCircleFitGivesTheGeometricFit) {
    cstd_vector_cmath_vect points;
    ASSERT_EQ(cstd_vector_cmath_vect_construct(&points, 6), 0);
    std::copy(kGanderPoints.begin(), kGanderPoints.end(), points.data);
    for (uint32_t method = 0; method <= 3; ++method) {
        auto p = params();
        p.method = method;
        p.refine = 1;
        ScopedResult r;
        ASSERT_EQ(cmath_circleFitVector(&points, &p, r.get()), 0) << method;
        expectSameCircle(r->circle, {{4.7398, 2.9835}, 4.7142}, 5e-5, std::to_string(method));
        EXPECT_EQ(r->accepted, 1u);
    }
    cstd_vector_cmath_vect_destruct(&points);
}

}  // namespace
