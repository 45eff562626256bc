// Point-to-line fit: parameters and entry points, the fit against a linear
// least-squares solve of its residuals, the exported accumulator, systems
// that do not determine the transform, weights, and points and lines far
// from the origin.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "registration_test_support.hpp"

namespace {

using namespace registration_test;

// Checks the C entry points of the point-to-line fit: it builds point and line pairs, runs a fit
// and compares the returned transform and RMS with values computed separately from the same pairs.
// Most tests call through fitLines, while leastSquares and lineRms supply the reference answer
// under the sign convention of coefficientsOf. Failure tests fill the result with makeStale before
// the call and use expectStale after it, so an error path that writes to the checked fields is
// noticed. The accumulator has a fixed call order: initialise, update once per pair, then solve or
// ask for the RMS.
constexpr double kNoise = 0.05;

// The residual coefficients of a pair: the line's unit normal (a, b) and
// c = -(signed distance of the origin), so r = a X + b Y + c at T(p) = (X, Y).
struct Coefficients {
    double a, b, c;
};

// The normal is the direction (cosine, sine) turned by a quarter. The line y = 4 has sine 0,
// cosine 1 and distance 4, which gives (0, 1, -4) and r = Y - 4.
Coefficients coefficientsOf(const cmath_shapeFLine& line) {
    return {-line.sine, line.cosine, -line.distance};
}

// An RMS of -42 cannot come out of a square root, and the transform differs from both the identity
// and kTruth, so overwriting either one shows.
void makeStale(cmath_pointToLineFitResult* r) {
    r->accepted = 1;
    r->xform = cmath_xformLinear{{-7, 8}, {2, 3, 4, 5}};
    r->rmsError = -42.0;
}

// The values were stored and not computed, and all of them are exact in double, so equality needs
// no tolerance.
void expectStale(const cmath_pointToLineFitResult& r) {
    EXPECT_EQ(r.accepted, 1u);
    EXPECT_EQ(r.xform.t.x, -7.0);
    EXPECT_EQ(r.xform.m.m11, 5.0);
    EXPECT_EQ(r.rmsError, -42.0);
}

// Passes a null weight pointer when unweighted, which the tests hold equal to weight 1 per pair.
// The count comes from the points alone, so lines, and weights when used, must be at least as
// long.
int32_t fitLines(const LinePairs& s, cmath_pointToLineFitResult* r, bool weighted = false) {
    const cmath_pointToLineFitParams p = lineParams();
    return cmath_pointToLineFitWeighted(&p, s.points.data(), s.lines.data(), weighted ? s.weights.data() : nullptr,
                                        static_cast<int32_t>(s.points.size()), r);
}

// Least squares over theta = (m00, m01, m10, m11, tx, ty) of the residuals
// sqrt(w) (phi . theta + c).
Affine leastSquares(const LinePairs& s, bool weighted) {
    const auto n = static_cast<Eigen::Index>(s.points.size());
    Eigen::MatrixXd A(n, 6);
    Eigen::VectorXd y(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const Coefficients q = coefficientsOf(s.lines[k]);
        const double r = std::sqrt(weighted ? s.weights[k] : 1.0);
        const cmath_vect p = s.points[k];
        // Expanding a (m00 x + m01 y + tx) + b (m10 x + m11 y + ty) + c gives these six factors in
        // the order of theta. The point (2, 3) with the line y = 4 gives the row (0, 0, 2, 3, 0,
        // 1) and the right side 4. The factor sqrt(w) becomes w once the residual is squared.
        A.row(i) << r * q.a * p.x, r * q.a * p.y, r * q.b * p.x, r * q.b * p.y, r * q.a, r * q.b;
        y(i) = -r * q.c;
    }
    // Solving by QR on A avoids forming A^T A, whose condition number is the square of A's, so the
    // reference keeps more digits than normal equations would. The answer is unique only when A
    // has rank 6.
    const Eigen::VectorXd x = A.colPivHouseholderQr().solve(y);
    Affine out;
    out.m << x(0), x(1), x(2), x(3);
    out.t << x(4), x(5);
    return out;
}

// The mean is taken over the total weight, not the pair count: distances 1 and 3 with weights 3
// and 1 give sqrt((3 + 9) / 4). The weights must not sum to zero.
double lineRms(const LinePairs& s, const Affine& T, bool weighted) {
    double sum = 0.0, W = 0.0;
    for (std::size_t i = 0; i < s.points.size(); ++i) {
        const double w = weighted ? s.weights[i] : 1.0;
        const cmath_vect q = T.map(s.points[i]);
        const cmath_shapeFLine& l = s.lines[i];
        const double d = l.cosine * q.y - l.sine * q.x - l.distance;
        sum += w * d * d;
        W += w;
    }
    return std::sqrt(sum / W);
}

// The columns are neither orthogonal nor equally long, so a fit limited to rotation and scale
// could not match it.
const Affine kTruth{(Eigen::Matrix2d() << 1.02, 0.03, -0.05, 0.97).finished(), Eigen::Vector2d(1.5, -2.5)};

TEST(PointToLineParams, InitValidateAndEntryChecks) {
    // Both starting values are ones that validation rejects below, so init has to replace each of
    // them.
    cmath_pointToLineFitParams p{-1.0, 3};
    ASSERT_EQ(cmath_pointToLineFitParams_init(&p), 0);
    EXPECT_EQ(p.rmsLimit, kInf);
    EXPECT_EQ(p.dof, 6u);
    struct Case {
        double rmsLimit;
        uint32_t dof;
        int32_t expected;
    };
    // Limits of 0 and NaN are accepted. The last case breaks both rules and expects the limit's
    // code, which fixes the limit as the error reported first.
    const Case cases[] = {
        {0.0, 6, 0}, {kNaN, 6, 0}, {1.0, 3, cmath_err_badMode}, {1.0, 5, cmath_err_badMode},
        {1.0, 7, cmath_err_badMode}, {-0.5, 6, cmath_err_badRmsLimit}, {-0.5, 3, cmath_err_badRmsLimit},
    };
    // Ten pairs determine the transform, which leaves the parameters as the only reason for the
    // fit to refuse.
    const LinePairs s = noisyLinePairs(kTruth, 10, kNoise, 1);
    for (const Case& c : cases) {
        const cmath_pointToLineFitParams q{c.rmsLimit, c.dof};
        EXPECT_EQ(cmath_pointToLineFitParams_validate(&q), c.expected);
        if (c.expected == 0) continue;
        LineResult r;
        makeStale(r.get());
        EXPECT_EQ(cmath_pointToLineFit(&q, s.points.data(), s.lines.data(), 10, r.get()), c.expected);
        expectStale(r.value);
    }
    EXPECT_EQ(cmath_pointToLineFitParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFitParams_validate(nullptr), csys_err_nullPointer);
}

TEST(PointToLineResult, LifecycleAndNullArguments) {
    LineResult r;
    EXPECT_EQ(r->accepted, 0u);
    EXPECT_EQ(r->xform.m.m00, 1.0);
    EXPECT_EQ(r->xform.m.m01, 0.0);
    EXPECT_EQ(r->xform.t.y, 0.0);
    EXPECT_EQ(r->rmsError, 0.0);
    makeStale(r.get());
    // Both start as raw storage. constructCopy fills copy in one step, while other is constructed
    // first and then assigned.
    cmath_pointToLineFitResult copy, other;
    ASSERT_EQ(cmath_pointToLineFitResult_constructCopy(&copy, r.get()), 0);
    expectStale(copy);
    ASSERT_EQ(cmath_pointToLineFitResult_construct(&other), 0);
    ASSERT_EQ(cmath_pointToLineFitResult_assign(&other, &copy), 0);
    expectStale(other);
    EXPECT_EQ(cmath_pointToLineFitResult_assign(&other, &other), 0);
    EXPECT_EQ(cmath_pointToLineFitResult_destruct(&copy), 0);
    EXPECT_EQ(cmath_pointToLineFitResult_destruct(&other), 0);
    // Destroying null succeeds, whereas constructing at null is an error.
    EXPECT_EQ(cmath_pointToLineFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_pointToLineFitResult_construct(nullptr), csys_err_nullPointer);

    const cmath_pointToLineFitParams p = lineParams();
    const LinePairs s = noisyLinePairs(kTruth, 8, kNoise, 2);
    EXPECT_EQ(cmath_pointToLineFit(nullptr, s.points.data(), s.lines.data(), 8, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit(&p, s.points.data(), s.lines.data(), 8, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit(&p, nullptr, s.lines.data(), 8, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit(&p, s.points.data(), nullptr, 8, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit(&p, s.points.data(), s.lines.data(), -2, r.get()), csys_err_badArgument);
    EXPECT_EQ(cmath_pointToLineFitVector(&p, nullptr, nullptr, r.get()), csys_err_nullPointer);
    cfit_pointLineVals vals{};
    cmath_xformLinear xf{};
    EXPECT_EQ(cfit_pointLineVals_init_(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(1, 0, 0, 1, 1, 1, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(nullptr, &xf), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(&vals, nullptr), csys_err_nullPointer);
    EXPECT_EQ(cmath_pointToLineFitRmsError_(&vals, &xf, nullptr), csys_err_nullPointer);
    // 29 doubles of 8 bytes make 232, so the exported struct has no room for another member.
    EXPECT_EQ(sizeof(cfit_pointLineVals), 232u);
}

// Points on their lines, three on lines of one direction and three on
// lines of another, not collinear: the identity fits exactly.
TEST(PointToLineFit, PointsOnTheirLinesGiveTheIdentity) {
    LinePairs s;
    // Lines of one direction constrain only the transform's component along their normal, which
    // has three unknowns, and three non-collinear points settle those. The second direction
    // settles the other three, so six pairs are just enough.
    for (const cmath_vect p : {cmath_vect{0, 0}, cmath_vect{5, 1}, cmath_vect{2, 4}}) {
        s.points.push_back(p);
        s.lines.push_back(lineThrough(p, 0.3));
    }
    for (const cmath_vect p : {cmath_vect{1, -3}, cmath_vect{-4, 2}, cmath_vect{3, 3}}) {
        s.points.push_back(p);
        s.lines.push_back(lineThrough(p, 1.9));
    }
    LineResult r;
    ASSERT_EQ(fitLines(s, r.get()), 0);
    expectSameTransform(r->xform, Affine{}, 1e-10);
    EXPECT_NEAR(r->rmsError, 0.0, 1e-10);
    EXPECT_EQ(r->accepted, 1u);
}

TEST(PointToLineFit, MatchesLeastSquaresOfTheResiduals) {
    for (const unsigned seed : {3u, 4u, 5u}) {
        for (const bool weighted : {false, true}) {
            const LinePairs s = noisyLinePairs(kTruth, 30, kNoise, seed);
            LineResult r;
            ASSERT_EQ(fitLines(s, r.get(), weighted), 0);
            const Affine want = leastSquares(s, weighted);
            expectSameTransform(r->xform, want, 1e-9);
            EXPECT_NEAR(r->rmsError, lineRms(s, want, weighted), 1e-10);
            // Shows that the noise reached the residuals. On an exact set both RMS values would be
            // near zero and their agreement would prove little.
            EXPECT_GT(r->rmsError, 0.01);
        }
    }
}

TEST(PointToLineFit, VectorFormsAndSizeMismatch) {
    const LinePairs s = noisyLinePairs(kTruth, 9, kNoise, 6);
    const cmath_pointToLineFitParams p = lineParams();
    PointVector points(s.points);
    LineVector lines(s.lines);
    cfit_test::DoubleVector weights(s.weights);
    LineResult array, vector, weightedArray, weightedVector;
    ASSERT_EQ(fitLines(s, array.get()), 0);
    ASSERT_EQ(cmath_pointToLineFitVector(&p, &points.v, &lines.v, vector.get()), 0);
    // Comparing bytes is stricter than a tolerance: the vector form must reproduce the array
    // form's rounding as well as its answer.
    EXPECT_EQ(std::memcmp(&array.value, &vector.value, sizeof array.value), 0);
    ASSERT_EQ(fitLines(s, weightedArray.get(), true), 0);
    ASSERT_EQ(cmath_pointToLineFitWeightedVector(&p, &points.v, &lines.v, &weights.v, weightedVector.get()), 0);
    EXPECT_EQ(std::memcmp(&weightedArray.value, &weightedVector.value, sizeof array.value), 0);

    LinePairs shorter = s;
    shorter.points.pop_back();
    shorter.weights.pop_back();
    PointVector fewerPoints(shorter.points);
    LineVector fewerLines(std::vector<cmath_shapeFLine>(s.lines.begin(), s.lines.end() - 1));
    cfit_test::DoubleVector fewerWeights(shorter.weights);
    struct Case {
        const cstd_vector_cmath_vect* points;
        const cstd_vector_cmath_shapeFLine* lines;
        const cstd_vectord* weights;
        // True when points and lines have equal counts and only the weights are out of step. The
        // unweighted form has nothing to reject then, so it is not called.
        bool pairsAgree;
    };
    // The last two cases miss in opposite directions, 9 pairs with 8 weights and 8 pairs with 9,
    // so surplus weights are an error too.
    const Case cases[] = {
        {&fewerPoints.v, &lines.v, &weights.v, false},
        {&points.v, &fewerLines.v, &weights.v, false},
        {&points.v, &lines.v, &fewerWeights.v, true},
        {&fewerPoints.v, &fewerLines.v, &weights.v, true},
    };
    for (const Case& c : cases) {
        LineResult r;
        makeStale(r.get());
        EXPECT_EQ(cmath_pointToLineFitWeightedVector(&p, c.points, c.lines, c.weights, r.get()),
                  cmath_err_sizeMismatch);
        if (!c.pairsAgree) {
            EXPECT_EQ(cmath_pointToLineFitVector(&p, c.points, c.lines, r.get()), cmath_err_sizeMismatch);
        }
        expectStale(r.value);
    }
}

// The accumulator's values follow the documented table, and solving it
// gives the weighted fit, its RMS the fit's RMS.
TEST(PointToLineAccumulator, TableOrderSolveAndRms) {
    cfit_pointLineVals vals;
    // Fills the struct with nonzero bytes, so a value that init skips fails the zero check.
    std::memset(&vals, 0x7F, sizeof vals);
    ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
    for (double v : vals.values) EXPECT_EQ(v, 0.0);
    // Different primes keep different monomials apart, so a misplaced entry shows. The products
    // are small integers, exact in double: value 4 is 13 * 2 * 2 * 2 * 7 = 728.
    const double a = 2, b = 3, c = 5, x = 7, y = 11, w = 13;
    ASSERT_EQ(cmath_pointToLineFitUpdateValsWeighted_(a, b, c, x, y, w, &vals), 0);
    // These are the coefficients of r squared, with r = a x m00 + a y m01 + b x m10 + b y m11 + a
    // tx + b ty + c. They run along the upper triangle of the 7 by 7 product, 7 + 6 + 5 + 4 + 3 +
    // 2 + 1 = 28 entries with the cross terms doubled. The final 1 accumulates the total weight,
    // which the RMS divides by.
    const double table[29] = {
        a * a * x * x, 2 * a * a * x * y, 2 * a * b * x * x, 2 * a * b * x * y, 2 * a * a * x, 2 * a * b * x,
        2 * a * c * x, a * a * y * y,     2 * a * b * x * y, 2 * a * b * y * y, 2 * a * a * y, 2 * a * b * y,
        2 * a * c * y, b * b * x * x,     2 * b * b * x * y, 2 * a * b * x,     2 * b * b * x, 2 * b * c * x,
        b * b * y * y, 2 * a * b * y,     2 * b * b * y,     2 * b * c * y,     a * a,         2 * a * b,
        2 * a * c,     b * b,             2 * b * c,         c * c,             1,
    };
    for (int i = 0; i < 29; ++i) EXPECT_EQ(vals.values[i], w * table[i]) << "value " << i;

    for (const bool weighted : {false, true}) {
        const LinePairs s = noisyLinePairs(kTruth, 25, kNoise, 7);
        ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
        for (std::size_t i = 0; i < s.points.size(); ++i) {
            const Coefficients q = coefficientsOf(s.lines[i]);
            ASSERT_EQ(cmath_pointToLineFitUpdateValsWeighted_(q.a, q.b, q.c, s.points[i].x, s.points[i].y,
                                                              weighted ? s.weights[i] : 1.0, &vals),
                      0);
        }
        cmath_xformLinear xf;
        // A solve may return a positive code and still count as solved; only negative codes are
        // failures.
        ASSERT_GE(cmath_pointToLineFit6Dof_(&vals, &xf), 0);
        LineResult r;
        ASSERT_EQ(fitLines(s, r.get(), weighted), 0);
        expectSameTransform(xf, affineOf(r->xform), 1e-10);
        double rms = -1;
        ASSERT_EQ(cmath_pointToLineFitRmsError_(&vals, &r->xform, &rms), 0);
        // The RMS is formed from the sums alone, where large terms cancel down to a small
        // remainder, so the bound is wider than for the transform.
        EXPECT_NEAR(rms, r->rmsError, 1e-8);
    }

    // Nothing accumulated: RMS 0, and a solve that refuses without writing.
    ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
    double rms = -1;
    cmath_xformLinear shifted{{3, 4}, {2, 0, 0, 2}};
    // The total weight is 0 here, so a plain division would yield NaN; the expected result is 0,
    // and the starting -1 proves it was written.
    ASSERT_EQ(cmath_pointToLineFitRmsError_(&vals, &shifted, &rms), 0);
    EXPECT_EQ(rms, 0.0);
    EXPECT_EQ(cmath_pointToLineFit6Dof_(&vals, &shifted), csys_err_singular);
    EXPECT_EQ(shifted.t.x, 3.0);
    EXPECT_EQ(shifted.m.m00, 2.0);
}

// Too few or dependent constraints make the normal equations singular: the
// fit fails with a negative code and leaves the record, never a transform
// of NaNs reported as success.
TEST(PointToLineFit, UndeterminedSystemsFail) {
    const LinePairs good = noisyLinePairs(kTruth, 12, kNoise, 8);
    LinePairs parallel = good;
    // The point passed in is the line's nearest to the origin, distance times the normal.
    // Redrawing each line through it at angle 0.7 makes the normals equal, so only three of the
    // six unknowns are constrained.
    for (auto& l : parallel.lines) l = lineThrough({l.sine * l.distance * -1, l.cosine * l.distance}, 0.7);
    LinePairs collinear = good;
    // With y = 2x in each pair, the columns for m01 and m11 are twice those for m00 and m10, which
    // leaves rank 4.
    for (std::size_t i = 0; i < collinear.points.size(); ++i) collinear.points[i] = {double(i), 2.0 * double(i)};
    LinePairs five = good;
    five.points.resize(5);
    five.lines.resize(5);
    five.weights.resize(5);
    LinePairs zeroWeights = good;
    for (double& w : zeroWeights.weights) w = 0.0;
    struct Case {
        const char* name;
        const LinePairs* pairs;
        bool weighted;
    };
    const LinePairs empty;
    const Case cases[] = {
        {"no pairs", &empty, false},           {"no pairs, weighted", &empty, true},
        {"five pairs", &five, false},          {"lines of one direction", &parallel, false},
        {"points on one line", &collinear, false}, {"all weights 0", &zeroWeights, true},
    };
    for (const Case& c : cases) {
        LineResult r;
        makeStale(r.get());
        // Only the sign is asserted, so the cases may fail with different codes.
        EXPECT_LT(fitLines(*c.pairs, r.get(), c.weighted), 0) << c.name;
        expectStale(r.value);
    }
}

// Six exact constraints with one line carried towards the largest double:
// the transform that reaches it has entries near the line's distance and
// its residuals are rounding of that size, whose squares overflow. A
// success gives a finite transform and a finite RMS; a transform beyond
// double is csys_err_singular. Five pairs never determine six parameters.
TEST(PointToLineFit, FarLineGivesAFiniteFitOrSingular) {
    // The first three points get horizontal lines and fix m10, m11 and ty; the last three get
    // vertical ones and fix m00, m01 and tx. Neither trio is collinear, so six pairs suffice,
    // while dropping the last leaves two equations for three unknowns.
    const cmath_vect points[] = {{0, 0}, {1, 2}, {3, 1}, {0, 1}, {2, 0}, {1, 3}};
    for (std::size_t n : {std::size_t{5}, std::size_t{6}}) {
        // Squares overflow double above about 1.3e154, so each of these distances would break a
        // plain sum of squares.
        for (double far : {1e300, 1e305, 1.7e308}) {
            for (std::size_t k = 0; k < n; ++k) {
                LinePairs pairs;
                for (std::size_t i = 0; i < n; ++i) {
                    const cmath_vect q = points[i];
                    pairs.points.push_back(q);
                    // Horizontal lines through y = q.y, vertical ones through x = q.x.
                    pairs.lines.push_back(i < 3 ? lineThrough(q, 0.0) : lineThrough(q, 1.5707963267948966));
                    pairs.weights.push_back(1.0);
                }
                pairs.lines[k].distance = far;
                SCOPED_TRACE(std::to_string(n) + " pairs, line " + std::to_string(k) + " at " + std::to_string(far));
                for (bool weighted : {false, true}) {
                    cmath_pointToLineFitResult r;
                    makeStale(&r);
                    const int32_t code = fitLines(pairs, &r, weighted);
                    // Five pairs enter this branch whatever the code, so a reported success fails
                    // the comparison.
                    if (n < 6 || code < 0) {
                        EXPECT_EQ(code, csys_err_singular);
                        expectStale(r);
                        continue;
                    }
                    EXPECT_TRUE(std::isfinite(r.xform.m.m00) && std::isfinite(r.xform.m.m01) &&
                                std::isfinite(r.xform.m.m10) && std::isfinite(r.xform.m.m11) &&
                                std::isfinite(r.xform.t.x) && std::isfinite(r.xform.t.y));
                    EXPECT_TRUE(std::isfinite(r.rmsError)) << r.rmsError;
                    // The constraints are exact: the residuals are rounding.
                    EXPECT_LE(r.rmsError, 1e-12 * far);
                }
            }
        }
    }
}

TEST(PointToLineWeights, ZeroDropsAPairAndScaleDoesNotMatter) {
    const LinePairs kept = noisyLinePairs(kTruth, 20, kNoise, 9);
    LinePairs withOutliers = kept;
    withOutliers.points.push_back({40, -40});
    withOutliers.lines.push_back(lineThrough({900, 900}, 0.1));
    withOutliers.weights.push_back(0.0);
    // One outlier goes at the front and one at the back, so skipping a pair without keeping
    // points, lines and weights in step would change the fit.
    withOutliers.points.insert(withOutliers.points.begin(), {-400, 3});
    withOutliers.lines.insert(withOutliers.lines.begin(), lineThrough({0, -700}, 2.0));
    withOutliers.weights.insert(withOutliers.weights.begin(), 0.0);
    LinePairs scaled = kept;
    // A common factor multiplies both sides of the normal equations and the total weight, so it
    // cancels from the transform and from the RMS.
    for (double& w : scaled.weights) w *= 1e-3;
    LineResult reference, dropped, rescaled;
    ASSERT_EQ(fitLines(kept, reference.get(), true), 0);
    ASSERT_EQ(fitLines(withOutliers, dropped.get(), true), 0);
    ASSERT_EQ(fitLines(scaled, rescaled.get(), true), 0);
    expectSameTransform(dropped->xform, affineOf(reference->xform), 1e-10, "zero weights");
    expectSameTransform(rescaled->xform, affineOf(reference->xform), 1e-10, "scaled weights");
    EXPECT_NEAR(dropped->rmsError, reference->rmsError, 1e-12);
    EXPECT_NEAR(rescaled->rmsError, reference->rmsError, 1e-12);
}

// Edge points of a part in stage coordinates around (1e6, -2e6) against
// nominal edges there, and the same configuration near the origin.
TEST(PointToLineFarFromOrigin, SameFitAsNearTheOrigin) {
    const LinePairs nearPairs = noisyLinePairs(kTruth, 16, 0.002, 10);
    // The two shifts differ by (30, 20), so the translation has to absorb a real offset as well as
    // the large coordinates.
    const Eigen::Vector2d pointShift(1.0e6, -2.0e6), lineShift(1.00003e6, -1.99998e6);
    LinePairs farPairs = nearPairs;
    for (std::size_t i = 0; i < farPairs.points.size(); ++i) {
        farPairs.points[i].x += pointShift.x();
        farPairs.points[i].y += pointShift.y();
        cmath_shapeFLine& l = farPairs.lines[i];
        // Moving a line by s adds the dot product of its normal and s to the distance and leaves
        // its direction alone. The line y = 4 ends at 4 - 1999980 = -1999976.
        l.distance += l.cosine * lineShift.y() - l.sine * lineShift.x();
    }
    LineResult nearFit, farFit;
    ASSERT_EQ(fitLines(nearPairs, nearFit.get()), 0);
    ASSERT_EQ(fitLines(farPairs, farFit.get()), 0);
    const Affine nearT = affineOf(nearFit->xform), farT = affineOf(farFit->xform);
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(farT.m(r, c), nearT.m(r, c), 1e-10);
    // The far fit must satisfy T(p + pointShift) = near T(p) + lineShift, and solving that for the
    // translation gives this expression.
    const Eigen::Vector2d movedT = nearT.t + lineShift - nearT.m * pointShift;
    // The translation is extrapolated over about 2e6 units, so a matrix error of 1e-11 already
    // moves it by 2e-5; hence the wider bound.
    EXPECT_NEAR(farT.t.x(), movedT.x(), 1e-4);
    EXPECT_NEAR(farT.t.y(), movedT.y(), 1e-4);
    EXPECT_NEAR(farFit->rmsError, nearFit->rmsError, 1e-7);

    // A caller accumulating raw coordinates there still gets a solve (the
    // normal equations are scaled by their diagonal), to fewer digits.
    cfit_pointLineVals vals;
    ASSERT_EQ(cfit_pointLineVals_init_(&vals), 0);
    for (std::size_t i = 0; i < farPairs.points.size(); ++i) {
        const Coefficients q = coefficientsOf(farPairs.lines[i]);
        cmath_pointToLineFitUpdateValsWeighted_(q.a, q.b, q.c, farPairs.points[i].x, farPairs.points[i].y, 1.0, &vals);
    }
    cmath_xformLinear raw;
    ASSERT_GE(cmath_pointToLineFit6Dof_(&vals, &raw), 0);
    // Raw y squares are near 4e12, where neighbouring doubles lie about 5e-4 apart, so the matrix
    // bound widens from 1e-10 to 1e-4. The translation is not compared, since a matrix error of
    // 1e-4 over 2e6 units could shift it by 200.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) EXPECT_NEAR(affineOf(raw).m(r, c), nearT.m(r, c), 1e-4);
}

}  // namespace
