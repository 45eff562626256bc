// Stopping the circle searches through a stop token: the robust triple
// search (free and fixed radius) at sizes where it runs for minutes, and
// the geometric refinement of millions of points, asked to stop from
// another thread or by a deadline. Each returns within the latency limit
// with the token's code, and a stopped triple search leaves a valid best
// circle so far: finite, with its own RMS error over the points it keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "circle_test_support.hpp"
// stop_support.hpp passes a template argument list with a comma to
// EXPECT_LE, which the macro takes for two arguments; until the helper is
// mended, a variadic stand-in takes the comparison whole.
#pragma push_macro("EXPECT_LE")
#undef EXPECT_LE
#define EXPECT_LE(a, ...) EXPECT_TRUE((a) <= (__VA_ARGS__))
#include "stop_support.hpp"
#pragma pop_macro("EXPECT_LE")

namespace {

using namespace circle_test;

// A noisy circle of radius 20 about (5, -3), every 13th point pushed out.
std::vector<cmath_vect> noisyRing(int count) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> angle(0.0, 2.0 * std::numbers::pi), noise(-0.02, 0.02);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < count; ++i) {
        const double a = angle(rng), r = 20.0 + noise(rng) + (i % 13 == 0 ? 3.0 : 0.0);
        pts.push_back({5.0 + r * std::cos(a), -3.0 + r * std::sin(a)});
    }
    return pts;
}

struct SearchCase {
    int count;
    int32_t numIgnore;
    uint32_t radiusMode;
};

// Sizes at which a full search takes minutes or more.
const SearchCase kSearches[] = {
    {1000, 3, 0}, {3000, 3, 0}, {5000, 1, 0}, {5000, 1, 1}, {1000000, 1, 0},
};

std::string nameOf(const SearchCase& c) {
    return std::to_string(c.count) + " points, numIgnore " + std::to_string(c.numIgnore) +
           ", radiusMode " + std::to_string(c.radiusMode);
}

// The record of a stopped search: the best circle so far with the RMS
// error of the points it keeps, numIgnore distinct excluded indices, and
// accepted as it was.
void expectValidBestSoFar(const cmath_circleFitResult& r, const std::vector<cmath_vect>& pts,
                          const SearchCase& c) {
    EXPECT_EQ(r.accepted, 1u) << "accepted is not written by a stopped search";
    const auto excluded = ignored(r);
    ASSERT_EQ(excluded.size(), static_cast<std::size_t>(c.numIgnore));
    EXPECT_EQ(std::set<int32_t>(excluded.begin(), excluded.end()).size(), excluded.size());
    for (const int32_t i : excluded) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, c.count);
    }
    ASSERT_TRUE(std::isfinite(r.circle.center.x) && std::isfinite(r.circle.center.y) &&
                std::isfinite(r.circle.radius));
    if (c.radiusMode == 1) {
        EXPECT_EQ(r.circle.radius, 20.0);
    }
    EXPECT_NEAR(r.circle.center.x, 5.0, 0.5);
    EXPECT_NEAR(r.circle.center.y, -3.0, 0.5);
    const double rms = rmsDistance(r.circle, without(pts, excluded));
    EXPECT_NEAR(r.rmsError, rms, 1e-9 * rms);
}

class CircleSearchStop : public testing::TestWithParam<SearchCase> {
protected:
    // Runs the case under stop (a request or a deadline) and checks the
    // code, the latency, the fraction done and the best circle so far.
    void expectStopped(cfit_test::StopOutcome (*stop)(const std::function<int32_t()>&, std::chrono::milliseconds),
                       int32_t code) {
        const SearchCase c = GetParam();
        const auto pts = noisyRing(c.count);
        ScopedResult r;
        makeStale(r.get(), 1, {});
        const Params p{.numIgnore = c.numIgnore, .radiusMode = c.radiusMode, .radius = 20.0};
        const auto outcome = stop([&] { return fit(pts, p.get(), r.get()); }, cfit_test::kStopRequestDelay);
        cfit_test::expectStoppedPromptly(outcome, code);
        EXPECT_GT(outcome.progressAtStop, 0.0) << "the fraction done is published from the start";
        EXPECT_LT(outcome.progressAtStop, 1.0);
        expectValidBestSoFar(r.value, pts, c);
    }
};

