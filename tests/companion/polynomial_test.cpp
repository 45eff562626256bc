// Polynomial roots: the closed-form cubic and the numerical real roots,
// checked against the roots the test polynomials are built from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

using cfit_test::kTight;

using Vector = cfit_test::DoubleVector;

// Ascending coefficients of lead * prod (x - r_k) * (x^2 + q.first x + q.second) ...
std::vector<double> fromRoots(const std::vector<double>& roots,
                              const std::vector<std::pair<double, double>>& quadratics = {},
                              double lead = 1.0) {
    std::vector<double> c{lead};
    const auto multiply = [&](const std::vector<double>& factor) {
        std::vector<double> out(c.size() + factor.size() - 1, 0.0);
        for (std::size_t i = 0; i < c.size(); ++i)
            for (std::size_t j = 0; j < factor.size(); ++j) out[i + j] += c[i] * factor[j];
        c = out;
    };
    for (double r : roots) multiply({-r, 1.0});
    for (auto [b, q] : quadratics) multiply({q, b, 1.0});
    return c;
}

double evaluate(const std::vector<double>& c, double x) {
    double v = 0.0;
    for (std::size_t k = c.size(); k-- > 0;) v = v * x + c[k];
    return v;
}

std::vector<double> sorted(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v;
}

void expectRoots(const std::vector<double>& actual, const std::vector<double>& expected, double tol) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t k = 0; k < actual.size(); ++k) EXPECT_NEAR(actual[k], expected[k], tol) << k;
}

TEST(SolveCubic, ThreeValuesForEveryKindOfCubic) {
    const struct {
        const char* name;
        double p2, p1, p0;
        std::vector<double> expected;
        double tol;
    } cases[] = {
        {"distinct 1, 2, 3", -6, 11, -6, {1, 2, 3}, 1e-14},
        {"double root (x-1)^2 (x+2)", 0, -3, 2, {-2, 1, 1}, 1e-7},
        {"triple root (x-2)^3", -6, 12, -8, {2, 2, 2}, 1e-5},
        {"roots of x^3 = 0", 0, 0, 0, {0, 0, 0}, 0.0},
        {"(x-1)(x^2+1): pair 0 +- i", -1, 1, -1, {1, 0, 0}, 1e-14},
        {"(x+2)(x^2-2x+5): pair 1 +- 2i", 0, 1, 10, {-2, 1, 1}, 1e-14},
    };
    for (const auto& c : cases) {
        Vector roots;
        ASSERT_EQ(cmath_solveCubic(c.p2, c.p1, c.p0, &roots.v), cmath_ok) << c.name;
        expectRoots(roots.values(), c.expected, c.tol);
    }
}

TEST(SolveCubic, RandomRealRootsAreRecovered) {
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int trial = 0; trial < 200; ++trial) {
        const std::vector<double> r = sorted({u(rng), u(rng), u(rng)});
        if (r[1] - r[0] < 1e-2 || r[2] - r[1] < 1e-2) continue;  // well separated only
        const auto c = fromRoots(r);
        Vector roots;
        ASSERT_EQ(cmath_solveCubic(c[2], c[1], c[0], &roots.v), cmath_ok);
        expectRoots(roots.values(), r, 1e-9);
    }
}

