// Levenberg-Marquardt solver on small problems with known minima, its
// settings and its failure paths.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kLoose;

// Rosenbrock as least squares: r = (10 (x1 - x0^2), 1 - x0), minimum (1, 1).
int32_t rosenbrockResidual(void*, const cmath_nmmatrix* x, cmath_nmmatrix* r, void*) {
    // Parameters and residuals are 1 x n and 1 x m rows, so the data sits in row 0. At the start
    // (-1.2, 1) used below, r = (10 (1 - 1.44), 1 + 1.2) = (-4.4, 2.2).
    const double x0 = x->rows[0][0], x1 = x->rows[0][1];
    r->rows[0][0] = 10.0 * (x1 - x0 * x0);
    r->rows[0][1] = 1.0 - x0;
    return 0;
}

// Fills Jtr and JtJ from J and r, as every Jacobian callback here must.
void normalEquations(const cmath_nmmatrix* r, const cmath_nmmatrix* J, cmath_nmmatrix* Jtr,
                     cmath_nmmatrix* JtJ) {
    // J has one row per residual and one column per parameter, which makes Jtr a row of n entries
    // and JtJ an n x n matrix. Each entry is zeroed before its sum starts, so values left in the
    // storage by an earlier evaluation cannot leak in.
    const int32_t m = J->numRows, n = J->numCols;
    for (int32_t i = 0; i < n; ++i) {
        Jtr->rows[0][i] = 0.0;
        for (int32_t k = 0; k < m; ++k) Jtr->rows[0][i] += J->rows[k][i] * r->rows[0][k];
        for (int32_t j = 0; j < n; ++j) {
            JtJ->rows[i][j] = 0.0;
            for (int32_t k = 0; k < m; ++k) JtJ->rows[i][j] += J->rows[k][i] * J->rows[k][j];
        }
    }
}

// Row k holds the partial derivatives of residual k. At x0 = -1.2 the first entry is 24, and only
// that entry varies with x. The residual r passed in must belong to the same x, because it goes
// straight into Jtr.
int32_t rosenbrockJacobian(void*, const cmath_nmmatrix* x, const cmath_nmmatrix* r,
                           cmath_nmmatrix* J, cmath_nmmatrix* Jtr, cmath_nmmatrix* JtJ, void*) {
    J->rows[0][0] = -20.0 * x->rows[0][0];
    J->rows[0][1] = 10.0;
    J->rows[1][0] = -1.0;
    J->rows[1][1] = 0.0;
    // This has to follow the four assignments, since it reads J to form both products.
    normalEquations(r, J, Jtr, JtJ);
    return 0;
}

// y = a exp(b t) sampled exactly: an overdetermined system with zero
// residual at (a, b).
struct ExponentialData {
    // Samples are paired by index. The callbacks loop over t.size(), so y needs as many entries as
    // t, and the residual count given to setSys has to be that same number.
    std::vector<double> t, y;
};

// The context is the pointer passed last to setSys, read back here as ExponentialData. The data
// must therefore outlive the minimize call that triggers this callback.
int32_t exponentialResidual(void*, const cmath_nmmatrix* x, cmath_nmmatrix* r, void* context) {
    const auto& data = *static_cast<const ExponentialData*>(context);
    for (std::size_t k = 0; k < data.t.size(); ++k)
        r->rows[0][k] = x->rows[0][0] * std::exp(x->rows[0][1] * data.t[k]) - data.y[k];
    return 0;
}

int32_t exponentialJacobian(void*, const cmath_nmmatrix* x, const cmath_nmmatrix* r,
                            cmath_nmmatrix* J, cmath_nmmatrix* Jtr, cmath_nmmatrix* JtJ,
                            void* context) {
    const auto& data = *static_cast<const ExponentialData*>(context);
    // The model's derivatives are exp(b t) by a and a t exp(b t) by b. The measured y drops out,
    // being constant, so only t is read.
    for (std::size_t k = 0; k < data.t.size(); ++k) {
        const double e = std::exp(x->rows[0][1] * data.t[k]);
        J->rows[k][0] = e;
        J->rows[k][1] = x->rows[0][0] * data.t[k] * e;
    }
    normalEquations(r, J, Jtr, JtJ);
    return 0;
}

// Fails without touching r. The code is expected to come out of minimize unchanged.
int32_t failingResidual(void*, const cmath_nmmatrix*, cmath_nmmatrix*, void*) {
    return cmath_err_degenerate;
}

// The counterpart for the Jacobian: paired with a working residual, it puts the failure in the
// derivative step.
int32_t failingJacobian(void*, const cmath_nmmatrix*, const cmath_nmmatrix*, cmath_nmmatrix*,
                        cmath_nmmatrix*, cmath_nmmatrix*, void*) {
    return cmath_err_degenerate;
}