TEST_P(CircleSearchStop, FromAnotherThread) { expectStopped(cfit_test::stopFromAnotherThread, csys_err_stopped); }

TEST_P(CircleSearchStop, AtDeadline) { expectStopped(cfit_test::stopAtDeadline, cfit_err_deadlinePassed); }

INSTANTIATE_TEST_SUITE_P(Searches, CircleSearchStop, testing::ValuesIn(kSearches),
                         [](const testing::TestParamInfo<SearchCase>& info) {
                             std::string name = nameOf(info.param);
                             std::replace_if(name.begin(), name.end(),
                                             [](char ch) { return !std::isalnum(ch); }, '_');
                             return name;
                         });

// An installed token that asks for nothing changes neither the result nor
// the attention polls: once per first index.
class CircleSearchToken : public AttentionFixture {};

TEST_F(CircleSearchToken, IdleTokenChangesNothing) {
    const auto pts = noisyRing(40);
    for (const uint32_t mode : {0u, 1u}) {
        const Params p{.numIgnore = 2, .radiusMode = mode, .radius = 20.0};
        ScopedResult plain, watched;
        stop.calls = 0;
        ASSERT_EQ(fit(pts, p.get(), plain.get()), 0);
        const int32_t plainPolls = stop.calls;
        stop.calls = 0;
        {
            cfit_test::InstalledStopToken token;
            ASSERT_EQ(fit(pts, p.get(), watched.get()), 0);
        }
        EXPECT_EQ(stop.calls, plainPolls);
        EXPECT_EQ(plainPolls, 38);
        expectSameCircle(watched->circle, plain->circle);
        EXPECT_EQ(watched->rmsError, plain->rmsError);
        EXPECT_EQ(ignored(watched.value), ignored(plain.value));
    }
}

// The request comes once the algebraic fit before the refinement is done
// (it has no stop check of its own: one pass over the points, some hundred
// milliseconds in the sanitizer build).
#ifdef CFIT_TEST_SANITIZED
constexpr std::chrono::milliseconds kRefinementStopDelay{2000};
#else
constexpr std::chrono::milliseconds kRefinementStopDelay = cfit_test::kStopRequestDelay;
#endif

// The geometric refinement of millions of points runs for seconds; a stop
// ends its solve with the token's code, accepted 0, and the circle of the
// first fit left in place.
TEST(CircleRefinementStop, FixedRadiusRefinementOfManyPoints) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> angle(0.0, 1.0), noise(-1.0, 1.0);
    std::vector<cmath_vect> pts(6'000'000);
    for (cmath_vect& q : pts) {
        const double a = angle(rng), r = 20.0 + noise(rng);
        q = {5.0 + r * std::cos(a), -3.0 + r * std::sin(a)};
    }
    const Params p{.radiusMode = 1, .radius = 20.0, .method = 2, .refine = 1};
    ScopedResult algebraic;
    ASSERT_EQ(cf_algebraicCircleFitWeighted(pts.data(), static_cast<int32_t>(pts.size()),
                                            std::vector<double>(pts.size(), 1.0).data(), 2,
                                            algebraic.get()),
              0);
    ScopedResult r;
    const auto outcome = cfit_test::stopFromAnotherThread([&] { return fit(pts, p.get(), r.get()); },
                                                          kRefinementStopDelay);
    cfit_test::expectStoppedPromptly(outcome);
    EXPECT_EQ(r->accepted, 0u);
    expectSameCircle(r->circle, algebraic->circle);
}

}  // namespace
