// The parabola fit stopped through a stop token: at ten million points and
// 50 iterations it runs for about two seconds (a million under the
// sanitizers, as long), and a request from another
// thread or a deadline ends it promptly with the stop code, valid cleared
// as after any failed fit, and a fraction done that has grown.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "parabola_test_support.hpp"
#include "stop_support.hpp"

namespace {

using namespace parabola_test;

// The sanitizer builds run the same work many times slower: a tenth of the
// points keeps the fit's set-up (centring, the line fit) well within the
// delay of the request there too.
#ifdef CFIT_TEST_SANITIZED
constexpr int kManyPoints = 1000000;
#else
constexpr int kManyPoints = 10000000;
#endif
constexpr int32_t kIterations = 50;
// Late enough that the set-up (about 60 ms: the zero-filled centred copy
// and the principal axis, which do not look at the token) is over even on
// a loaded machine, early enough that the first search still runs.
constexpr std::chrono::milliseconds kRequestDelay{600};

class ParabolaStop : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        points_ = new PointVector(sampleParabola(Truth{{40.0, 20.0}, 0.25, 0.01}, -15.0, 45.0, kManyPoints, 0.05));
    }
    static void TearDownTestSuite() {
        delete points_;
        points_ = nullptr;
    }

    // The fit into r, with valid set beforehand so that its clearing shows.
    static int32_t fitInto(cmath_parabolaFitResult* r, bool weighted) {
        r->valid = 1;
        const cmath_parabolaFitParams p = params(kIterations);
        if (!weighted) return cmath_parabolaFitVector(&points_->v, &p, r);
        static const cfit_test::DoubleVector weights(std::vector<double>(kManyPoints, 2.0));
        return cmath_parabolaFitWeightedVector(&points_->v, &weights.v, &p, r);
    }

    static PointVector* points_;
};

PointVector* ParabolaStop::points_ = nullptr;

TEST_F(ParabolaStop, RequestFromAnotherThreadStopsTheFitPromptly) {
    for (const bool weighted : {false, true}) {
        SCOPED_TRACE(weighted ? "weighted" : "unweighted");
        ScopedResult r;
        const auto outcome =
            cfit_test::stopFromAnotherThread([&] { return fitInto(r.get(), weighted); }, kRequestDelay);
        cfit_test::expectStoppedPromptly(outcome);
        EXPECT_EQ(r->valid, 0u);
        EXPECT_GT(outcome.progressAtStop, 0.0);
        EXPECT_LT(outcome.progressAtStop, 1.0);
    }
}

// Past the first search the record holds its parabola (in the centred
// frame), as after a failed evaluation in the second search; before, an
// rmsError of +infinity.
TEST_F(ParabolaStop, DeadlineStopsTheFitPromptly) {
    for (const auto delay : {kRequestDelay, std::chrono::milliseconds(1500)}) {
        SCOPED_TRACE(delay.count());
        ScopedResult r;
        const auto outcome = cfit_test::stopAtDeadline([&] { return fitInto(r.get(), false); }, delay);
        cfit_test::expectStoppedPromptly(outcome, cfit_err_deadlinePassed);
        EXPECT_EQ(r->valid, 0u);
        EXPECT_GT(outcome.progressAtStop, 0.0);
        if (outcome.progressAtStop < 0.5) {
            EXPECT_EQ(r->rmsError, kInf);
        } else {
            EXPECT_LT(r->rmsError, 0.1);  // the first search's error, about the noise
        }
    }
}

// An idle token changes nothing: the same parabola to the bit, and a
// fraction done of 1 at the end.
TEST(ParabolaStopIdle, AnIdleTokenLeavesTheResultAsItIs) {
    const auto pts = sampleParabola(Truth{{1.0, -2.0}, 0.7, 0.3}, -3.0, 5.0, 40000, 0.01);
    ScopedResult plain, watched;
    ASSERT_EQ(fit(pts, kIterations, plain.get()), 0);
    double progress = 0.0;
    {
        cfit_test::InstalledStopToken token;
        ASSERT_EQ(fit(pts, kIterations, watched.get()), 0);
        cfit_stopToken_getProgress(token.get(), &progress);
    }
    EXPECT_EQ(progress, 1.0);
    EXPECT_EQ(watched->parabola.coefficient, plain->parabola.coefficient);
    EXPECT_EQ(watched->parabola.pose.angle, plain->parabola.pose.angle);
    EXPECT_EQ(watched->parabola.pose.t.x, plain->parabola.pose.t.x);
    EXPECT_EQ(watched->parabola.pose.t.y, plain->parabola.pose.t.y);
    EXPECT_EQ(watched->rmsError, plain->rmsError);
}

}  // namespace
