// Stopping the roundness searches: asked from another thread or by a
// deadline, each returns promptly with the stop's code and the best circle
// found so far written, a valid circle of its own kept points, and the
// progress figure it had published lies between 0 and 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "cfit.h"
#include "roundness_test_support.hpp"
#include "stop_support.hpp"

namespace {

// The sanitizer builds run the same work several times slower: the
// searches on a fifth of the points.
#ifdef CFIT_TEST_SANITIZED
constexpr int kSizeDivisor = 5;
#else
constexpr int kSizeDivisor = 1;
#endif

using Pts = std::vector<cmath_vect>;
using roundness_test::ScopedRoundness;
using Entry = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*, cfit_roundnessResult*);

// A lobed bore with probing noise, as measured.
Pts lobedProfile(int n) {
    std::mt19937 rng(23);
    std::normal_distribution<double> noise(0.0, 3e-4);
    Pts p;
    p.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n, r = 10.0 + 4e-3 * std::cos(3 * t + 0.4) + noise(rng);
        p.push_back({750.0 + r * std::cos(t), -400.0 + r * std::sin(t)});
    }
    return p;
}

struct StopCase {
    std::string name;
    Entry entry;
    int n;
    int32_t numIgnore;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

// Each runs for seconds on this machine (bench/roundness_bench.cpp).
std::vector<StopCase> stopCases() {
    const int million = 1000000 / kSizeDivisor;
    return {{"zoneIgnore2", cfit_minimumZoneCircle, million, 2},
            {"inscribed", cfit_maximumInscribedCircle, million, 0},
            {"inscribedIgnore2", cfit_maximumInscribedCircle, million, 2},
            {"circumscribedIgnore6", cfit_minimumCircumscribedCircle, 50000, 6}};
}

// The stopped record is a circle of its kept points, or, when the search
// was stopped before its first circle (in the hull's sort, within the
// first twentieth of its progress), the record as constructed.
void expectBestSoFar(const Pts& pts, const cfit_roundnessResult& r, int32_t numIgnore, double progress) {
    if (r.center.x == 0 && r.center.y == 0 && r.outerRadius == 0 && r.ignoredIndices.size == 0) {
        EXPECT_LE(progress, 0.05) << "a search past its setup has a circle";
        return;
    }
    ASSERT_EQ(r.ignoredIndices.size, numIgnore);
    const std::vector<int32_t> ign(r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size);
    double lo = std::numeric_limits<double>::infinity(), hi = 0;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        if (std::binary_search(ign.begin(), ign.end(), static_cast<int32_t>(i))) continue;
        const double d = std::hypot(pts[i].x - r.center.x, pts[i].y - r.center.y);
        lo = std::min(lo, d), hi = std::max(hi, d);
    }
    EXPECT_NEAR(r.innerRadius, lo, 1e-9);
    EXPECT_NEAR(r.outerRadius, hi, 1e-9);
    EXPECT_NEAR(r.roundness, hi - lo, 1e-9);
    EXPECT_LT(hi - lo, 0.1) << "the best so far is a circle near the profile";
}

class RoundnessStop : public ::testing::TestWithParam<StopCase> {};

TEST_P(RoundnessStop, StopsPromptlyWithTheBestCircleSoFar) {
    const StopCase& c = GetParam();
    const Pts pts = lobedProfile(c.n);
    const cfit_roundnessParams params{c.numIgnore};
    ScopedRoundness r;
    const auto outcome = cfit_test::stopFromAnotherThread(
        [&] { return c.entry(pts.data(), c.n, &params, r.get()); });
    cfit_test::expectStoppedPromptly(outcome);
    EXPECT_GT(outcome.progressAtStop, 0.0);
    EXPECT_LT(outcome.progressAtStop, 1.0);
    expectBestSoFar(pts, *r.get(), c.numIgnore, outcome.progressAtStop);
}

TEST_P(RoundnessStop, DeadlineEndsTheSearch) {
    const StopCase& c = GetParam();
    const Pts pts = lobedProfile(c.n);
    const cfit_roundnessParams params{c.numIgnore};
    ScopedRoundness r;
    const auto outcome = cfit_test::stopAtDeadline([&] { return c.entry(pts.data(), c.n, &params, r.get()); });
    cfit_test::expectStoppedPromptly(outcome, cfit_err_deadlinePassed);
    EXPECT_LT(outcome.progressAtStop, 1.0);
    expectBestSoFar(pts, *r.get(), c.numIgnore, outcome.progressAtStop);
}

INSTANTIATE_TEST_SUITE_P(LongSearches, RoundnessStop, ::testing::ValuesIn(stopCases()));

// Without a token the attention handler alone decides, as before: a full
// search returns its circle, and its progress is nobody's business.
TEST(RoundnessStop, TokenWithoutRequestChangesNothing) {
    const Pts pts = lobedProfile(2000);
    const cfit_roundnessParams params{1};
    for (const Entry entry : {static_cast<Entry>(cfit_minimumZoneCircle), static_cast<Entry>(cfit_maximumInscribedCircle),
                              static_cast<Entry>(cfit_minimumCircumscribedCircle)}) {
        ScopedRoundness plain, watched;
        ASSERT_EQ(entry(pts.data(), 2000, &params, plain.get()), 0);
        double progress = 0;
        {
            cfit_test::InstalledStopToken token;
            ASSERT_EQ(entry(pts.data(), 2000, &params, watched.get()), 0);
            cfit_stopToken_getProgress(token.get(), &progress);
        }
        EXPECT_EQ(plain->center.x, watched->center.x);
        EXPECT_EQ(plain->center.y, watched->center.y);
        EXPECT_EQ(plain->roundness, watched->roundness);
        EXPECT_LE(progress, 1.0);
    }
}

}  // namespace
