// The stop token and failed allocations in the robust fits: a request or
// the deadline ends a long fit within the promised time with its last
// iterate in the record; a stop before the first iterate, and every failed
// allocation, leave the record and the weights as they were.
#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "robust_test_support.hpp"
#include "stop_support.hpp"

namespace cfit_test {
namespace {

template <class Family>
class RobustStop : public ::testing::Test {};

using Families = ::testing::Types<LineFamily, CircleFamily, EllipseFamily>;
TYPED_TEST_SUITE(RobustStop, Families);

// Huber on half gross outliers with no tolerance: the fits of the circle
// and the ellipse below end in a cycle of rounding that never settles to
// the bit, and run until stopped (the sums, and so the cycle, are the same
// on every platform). The line's fit is too quick for that: it is stopped
// early in a fit of many points.
cfit_robustParams endless(uint32_t start = cfit_robustStart_plain) {
    cfit_robustParams p = robustParams(cfit_robustLoss_huber, start);
    p.tolerance = 0.0;
    p.maxIterations = std::numeric_limits<int32_t>::max();
    return p;
}

template <class Family>
std::vector<cmath_vect> halfOutliers(int n) {
    RobustData data(3);
    auto points = Family::clean(data, n, 0.05);
    data.contaminate(points, 0.5, -1.2 * Family::kSize, 1.2 * Family::kSize);
    return points;
}

constexpr double kSentinel = -3.0;

template <class Family>
constexpr int kLongFitPoints = 200000;
template <>
constexpr int kLongFitPoints<LineFamily> = 2000000;
template <class Family>
constexpr std::chrono::milliseconds kStopDelay = kStopRequestDelay;
template <>
constexpr std::chrono::milliseconds kStopDelay<LineFamily>{10};

// The record after a stop holds the last complete iterate, with its
// weights; a stop before the first one leaves record and weights as they
// were.
TYPED_TEST(RobustStop, StopsPromptlyWithTheLastIterate) {
    const auto points = halfOutliers<TypeParam>(kLongFitPoints<TypeParam>);
    const cfit_robustParams p = endless();
    for (const bool deadline : {false, true}) {
        typename TypeParam::Result r;
        std::vector<double> weights(points.size(), kSentinel);
        const auto run = [&] {
            return TypeParam::fit(points.data(), static_cast<int32_t>(points.size()), &p, r.get(), weights.data());
        };
        const auto delay = kStopDelay<TypeParam>;
        const StopOutcome outcome = deadline ? stopAtDeadline(run, delay) : stopFromAnotherThread(run, delay);
        expectStoppedPromptly(outcome, deadline ? cfit_err_deadlinePassed : csys_err_stopped);
        EXPECT_EQ(r->converged, 0u);
        // A stop before the start's shape was measured leaves the record as
        // it was; from then on (the start is iterate 0) it holds the last
        // iterate, which a slow machine may reach with no step done.
        if (r->scale == 0.0) {
            EXPECT_EQ(r->iterations, 0);
            for (double w : weights) ASSERT_EQ(w, kSentinel);
            continue;
        }
        EXPECT_GT(outcome.progressAtStop, 0.0);
        EXPECT_TRUE(std::isfinite(r->scale) && r->scale > 0.0);
        EXPECT_GT(r->inlierCount, 0);
        EXPECT_EQ(r->ignoredIndices.size, static_cast<int64_t>(points.size()) - r->inlierCount);
        for (double w : weights) ASSERT_TRUE(w >= 0.0 && w <= 1.0);
    }
}

// A deadline already passed stops the fit at its first look, before any
// iterate (during the start): the record and weights stay as they were.
TYPED_TEST(RobustStop, StopBeforeTheFirstIterateLeavesTheRecord) {
    const auto points = halfOutliers<TypeParam>(200000);
    for (const uint32_t start : {cfit_robustStart_plain, cfit_robustStart_sampling}) {
        const cfit_robustParams p = endless(start);
        typename TypeParam::Result r;
        r->iterations = 77;
        std::vector<double> weights(points.size(), kSentinel);
        InstalledStopToken token;
        cfit_stopToken_requestStop(token.get());
        EXPECT_EQ(TypeParam::fit(points.data(), static_cast<int32_t>(points.size()), &p, r.get(), weights.data()),
                  csys_err_stopped);
        EXPECT_EQ(r->iterations, 77);
        EXPECT_EQ(r->ignoredIndices.size, 0);
        for (double w : weights) ASSERT_EQ(w, kSentinel);
    }
}

// Every allocation of the fit failing in turn: csys_err_outOfMemory with the
// record and the caller's weight vector as they were, until the fit has
// all it needs.
TYPED_TEST(RobustStop, FailedAllocationsLeaveTheRecord) {
    RobustData data(4);
    auto points = TypeParam::clean(data, 300, 0.05);
    data.contaminate(points, 0.3, -1.2 * TypeParam::kSize, 1.2 * TypeParam::kSize);
    PointVector vector(points);
    for (const uint32_t start : {cfit_robustStart_plain, cfit_robustStart_sampling}) {
        const cfit_robustParams p = robustParams(cfit_robustLoss_tukey, start);
        bool failedOnce = false, succeeded = false;
        for (int64_t nth = 1; nth < 200 && !succeeded; ++nth) {
            typename TypeParam::Result r;
            r->scale = 42.0;
            DoubleVector weights(std::vector<double>{7.0, 8.0});
            csys_testing_failAllocation(nth);
            const int32_t code = TypeParam::fitVector(&vector.v, &p, r.get(), &weights.v);
            csys_testing_failAllocation(0);
            if (code == 0) {
                succeeded = true;
                EXPECT_EQ(weights.v.size, static_cast<int64_t>(points.size()));
                break;
            }
            failedOnce = true;
            EXPECT_EQ(code, csys_err_outOfMemory) << nth;
            EXPECT_EQ(r->scale, 42.0) << nth;
            EXPECT_EQ(r->ignoredIndices.size, 0) << nth;
            EXPECT_EQ(weights.values(), (std::vector<double>{7.0, 8.0})) << nth;
        }
        EXPECT_TRUE(failedOnce);
        EXPECT_TRUE(succeeded);
    }
}

}  // namespace
}  // namespace cfit_test