// Cubics whose coefficients span many orders of magnitude, or whose roots
// differ greatly in size: every root must come out accurate relative to its
// own size (pair real parts relative to the pair's modulus), with nothing
// overflowing or underflowing on the way.
TEST(SolveCubic, ExtremeScalesAndRootsOfMixedSize) {
    const double big = std::cbrt(1e200);
    const struct {
        const char* name;
        double p2, p1, p0;
        std::vector<double> expected;
        double absoluteTol;  // for values whose true size is zero
    } cases[] = {
        {"x^3 = 1e200", 0, 0, -1e200, {big, -0.5 * big, -0.5 * big}, 0.0},
        {"x^3 = 1e-300", 0, 0, -1e-300, {1e-100, -0.5e-100, -0.5e-100}, 0.0},
        {"x (x^2 + 1e-200 x - 1e-300)", 1e-200, -1e-300, 0, {-1e-150, 0, 1e-150}, 0.0},
        {"x (x^2 - 1e300)", 0, -1e300, 0, {-1e150, 0, 1e150}, 0.0},
        {"x (x^2 + 1e300): pair 0 +- 1e150 i", 0, 1e300, 0, {0, 0, 0}, 1e136},
        {"x (x - 1e-10) (x - 1e10)", -1e10, 1, 0, {0, 1e-10, 1e10}, 0.0},
        {"(x - 1e100) (x - 1) (x + 1)", -1e100, -1, 1e100, {-1, 1, 1e100}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector roots;
        ASSERT_EQ(cmath_solveCubic(c.p2, c.p1, c.p0, &roots.v), cmath_ok);
        const auto found = roots.values();
        ASSERT_EQ(found.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(found[k], c.expected[k], 1e-14 * std::fabs(c.expected[k]) + c.absoluteTol) << k;
    }
}

TEST(SolveCubic, RandomRootsOfMixedMagnitudeHaveSmallRelativeErrors) {
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> exponent(-6.0, 6.0);
    std::bernoulli_distribution negative(0.5);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<double> r;
        for (int k = 0; k < 3; ++k) r.push_back((negative(rng) ? -1.0 : 1.0) * std::pow(10.0, exponent(rng)));
        r = sorted(r);
        bool separated = true;
        for (int k = 1; k < 3; ++k)
            separated = separated && r[k] - r[k - 1] > 0.1 * std::max(std::fabs(r[k]), std::fabs(r[k - 1]));
        if (!separated) continue;
        const auto c = fromRoots(r);
        Vector roots;
        ASSERT_EQ(cmath_solveCubic(c[2], c[1], c[0], &roots.v), cmath_ok);
        const auto found = roots.values();
        ASSERT_EQ(found.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(found[k], r[k], 1e-9 * std::fabs(r[k])) << "trial " << trial << " root " << k;
    }
}

TEST(SolvePolynomial, KnownRoots) {
    const struct {
        const char* name;
        std::vector<double> coefficients;
        std::vector<double> expected;
        double tol;
    } cases[] = {
        {"quartic", fromRoots({1, -2, 3, 0.5}), {-2, 0.5, 1, 3}, 1e-12},
        {"double root", fromRoots({1, 1, -3, 2}), {-3, 1, 1, 2}, 1e-7},
        {"leading zeros", {-6, 11, -6, 1, 0, 0}, {1, 2, 3}, 1e-12},
        {"zero roots", fromRoots({0, 0, 2}), {0, 0, 2}, 1e-14},
        {"complex pair only", {1, 0, 1}, {}, 0.0},
        {"real and complex", fromRoots({-1, 4}, {{2, 10}}), {-1, 4}, 1e-12},
        {"linear", {3, -2}, {1.5}, 0.0},
        {"constant", {5, 0, 0}, {}, 0.0},
        {"wide scale", fromRoots({1e-3, 1, 1e3}, {}, 7.0), {1e-3, 1, 1e3}, 1e-9},
        {"degree 8", fromRoots({-3, -1, 0.25, 2, 5}, {{0, 4}, {-1, 1}}), {-3, -1, 0.25, 2, 5}, 1e-9},
    };
    for (const auto& c : cases) {
        Vector coefficients(c.coefficients), roots;
        ASSERT_EQ(cmath_solvePolynomialNumerically(&coefficients.v, &roots.v), cmath_ok) << c.name;
        SCOPED_TRACE(c.name);
        expectRoots(roots.values(), c.expected, c.tol);
        // The roots written over their own coefficients: the same roots.
        Vector inPlace(c.coefficients);
        ASSERT_EQ(cmath_solvePolynomialNumerically(&inPlace.v, &inPlace.v), cmath_ok);
        EXPECT_EQ(inPlace.values(), roots.values());
    }
}

// A root of multiplicity m splits into eigenvalues about eps^(1/m) away
// from it, most of them off the real axis: each must still count once. A
// nearby complex pair must not be polished onto a real root instead.
TEST(SolvePolynomial, MultipleRootsCountOncePerMultiplicity) {
    const struct {
        const char* name;
        std::vector<double> coefficients;
        std::vector<double> expected;
        double tol;
    } cases[] = {
        {"(x-1)^4", fromRoots({1, 1, 1, 1}), {1, 1, 1, 1}, 1e-3},
        {"(x+2)^4 (x-3)", fromRoots({-2, -2, -2, -2, 3}), {-2, -2, -2, -2, 3}, 1e-3},
        {"(x-0.5)^5", fromRoots({0.5, 0.5, 0.5, 0.5, 0.5}), {0.5, 0.5, 0.5, 0.5, 0.5}, 1e-2},
        {"x ((x-1)^2 + 1e-6): pair 1 +- 1e-3 i", fromRoots({0}, {{-2, 1 + 1e-6}}), {0}, 1e-12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector coefficients(c.coefficients), roots;
        ASSERT_EQ(cmath_solvePolynomialNumerically(&coefficients.v, &roots.v), cmath_ok);
        expectRoots(roots.values(), c.expected, c.tol);
    }
}

// The algebraic circle fit keeps a root of its quartic only when the
// residual is below 1e-12: polished simple roots must reach that.
TEST(SolvePolynomial, SimpleQuarticRootsHaveNearMachineResiduals) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<double> u(-3.0, 3.0);
    for (int trial = 0; trial < 100; ++trial) {
        const std::vector<double> r = sorted({u(rng), u(rng), u(rng), u(rng)});
        bool separated = true;
        for (int k = 1; k < 4; ++k) separated = separated && r[k] - r[k - 1] > 0.05;
        if (!separated) continue;
        const auto c = fromRoots(r);
        Vector coefficients(c), roots;
        ASSERT_EQ(cmath_solvePolynomialNumerically(&coefficients.v, &roots.v), cmath_ok);
        const auto found = roots.values();
        expectRoots(found, r, kTight);
        for (double x : found) EXPECT_LT(std::fabs(evaluate(c, x)), 1e-12) << x;
    }
}

// Coefficients whose companion matrix has a column sum beyond the largest
// double (a tiny leading coefficient): the balancing must not scale an
// infinite norm for ever. 12 + 10 x + 1.6e-308 x^3 has one real root, near
// -1.2, and a complex pair far out.
TEST(SolvePolynomial, OverflowingCompanionNormsEnd) {
    const double tiny = std::ldexp(0x1.a0905p0, -1021);
    const struct {
        const char* name;
        std::vector<double> coefficients;
    } cases[] = {
        {"tiny leading coefficient", {12, 10, 0, tiny}},
        {"tiny leading coefficient, degree 8", {12, 10, 0, tiny, 0, 0, 0, 0, tiny}},
        {"huge and tiny coefficients", {1e308, -1e308, 1e-308, 1e-300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vector coefficients(c.coefficients), roots;
        const int32_t code = cmath_solvePolynomialNumerically(&coefficients.v, &roots.v);
        if (code < 0) continue;  // a refusal is an answer too; what matters is that it ends
        for (double x : roots.values()) EXPECT_TRUE(std::isfinite(x)) << x;
    }
    Vector coefficients({12, 10, 0, tiny}), roots;
    ASSERT_EQ(cmath_solvePolynomialNumerically(&coefficients.v, &roots.v), cmath_ok);
    const auto found = roots.values();
    // The real root of 12 + 10 x (the cubic term is below 1e-300 there).
    ASSERT_FALSE(found.empty());
    EXPECT_NEAR(found.front(), -1.2, 1e-12);
}

TEST(SolvePolynomial, RejectsTheZeroPolynomialAndNonFiniteCoefficients) {
    Vector zero({0, 0, 0}), empty, infinite({1, INFINITY, 1}), roots;
    EXPECT_EQ(cmath_solvePolynomialNumerically(&zero.v, &roots.v), csys_err_badArgument);
    EXPECT_EQ(cmath_solvePolynomialNumerically(&empty.v, &roots.v), csys_err_badArgument);
    EXPECT_EQ(cmath_solvePolynomialNumerically(&infinite.v, &roots.v), csys_err_badArgument);
}

// A root beyond the range of double is no root to give: csys_err_overflow,
// the roots as they were.
TEST(SolvePolynomial, RootsBeyondDoubleAreRefused) {
    const std::vector<double> cases[] = {{-13, 4.9406564584124654e-324}, {-1e300, 1e-300}};
    for (const auto& c : cases) {
        Vector coefficients(c), roots({42.0});
        EXPECT_EQ(cmath_solvePolynomialNumerically(&coefficients.v, &roots.v), csys_err_overflow);
        EXPECT_EQ(roots.values(), std::vector<double>{42.0});
    }
}

}  // namespace