// Reports success but delivers a NaN, so the solver can notice the trouble only from the numbers,
// not from a return code.
int32_t nanResidual(void*, const cmath_nmmatrix*, cmath_nmmatrix* r, void*) {
    r->rows[0][0] = std::nan("");
    r->rows[0][1] = 0.0;
    return 0;
}

class LevMarq : public ::testing::Test {
protected:
    // A fatal failure here skips the test body but not TearDown, which is why both members are
    // value-initialised below: the destruct calls then see zeroed structures rather than
    // indeterminate ones.
    void SetUp() override {
        ASSERT_EQ(cmath_levmarqsolve_construct(&solver), cmath_ok);
        ASSERT_EQ(cmath_nmmatrix_constructRowsCols(&start, 1, 2), cmath_ok);
    }
    void TearDown() override {
        cmath_nmmatrix_destruct(&start);
        cmath_levmarqsolve_destruct(&solver);
    }
    void setStart(double a, double b) {
        start.rows[0][0] = a;
        start.rows[0][1] = b;
    }
    // Rewrites the start on each call, so a test can rerun the solver from (-1.2, 1) after an
    // earlier run has moved the solution away. The residual there is (-4.4, 2.2), far from zero.
    int32_t setRosenbrock(int32_t damping = CMATH_LEVMARQ_MARQUARDT) {
        setStart(-1.2, 1.0);
        return cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, rosenbrockJacobian, 2, 2,
                                         &start, damping, nullptr);
    }
    double solution(int k) const { return solver.x.rows[0][k]; }

    cmath_levmarqsolve solver{};
    cmath_nmmatrix start{};
};

TEST_F(LevMarq, DefaultsAreTheDocumentedOnes) {
    EXPECT_EQ(solver.gradientTolerance, CMATH_LEVMARQ_DEFAULT_GRADIENT_TOLERANCE);
    EXPECT_EQ(solver.stepTolerance, CMATH_LEVMARQ_DEFAULT_STEP_TOLERANCE);
    EXPECT_EQ(solver.maxIterations, CMATH_LEVMARQ_DEFAULT_MAX_ITERATIONS);
}

TEST_F(LevMarq, FindsTheRosenbrockMinimumWithEitherDamping) {
    // The same solver object serves both modes, so the second pass also exercises replacing a
    // system that has already been minimized.
    for (int32_t damping : {CMATH_LEVMARQ_MARQUARDT, CMATH_LEVMARQ_LEVENBERG}) {
        ASSERT_EQ(setRosenbrock(damping), cmath_ok);
        double norm = -1.0;
        EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, &norm), CMATH_LEVMARQ_CONVERGED);
        EXPECT_NEAR(solution(0), 1.0, 1e-9);
        EXPECT_NEAR(solution(1), 1.0, 1e-9);
        EXPECT_LT(norm, 1e-9);
        // The lower bound shows that real steps were counted, the upper one that the run ended by
        // converging and not by running out of iterations.
        EXPECT_GT(solver.iterations, 1);
        EXPECT_LT(solver.iterations, solver.maxIterations);
    }
    EXPECT_EQ(start.rows[0][0], -1.2) << "the start matrix is copied, not used";
}

TEST_F(LevMarq, FitsAnOverdeterminedModel) {
    ExponentialData data;
    // Ten samples at t = 0, 0.2, ..., 1.8, falling from 2.5 to about 0.24. The rounding of -1.3 *
    // 0.2 * k can differ from that of b * t in the callback, so the residual at the solution is
    // zero only up to rounding.
    for (int k = 0; k < 10; ++k) {
        data.t.push_back(0.2 * k);
        data.y.push_back(2.5 * std::exp(-1.3 * 0.2 * k));
    }
    // With a = 1 and b = 0 the Jacobian rows are (1, t), whose columns are independent. A start
    // with a = 0 would make the second column zero.
    setStart(1.0, 0.0);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, exponentialResidual, exponentialJacobian, 2, 10,
                                        &start, CMATH_LEVMARQ_MARQUARDT, &data),
              cmath_ok);
    // The norm output is optional: a null pointer is accepted when the caller does not want it.
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), CMATH_LEVMARQ_CONVERGED);
    EXPECT_NEAR(solution(0), 2.5, 1e-9);
    EXPECT_NEAR(solution(1), -1.3, 1e-9);
}

// The circle fits drive the gradient of a cost to zero, handing the solver
// the gradient as residual and the Hessian as Jacobian: F(c) = 1/2 sum
// (|p - c| - R)^2 for points on a circle of radius R about (3, -2).
struct CircleCost {
    // The radius is a fixed constant of the cost. Only the centre is unknown, which gives two
    // parameters and a 2 x 2 Hessian.
    std::vector<cmath_vect> points;
    double radius;
};

