// The exclusion search stopped through a stop token: by a request from
// another thread and by a deadline, both at a million points (one set's fit
// takes milliseconds) and at many small sets (a million sets of a few
// dozen points). It returns the stop code promptly, publishes a growing
// fraction done, and leaves the best set so far as after an attention stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "ellipse_test_support.hpp"
#include "stop_support.hpp"

namespace {

using namespace ellipse_test;

// count points of a noisy tilted ellipse with one point pushed far out.
std::vector<cmath_vect> noisyEllipse(int count) {
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 0.01);
    const Geometry g{3.0, -2.0, 12.0, 5.0, 0.4};
    std::vector<cmath_vect> pts;
    pts.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        cmath_vect p = pointAt(g, 2.0 * kPi * i / count);
        p.x += noise(rng);
        p.y += noise(rng);
        pts.push_back(p);
    }
    pts[static_cast<std::size_t>(count / 3)].x += 4.0;
    return pts;
}

struct StopCase {
    const char* name;
    int count;
    int32_t numIgnore;
};

// A million points with one excluded (10^6 sets of a 10^6-point fit), and
// 64 points with five excluded (about 7.6 million sets of 59 points): each runs
// for far longer than the request's delay.
const StopCase kCases[] = {{"a million points", 1000000, 1}, {"many small sets", 64, 5}};

void expectBestSoFar(const cmath_ellipseFitResult& r, int count, int32_t numIgnore) {
    EXPECT_EQ(r.accepted, 0u);
    EXPECT_TRUE(isUnitCircle(r.ellipse));
    const std::vector<int32_t> best = ignored(r);
    ASSERT_EQ(best.size(), static_cast<std::size_t>(numIgnore));
    for (std::size_t k = 0; k < best.size(); ++k) {
        EXPECT_GE(best[k], 0);
        EXPECT_LT(best[k], count);
        if (k > 0) {
            EXPECT_GT(best[k - 1], best[k]);  // largest first
        }
    }
}

TEST(EllipseStop, RequestFromAnotherThreadStopsTheSearchPromptly) {
    for (const StopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto pts = noisyEllipse(c.count);
        ScopedResult r;
        const auto outcome = cfit_test::stopFromAnotherThread([&] { return fit(pts, params(c.numIgnore), r.get()); });
        cfit_test::expectStoppedPromptly(outcome);
        EXPECT_GT(outcome.progressAtStop, 0.0);
        EXPECT_LT(outcome.progressAtStop, 1.0);
        expectBestSoFar(r.value, c.count, c.numIgnore);
    }
}

TEST(EllipseStop, DeadlineStopsTheSearchPromptly) {
    for (const StopCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto pts = noisyEllipse(c.count);
        ScopedResult r;
        const auto outcome = cfit_test::stopAtDeadline([&] { return fit(pts, params(c.numIgnore), r.get()); });
        cfit_test::expectStoppedPromptly(outcome, cfit_err_deadlinePassed);
        EXPECT_GT(outcome.progressAtStop, 0.0);
        expectBestSoFar(r.value, c.count, c.numIgnore);
    }
}

// A token that asks nothing changes nothing: the same result, to the bit,
// as without one, and the search ends with its fraction done at 1.
TEST(EllipseStop, AnIdleTokenLeavesTheResultAsItIs) {
    const auto pts = noisyEllipse(300);
    ScopedResult plain, watched;
    ASSERT_EQ(fit(pts, params(1), plain.get()), 0);
    double progress = 0.0;
    {
        cfit_test::InstalledStopToken token;
        ASSERT_EQ(fit(pts, params(1), watched.get()), 0);
        cfit_stopToken_getProgress(token.get(), &progress);
    }
    EXPECT_EQ(progress, 1.0);
    EXPECT_EQ(ignored(watched.value), ignored(plain.value));
    EXPECT_EQ(watched->rmsError, plain->rmsError);
    EXPECT_EQ(watched->ellipse.xform.t.x, plain->ellipse.xform.t.x);
    EXPECT_EQ(watched->ellipse.xform.t.y, plain->ellipse.xform.t.y);
    EXPECT_EQ(watched->ellipse.radiusX, plain->ellipse.radiusX);
    EXPECT_EQ(watched->ellipse.radiusY, plain->ellipse.radiusY);
    EXPECT_EQ(watched->ellipse.angle, plain->ellipse.angle);
}

}  // namespace
