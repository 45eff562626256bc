// The parabola fit searched until it stops changing, against the
// brute-force best axis angle: lopsided arcs in several orientations, which
// one iteration misfits; the reported limit reproduces the fit; the limit
// cap, weights and the refused inputs.
#include <gtest/gtest.h>

#include <vector>

#include "parabola_test_support.hpp"

namespace {

using namespace parabola_test;

struct Stable {
    int32_t rc;
    cmath_parabolaFitResult result;
    cfit_parabolaSearch search;
};

Stable fitUntilStable(const std::vector<cmath_vect>& pts, int32_t most = 1024,
                      const std::vector<double>* weights = nullptr) {
    ScopedResult r;
    cfit_parabolaSearch search{-1, 7};
    const int32_t rc = cfit_parabolaFitUntilStable(pts.data(), weights ? weights->data() : nullptr,
                                                   static_cast<int32_t>(pts.size()), most, r.get(), &search);
    return Stable{rc, *r.get(), search};
}

// Arcs from one side of the vertex only: their principal axis is far from
// the parabola's, so a search that cannot turn fits them badly.
std::vector<std::vector<cmath_vect>> lopsidedArcs() {
    std::vector<std::vector<cmath_vect>> sets;
    for (double angle : {0.0, 0.7, 1.9, 3.0, -2.2})
        sets.push_back(sampleParabola(Truth{{3.0, -2.0}, angle, 0.25}, 0.5, 6.0, 80, 0.01));
    return sets;
}

// The scan's best angle is within its step of the true one, so its error
// bounds the least error from above, and closely.
void expectAtTheBruteForceBest(double error, double scanned) {
    EXPECT_LE(error, scanned * (1 + 1e-12));
    EXPECT_GE(error, scanned * (1 - 1e-7));
}

TEST(ParabolaUntilStable, FindsTheBruteForceBestAxisWhereOneIterationDoesNot) {
    for (const auto& pts : lopsidedArcs()) {
        const Reference best = bruteForceBest(pts);
        const Stable s = fitUntilStable(pts);
        ASSERT_EQ(s.rc, 0);
        EXPECT_EQ(s.result.valid, 1u);
        EXPECT_EQ(s.search.converged, 1u);
        EXPECT_GE(s.search.iterations, 32);
        expectAtTheBruteForceBest(s.result.rmsError, best.error);
        expectSameShape(shapeOf(s.result.parabola.pose, s.result.parabola.coefficient), shapeOf(best), 1e-4);
        ScopedResult once;
        ASSERT_EQ(fit(pts, 1, once.get()), 0);
        EXPECT_GT(once->rmsError, 2.0 * best.error);
    }
}

TEST(ParabolaUntilStable, TheReportedLimitGivesTheSameFitToTheBit) {
    const auto pts = lopsidedArcs()[2];
    const Stable s = fitUntilStable(pts);
    ASSERT_EQ(s.rc, 0);
    ScopedResult again;
    ASSERT_EQ(fit(pts, s.search.iterations, again.get()), 0);
    EXPECT_EQ(again->rmsError, s.result.rmsError);
    EXPECT_EQ(again->parabola.coefficient, s.result.parabola.coefficient);
    EXPECT_EQ(again->parabola.pose.angle, s.result.parabola.pose.angle);
    EXPECT_EQ(again->parabola.pose.t.x, s.result.parabola.pose.t.x);
    EXPECT_EQ(again->parabola.pose.t.y, s.result.parabola.pose.t.y);
}

TEST(ParabolaUntilStable, ACapBelowTheFirstLimitReportsOneUnconvergedFit) {
    const auto pts = lopsidedArcs()[1];
    const Stable s = fitUntilStable(pts, 4);
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.search.iterations, 4);
    EXPECT_EQ(s.search.converged, 0u);
    ScopedResult four;
    ASSERT_EQ(fit(pts, 4, four.get()), 0);
    EXPECT_EQ(four->rmsError, s.result.rmsError);
}

TEST(ParabolaUntilStable, WeightsAreTheWeightedFits) {
    const auto pts = lopsidedArcs()[3];
    std::vector<double> w(pts.size());
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = 0.5 + static_cast<double>(i % 5);
    const Reference best = bruteForceBest(pts, w);
    const Stable s = fitUntilStable(pts, 1024, &w);
    ASSERT_EQ(s.rc, 0);
    expectAtTheBruteForceBest(s.result.rmsError, best.error);
    ScopedResult again;
    ASSERT_EQ(fitWeighted(pts, w, s.search.iterations, again.get()), 0);
    EXPECT_EQ(again->rmsError, s.result.rmsError);
}

TEST(ParabolaUntilStable, RefusedInputs) {
    const auto pts = lopsidedArcs()[0];
    ScopedResult r;
    cfit_parabolaSearch search{};
    const auto n = static_cast<int32_t>(pts.size());
    EXPECT_EQ(cfit_parabolaFitUntilStable(nullptr, nullptr, n, 64, r.get(), &search), csys_err_nullPointer);
    EXPECT_EQ(cfit_parabolaFitUntilStable(pts.data(), nullptr, n, 64, nullptr, &search), csys_err_nullPointer);
    EXPECT_EQ(cfit_parabolaFitUntilStable(pts.data(), nullptr, n, 64, r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_parabolaFitUntilStable(pts.data(), nullptr, -1, 64, r.get(), &search), csys_err_badArgument);
    EXPECT_EQ(cfit_parabolaFitUntilStable(pts.data(), nullptr, n, 0, r.get(), &search),
              cmath_err_badMaxIterations);
    EXPECT_EQ(r->valid, 0u);
    const std::vector<cmath_vect> one{{1.0, 2.0}};
    EXPECT_EQ(cfit_parabolaFitUntilStable(one.data(), nullptr, 1, 64, r.get(), &search), cmath_err_degenerate);
}

}  // namespace