// Differentiating 1/2 (d - R)^2 by the centre gives (R - d) (p - c) / d for each point. With R = 4
// and a point offset by (3, 4), d = 5 and the contribution is (-0.6, -0.8): moving the centre
// towards a point that is too far lowers the cost. The division needs a centre that does not
// coincide with a point.
int32_t circleGradient(void*, const cmath_nmmatrix* x, cmath_nmmatrix* g, void* context) {
    const auto& c = *static_cast<const CircleCost*>(context);
    g->rows[0][0] = g->rows[0][1] = 0.0;
    for (const cmath_vect& p : c.points) {
        const double dx = p.x - x->rows[0][0], dy = p.y - x->rows[0][1];
        const double d = std::hypot(dx, dy);
        g->rows[0][0] += (c.radius - d) * dx / d;
        g->rows[0][1] += (c.radius - d) * dy / d;
    }
    return 0;
}

// Second derivatives of the same cost. For an offset of (3, 4) and R = 4, d^3 = 125, so the point
// adds 1 - 64/125 = 0.488 to h00, 1 - 36/125 = 0.712 to h11 and 48/125 = 0.384 to h01.
int32_t circleHessian(void*, const cmath_nmmatrix* x, const cmath_nmmatrix* g, cmath_nmmatrix* H,
                      cmath_nmmatrix* Hg, cmath_nmmatrix* HH, void* context) {
    const auto& c = *static_cast<const CircleCost*>(context);
    double h00 = 0.0, h01 = 0.0, h11 = 0.0;
    for (const cmath_vect& p : c.points) {
        const double dx = p.x - x->rows[0][0], dy = p.y - x->rows[0][1];
        const double d3 = std::pow(std::hypot(dx, dy), 3);
        h00 += 1.0 - c.radius * dy * dy / d3;
        h11 += 1.0 - c.radius * dx * dx / d3;
        h01 += c.radius * dx * dy / d3;
    }
    // Both off-diagonal entries are written, because normalEquations reads the full matrix and not
    // one triangle.
    H->rows[0][0] = h00, H->rows[0][1] = H->rows[1][0] = h01, H->rows[1][1] = h11;
    // H is symmetric, so J^T g = H g and J^T J = H H.
    normalEquations(g, H, Hg, HH);
    return 0;
}

TEST_F(LevMarq, DrivesAGradientToZeroWithTheCallersSettings) {
    CircleCost cost{{}, 4.0};
    for (int k = 0; k < 12; ++k) {
        // Angles run from 0 to 5.5 radians, most of a full turn, so the points pin down both
        // coordinates of the centre.
        const double a = 0.5 * k;
        cost.points.push_back({3.0 + 4.0 * std::cos(a), -2.0 + 4.0 * std::sin(a)});
    }
    setStart(2.0, -1.0);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, circleGradient, circleHessian, 2, 2, &start,
                                        CMATH_LEVMARQ_MARQUARDT, &cost),
              cmath_ok);
    // The settings are plain fields, written after setSys and before minimize, the call that has
    // to obey them.
    solver.gradientTolerance = 1e-8;
    solver.stepTolerance = 1e-8;
    solver.maxIterations = 100;
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), CMATH_LEVMARQ_CONVERGED);
    EXPECT_NEAR(solution(0), 3.0, kLoose);
    EXPECT_NEAR(solution(1), -2.0, kLoose);
}

TEST_F(LevMarq, IterationLimitAndToleranceSettingsAreHonoured) {
    // Stopping at the limit is a result of its own, distinct from convergence, and the solver
    // still reports the one iteration it made.
    ASSERT_EQ(setRosenbrock(), cmath_ok);
    solver.maxIterations = 1;
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), CMATH_LEVMARQ_ITERATION_LIMIT);
    EXPECT_EQ(solver.iterations, 1);

    ASSERT_EQ(setRosenbrock(), cmath_ok);
    solver.maxIterations = 200;
    ASSERT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), CMATH_LEVMARQ_CONVERGED);
    // Saved now because the next minimize overwrites the counter. Looser tolerances from the same
    // start must then stop at least one iteration sooner.
    const int32_t tight = solver.iterations;
    ASSERT_EQ(setRosenbrock(), cmath_ok);
    solver.gradientTolerance = 1e-2;
    solver.stepTolerance = 1e-2;
    ASSERT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), CMATH_LEVMARQ_CONVERGED);
    EXPECT_LT(solver.iterations, tight);
}

