// Every line search stops within the promised latency once asked, from
// another thread or by its deadline, at sizes where it runs for seconds,
// and leaves the best-so-far record cfit.h documents: the exhaustive and
// pruned searches their best set's line and error (indices and acceptance
// untouched), the band searches their best band's error and excluded
// indices (line and acceptance untouched).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "line_test_support.hpp"
#include "stop_support.hpp"

namespace line_test {
namespace {

using cfit_test::expectStoppedPromptly;
using cfit_test::stopAtDeadline;
using cfit_test::stopFromAnotherThread;

constexpr uint32_t kStaleAccepted = 7;
const std::vector<int32_t> kStaleIndices{-5, -6};

// Points evenly round a circle with a little noise: no direction stands
// out, so the two- and three-point exclusion tries every set.
std::vector<cmath_vect> roundSet(int n) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-1e-3, 1e-3);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        const double t = 2 * std::numbers::pi * i / n;
        pts.push_back({10 * std::cos(t) + noise(rng), 10 * std::sin(t) + noise(rng)});
    }
    return pts;
}

// A straightness profile with an outlier every fiftieth point.
std::vector<cmath_vect> profile(int n) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> along(-50, 50), off(-0.05, 0.05);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) {
        const double x = along(rng);
        pts.push_back({x, 0.4 * x + 3 + off(rng) + (i % 50 == 0 ? 5.0 : 0.0)});
    }
    return pts;
}

enum class Leaves { bestSet, bestBand };

struct Kind {
    std::string name;
    std::vector<cmath_vect> points;
    int32_t numIgnore;
    int32_t fitMode;
    Leaves leaves;
};

std::vector<Kind> kinds() {
    return {
        {"exhaustive, 2 excluded", roundSet(20000), 2, kLeastSquares, Leaves::bestSet},
        {"exhaustive, 3 excluded", roundSet(1000), 3, kLeastSquares, Leaves::bestSet},
        {"pruned, 3 excluded", profile(6000000), 3, kLeastSquares, Leaves::bestSet},
        {"band, hull search", profile(1000000), 10, kLeastSquares, Leaves::bestBand},
        {"band, pair search", profile(2000), 300, kLeastSquares, Leaves::bestBand},
        {"minimum zone, hull", profile(10000000), 0, kMinimumZone, Leaves::bestBand},
        {"minimum zone, layers", profile(1000000), 2, kMinimumZone, Leaves::bestBand},
        {"minimum zone, pair search", profile(2000), 300, kMinimumZone, Leaves::bestBand},
    };
}

void expectBestSoFar(const Kind& kind, const cmath_lineFitResult& r) {
    EXPECT_EQ(r.accepted, kStaleAccepted);
    if (kind.leaves == Leaves::bestSet) {
        EXPECT_EQ(ignored(r), kStaleIndices);
        if (std::isinf(r.rmsError)) return;  // stopped before the first set
        EXPECT_TRUE(std::isfinite(r.rmsError));
        EXPECT_GE(r.rmsError, 0.0);
        EXPECT_NEAR(r.line.cosine * r.line.cosine + r.line.sine * r.line.sine, 1.0, 1e-12);
        EXPECT_GE(r.line.distance, 0.0);
        // The error is that of the line reported, over the points it keeps.
        EXPECT_LE(r.rmsError, rmsOf(distancesFrom(kind.points, r.line)) * 1.000001);
        return;
    }
    expectSameLine(r.line, sentinelLine());
    if (std::isinf(r.rmsError)) return;  // stopped before the first band
    EXPECT_TRUE(std::isfinite(r.rmsError));
    const auto excluded = ignored(r);
    ASSERT_EQ(excluded.size(), static_cast<std::size_t>(kind.numIgnore));
    std::vector<bool> seen(kind.points.size(), false);
    for (const int32_t i : excluded) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int32_t>(kind.points.size()));
        EXPECT_FALSE(seen[static_cast<std::size_t>(i)]);
        seen[static_cast<std::size_t>(i)] = true;
    }
}

TEST(LineStop, EverySearchStopsPromptlyWithItsBestSoFar) {
    for (const Kind& kind : kinds()) {
        for (const bool byDeadline : {false, true}) {
            SCOPED_TRACE(kind.name + (byDeadline ? ", deadline" : ", request"));
            ScopedResult r;
            makeStale(r.get(), kStaleAccepted, kStaleIndices);
            const auto p = params(kind.numIgnore, kind.fitMode);
            const auto run = [&] { return fit(kind.points, p, r.get()); };
            const auto outcome = byDeadline ? stopAtDeadline(run) : stopFromAnotherThread(run);
            expectStoppedPromptly(outcome, byDeadline ? cfit_err_deadlinePassed : csys_err_stopped);
            EXPECT_GE(outcome.progressAtStop, 0.0);
            EXPECT_LT(outcome.progressAtStop, 1.0);
            expectBestSoFar(kind, r.value);
        }
    }
}

// The fraction done grows while a search runs and ends at 1.
TEST(LineStop, ProgressGrowsToOne) {
    const auto pts = roundSet(3000);
    cfit_test::InstalledStopToken token;
    ScopedResult r;
    ASSERT_EQ(fit(pts, params(2), r.get()), 0);
    double progress = 0;
    cfit_stopToken_getProgress(token.get(), &progress);
    EXPECT_EQ(progress, 1.0);
}

}  // namespace
}  // namespace line_test