// A restart from the solver's own solution: x is its own start.
TEST_F(LevMarq, RestartsFromItsOwnSolution) {
    ASSERT_EQ(setRosenbrock(), cmath_ok);
    // Differs from the Rosenbrock start, so the exact comparison below can only succeed if this
    // point was carried through both setSys calls. Both values are exact in binary.
    setStart(0.5, 0.25);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, rosenbrockJacobian, 2, 2, &start,
                                        CMATH_LEVMARQ_MARQUARDT, nullptr),
              cmath_ok);
    // The start argument is the solver's own x, so setSys must not clear or reallocate x before
    // its values have been read.
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, rosenbrockJacobian, 2, 2, &solver.x,
                                        CMATH_LEVMARQ_MARQUARDT, nullptr),
              cmath_ok);
    EXPECT_EQ(solution(0), 0.5);
    EXPECT_EQ(solution(1), 0.25);
    // Any non-negative result is accepted, since failures are negative. How the run ended is not
    // what this test pins down.
    EXPECT_GE(cmath_levmarqsolve_minimize(&solver, nullptr), 0);
    EXPECT_NEAR(solution(0), 1.0, 1e-9);
}

TEST_F(LevMarq, FailuresReturnNegativeCodes) {
    setStart(0.0, 0.0);
    // Must come first, while no setSys call has been made on this solver.
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), csys_err_badArgument) << "no system";
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, failingResidual, rosenbrockJacobian, 2, 2, &start,
                                        CMATH_LEVMARQ_MARQUARDT, nullptr),
              cmath_ok);
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), cmath_err_degenerate);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, failingJacobian, 2, 2, &start,
                                        CMATH_LEVMARQ_MARQUARDT, nullptr),
              cmath_ok);
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), cmath_err_degenerate);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, nanResidual, rosenbrockJacobian, 2, 2, &start,
                                        CMATH_LEVMARQ_MARQUARDT, nullptr),
              cmath_ok);
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), csys_err_singular);
}

// A setSys that fails part-way (here on its second allocation) must not
// leave the previous system's callbacks and counts on storage already sized
// for the new one: minimize then reports that no system is set.
TEST_F(LevMarq, FailedSetSysLeavesNoSystem) {
    // Six samples with a = 2 and b = -0.5. Installing this valid 2 x 6 system first gives the
    // failing call something that could go stale.
    ExponentialData data{{0, 1, 2, 3, 4, 5}, {}};
    for (double t : data.t) data.y.push_back(2.0 * std::exp(-0.5 * t));
    setStart(1.0, 0.0);
    ASSERT_EQ(cmath_levmarqsolve_setSys(&solver, exponentialResidual, exponentialJacobian, 2, 6,
                                        &start, CMATH_LEVMARQ_MARQUARDT, &data),
              cmath_ok);
    // A 1 x 3 start matches n = 3, so the call gets past the dimension check and reaches its
    // allocations.
    cmath_nmmatrix wider{};
    ASSERT_EQ(cmath_nmmatrix_constructRowsColsVal(&wider, 1, 3, 0.5), cmath_ok);
    csys_testing_failAllocation(2);
    const int32_t rc = cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, rosenbrockJacobian, 3,
                                                 3, &wider, CMATH_LEVMARQ_MARQUARDT, nullptr);
    // Disarmed, and wider released, before the assertion on rc: a failing ASSERT returns at once
    // and would otherwise leave the fault armed for later tests and leak the matrix.
    csys_testing_failAllocation(0);
    cmath_nmmatrix_destruct(&wider);
    ASSERT_EQ(rc, csys_err_outOfMemory);
    EXPECT_EQ(cmath_levmarqsolve_minimize(&solver, nullptr), csys_err_badArgument);
}

TEST_F(LevMarq, SetSysChecksItsArguments) {
    // The start stays 1 x 2 throughout, so each call below has one thing wrong: n = 3 disagrees
    // with the start, m = 1 is fewer residuals than parameters, n = 0 leaves nothing to solve for,
    // and 7 is no damping mode.
    const auto setSys = [&](int32_t n, int32_t m, int32_t damping) {
        return cmath_levmarqsolve_setSys(&solver, rosenbrockResidual, rosenbrockJacobian, n, m,
                                         &start, damping, nullptr);
    };
    EXPECT_EQ(setSys(3, 3, CMATH_LEVMARQ_MARQUARDT), csys_err_dimensionMismatch);
    EXPECT_EQ(setSys(2, 1, CMATH_LEVMARQ_MARQUARDT), csys_err_badArgument);
    EXPECT_EQ(setSys(0, 2, CMATH_LEVMARQ_MARQUARDT), csys_err_badArgument);
    EXPECT_EQ(setSys(2, 2, 7), csys_err_badArgument);
}

}  // namespace
