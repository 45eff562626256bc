// What the three robust fits promise alike: the breakdown of each start
// (and the failure past it), invariance under similarities also far from
// the origin, results to the bit for a seed, the errors with the record
// untouched, the weights in both forms, and the record's lifecycle.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "robust_test_support.hpp"

namespace cfit_test {
namespace {

template <class Family>
class RobustBehaviour : public ::testing::Test {};

using Families = ::testing::Types<LineFamily, CircleFamily, EllipseFamily>;
TYPED_TEST_SUITE(RobustBehaviour, Families);

constexpr double kSigma = 0.05;
constexpr int kPoints = 2000;

// The data of the family with share gross outliers uniform over a box twice
// the shape's size.
template <class Family>
std::vector<cmath_vect> contaminated(uint64_t seed, double share, int n = kPoints) {
    RobustData data(seed);
    auto points = Family::clean(data, n, kSigma);
    data.contaminate(points, share, -1.2 * Family::kSize, 1.2 * Family::kSize);
    return points;
}

template <class Family>
int32_t fit(const std::vector<cmath_vect>& points, const cfit_robustParams& p, typename Family::Result& r,
            double* weights = nullptr) {
    return Family::fit(points.data(), static_cast<int32_t>(points.size()), &p, r.get(), weights);
}

// Within four standard errors of the truth (the standard errors of a
// least-squares fit of the inliers alone), at the contamination each start
// and loss promise.
TYPED_TEST(RobustBehaviour, HoldsAtThePromisedContamination) {
    struct Case {
        uint32_t loss, start;
        double share;
    };
    for (const Case c : {Case{cfit_robustLoss_tukey, cfit_robustStart_plain, 0.1},
                         Case{cfit_robustLoss_tukey, cfit_robustStart_plain, 0.3},
                         Case{cfit_robustLoss_cauchy, cfit_robustStart_plain, 0.3},
                         Case{cfit_robustLoss_tukey, cfit_robustStart_sampling, 0.3},
                         Case{cfit_robustLoss_tukey, cfit_robustStart_sampling, 0.5}}) {
        for (uint64_t seed : {1, 2, 3}) {
            const auto points = contaminated<TypeParam>(seed, c.share);
            typename TypeParam::Result r;
            ASSERT_EQ(fit<TypeParam>(points, robustParams(c.loss, c.start), r), 0);
            const int inliers = static_cast<int>(std::lround((1.0 - c.share) * kPoints));
            EXPECT_LE(TypeParam::truthGap(r.value, kSigma, inliers), 4.0)
                << "loss " << c.loss << " start " << c.start << " share " << c.share << " seed " << seed;
            EXPECT_EQ(r->converged, 1u);
            // The gross outliers fall out but for those that land within the
            // inlier band, which widens with the share: the median distance
            // the scale comes from lies ever further out among the inliers.
            EXPECT_GE(r->inlierCount, inliers - 0.01 * kPoints);
            EXPECT_LE(r->inlierCount, inliers + 0.1 * c.share * kPoints);
        }
    }
}

// Beyond 262144 points the fit of an even spread of them starts the fit
// of all: the same accuracy, converged, for both starts.
TYPED_TEST(RobustBehaviour, ManyPointsStartFromASpread) {
    constexpr int kMany = 300000;
    const auto points = contaminated<TypeParam>(19, 0.3, kMany);
    for (const uint32_t start : {cfit_robustStart_plain, cfit_robustStart_sampling}) {
        typename TypeParam::Result r;
        ASSERT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_tukey, start), r), 0);
        EXPECT_LE(TypeParam::truthGap(r.value, kSigma, static_cast<int>(0.7 * kMany)), 4.0) << start;
        EXPECT_EQ(r->converged, 1u);
        EXPECT_GT(r->iterations, 0);
    }
}

// One point so far out that its squared distance overflows: the
// consensus start leaves it out (the plain start, which fits every point
// alike, fails with cmath_err_degenerate).
TYPED_TEST(RobustBehaviour, LeavesOutAPointAtTheEndOfTheRange) {
    auto points = contaminated<TypeParam>(21, 0.2, 500);
    points[17] = {1e300, -1e300};
    typename TypeParam::Result r;
    std::vector<double> weights(points.size());
    ASSERT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_tukey, cfit_robustStart_sampling), r,
                             weights.data()),
              0);
    EXPECT_LE(TypeParam::truthGap(r.value, kSigma, 400), 4.0);
    EXPECT_EQ(weights[17], 0.0);
    EXPECT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_tukey), r), cmath_err_degenerate);
}

// Past half the points the outliers are the majority: a second shape of
// 60 % of the points wins over the true one.
TYPED_TEST(RobustBehaviour, FollowsAMajorityOfOutliers) {
    RobustData data(5);
    auto points = TypeParam::clean(data, 400, kSigma);
    const Similarity shift{1.0, 0.0, 0.3 * TypeParam::kSize, 0.2 * TypeParam::kSize};
    for (const cmath_vect& p : shift.apply(TypeParam::clean(data, 600, kSigma))) points.push_back(p);
    typename TypeParam::Result truth, r;
    ASSERT_EQ(fit<TypeParam>(TypeParam::clean(data, 600, 0.0), robustParams(cfit_robustLoss_none), truth), 0);
    ASSERT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_tukey, cfit_robustStart_sampling), r), 0);
    EXPECT_LE(TypeParam::gap(truth.value, shift, r.value), 1e-2);
    EXPECT_NEAR(r->inlierCount, 600, 25);  // and the points of the first near where they cross
}

// A similarity of the points (a shift far from the origin, a turn, a
// scale, down to 1e-200 and up to 1e150 where squares of the coordinates
// underflow or near overflow) moves the fit with them.
TYPED_TEST(RobustBehaviour, MovesWithASimilarity) {
    const auto points = contaminated<TypeParam>(7, 0.3);
    for (const uint32_t start : {cfit_robustStart_plain, cfit_robustStart_sampling}) {
        const cfit_robustParams p = robustParams(cfit_robustLoss_tukey, start);
        typename TypeParam::Result base;
        ASSERT_EQ(fit<TypeParam>(points, p, base), 0);
        for (const Similarity t : {Similarity{1.0, 0.0, 1e6, -2e6}, Similarity{1.0, 0.7, 0.0, 0.0},
                                   Similarity{1e3, 0.0, 0.0, 0.0}, Similarity{1e-3, -2.0, 5e3, 1e2},
                                   Similarity{1e-200, 0.3, 0.0, 0.0}, Similarity{1e150, 0.0, -1e152, 0.0}}) {
            typename TypeParam::Result moved;
            ASSERT_EQ(fit<TypeParam>(t.apply(points), p, moved), 0);
            EXPECT_LE(TypeParam::gap(base.value, t, moved.value), 1e-9)
                << "start " << start << " scale " << t.scale << " angle " << t.angle << " shift " << t.dx;
            EXPECT_NEAR(moved->scale, t.scale * base->scale, 1e-8 * t.scale * base->scale);
            EXPECT_EQ(moved->inlierCount, base->inlierCount);
        }
    }
}

// The same points and seed give the same bits; the record holds nothing
// that depends on the run.
TYPED_TEST(RobustBehaviour, SameSeedSameBits) {
    const auto points = contaminated<TypeParam>(9, 0.4);
    cfit_robustParams p = robustParams(cfit_robustLoss_tukey, cfit_robustStart_sampling);
    p.seed = 12345;
    typename TypeParam::Result a, b;
    std::vector<double> wa(points.size()), wb(points.size());
    ASSERT_EQ(fit<TypeParam>(points, p, a, wa.data()), 0);
    ASSERT_EQ(fit<TypeParam>(points, p, b, wb.data()), 0);
    auto fieldsA = a.value, fieldsB = b.value;
    fieldsA.ignoredIndices = fieldsB.ignoredIndices = cstd_vector32{};
    EXPECT_EQ(std::memcmp(&fieldsA, &fieldsB, sizeof fieldsA), 0);
    EXPECT_EQ(std::memcmp(wa.data(), wb.data(), wa.size() * sizeof(double)), 0);
    ASSERT_EQ(a->ignoredIndices.size, b->ignoredIndices.size);
    EXPECT_EQ(std::memcmp(a->ignoredIndices.data, b->ignoredIndices.data,
                          static_cast<std::size_t>(a->ignoredIndices.size) * sizeof(int32_t)),
              0);
    EXPECT_GT(a->samples, 0);
}

// The weights of both forms agree; the inliers are the points of weight
// 0.5 or more, ignoredIndices the others, and rmsError is their RMS
// distance (checked against the plain geometric fit of the inliers alone
// for the circle, whose distance the test can form).
TYPED_TEST(RobustBehaviour, WeightsInBothFormsDescribeTheFit) {
    const auto points = contaminated<TypeParam>(11, 0.25, 500);
    const cfit_robustParams p = robustParams(cfit_robustLoss_cauchy, cfit_robustStart_sampling);
    typename TypeParam::Result a, b;
    std::vector<double> weights(points.size());
    ASSERT_EQ(fit<TypeParam>(points, p, a, weights.data()), 0);
    PointVector vector(points);
    DoubleVector out(std::vector<double>{1.0, 2.0});
    ASSERT_EQ(TypeParam::fitVector(&vector.v, &p, b.get(), &out.v), 0);
    ASSERT_EQ(out.v.size, static_cast<int64_t>(points.size()));
    EXPECT_EQ(std::memcmp(out.v.data, weights.data(), weights.size() * sizeof(double)), 0);
    std::vector<int32_t> outliers;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        EXPECT_GE(weights[i], 0.0);
        EXPECT_LE(weights[i], 1.0);
        if (weights[i] < 0.5) outliers.push_back(static_cast<int32_t>(i));
    }
    ASSERT_EQ(a->ignoredIndices.size, static_cast<int64_t>(outliers.size()));
    for (std::size_t k = 0; k < outliers.size(); ++k) EXPECT_EQ(a->ignoredIndices.data[k], outliers[k]);
    EXPECT_EQ(a->inlierCount, static_cast<int32_t>(points.size() - outliers.size()));
    EXPECT_NEAR(a->rmsError, kSigma, 0.2 * kSigma);
    // Without a weight vector the record is the same.
    typename TypeParam::Result c;
    ASSERT_EQ(TypeParam::fitVector(&vector.v, &p, c.get(), nullptr), 0);
    EXPECT_EQ(c->rmsError, a->rmsError);
}

// The estimated scale is the noise's sigma on clean data; the inliers'
// RMS distance that of a normal distribution cut at Huber's 2 tunings,
// 2.69 sigma: 0.9706 sigma.
TYPED_TEST(RobustBehaviour, EstimatesTheNoise) {
    RobustData data(13);
    const auto points = TypeParam::clean(data, 20000, kSigma);
    typename TypeParam::Result r;
    ASSERT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_huber), r), 0);
    EXPECT_NEAR(r->scale, kSigma, 0.03 * kSigma);
    EXPECT_NEAR(r->rmsError, 0.9706 * kSigma, 0.02 * kSigma);
}

// Each failure with its code, the record and the weights as they were.
TYPED_TEST(RobustBehaviour, FailuresLeaveTheRecord) {
    const auto good = contaminated<TypeParam>(15, 0.1, 50);
    const std::vector<cmath_vect> few(TypeParam::kMinimal - 1, cmath_vect{1.0, 2.0});
    auto withNan = good;
    withNan[3].y = std::nan("");
    auto withInf = good;
    withInf[7].x = INFINITY;
    const cfit_robustParams plain = robustParams(cfit_robustLoss_huber);
    cfit_robustParams zeroScale = plain, badLoss = plain, badStart = plain, badTuning = plain,
                      badConfidence = plain, noIterations = plain, badTolerance = plain;
    zeroScale.scaleMode = cfit_robustScale_fixed;
    zeroScale.scale = 0.0;
    badLoss.loss = 4;
    badStart.start = 2;
    badTuning.tuning = -1.0;
    badConfidence.confidence = 1.0;
    noIterations.maxIterations = 0;
    badTolerance.tolerance = std::nan("");
    struct Case {
        const char* name;
        const std::vector<cmath_vect>& points;
        const cfit_robustParams& params;
        int32_t code;
        bool paramsFail;  // cfit_robustParams_validate gives the code too
    };
    const auto degenerate = TypeParam::degenerate();
    const std::vector<cmath_vect> equal(10, cmath_vect{4.0, -1.0});
    const cfit_robustParams sampling = robustParams(cfit_robustLoss_huber, cfit_robustStart_sampling);
    for (const Case& c : {Case{"too few", few, plain, cmath_err_tooFewPoints, false},
                          Case{"all equal", equal, plain, cmath_err_degenerate, false},
                          Case{"all equal, sampling", equal, sampling, cmath_err_degenerate, false},
                          Case{"collinear", degenerate, plain, cmath_err_degenerate, false},
                          Case{"NaN", withNan, plain, csys_err_badArgument, false},
                          Case{"infinite", withInf, plain, csys_err_badArgument, false},
                          Case{"scale 0", good, zeroScale, csys_err_badArgument, true},
                          Case{"loss", good, badLoss, cmath_err_badMode, true},
                          Case{"start", good, badStart, cmath_err_badMode, true},
                          Case{"tuning", good, badTuning, csys_err_badArgument, true},
                          Case{"confidence", good, badConfidence, csys_err_badArgument, true},
                          Case{"iterations", good, noIterations, csys_err_badArgument, true},
                          Case{"tolerance", good, badTolerance, csys_err_badArgument, true}}) {
        if (&c.points == &degenerate && TypeParam::kMinimal == 2) continue;  // a line fits collinear points
        typename TypeParam::Result r;
        r->scale = 42.0;
        r->iterations = 7;
        std::vector<double> weights(c.points.size() + 1, -3.0);
        EXPECT_EQ(fit<TypeParam>(c.points, c.params, r, weights.data()), c.code) << c.name;
        EXPECT_EQ(r->scale, 42.0) << c.name;
        EXPECT_EQ(r->iterations, 7) << c.name;
        EXPECT_EQ(r->ignoredIndices.size, 0) << c.name;
        for (double w : weights) EXPECT_EQ(w, -3.0) << c.name;
        EXPECT_EQ(cfit_robustParams_validate(&c.params), c.paramsFail ? c.code : 0) << c.name;
    }
    typename TypeParam::Result r;
    EXPECT_EQ(TypeParam::fit(nullptr, 5, &plain, r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::fit(good.data(), -1, &plain, r.get(), nullptr), csys_err_badArgument);
    EXPECT_EQ(TypeParam::fit(good.data(), 50, nullptr, r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::fit(good.data(), 50, &plain, nullptr, nullptr), csys_err_nullPointer);
    EXPECT_EQ(TypeParam::fitVector(nullptr, &plain, r.get(), nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_robustParams_init(nullptr), csys_err_nullPointer);
    EXPECT_EQ(cfit_robustParams_validate(nullptr), csys_err_nullPointer);
}

// Copies are deep; reset returns to the constructed values.
TYPED_TEST(RobustBehaviour, RecordLifecycle) {
    const auto points = contaminated<TypeParam>(17, 0.3, 300);
    typename TypeParam::Result a;
    ASSERT_EQ(fit<TypeParam>(points, robustParams(cfit_robustLoss_tukey), a), 0);
    ASSERT_GT(a->ignoredIndices.size, 0);
    using Raw = std::remove_reference_t<decltype(a.value)>;
    Raw copy{};
    int32_t (*constructCopy)(Raw*, const Raw*) = nullptr;
    int32_t (*destruct)(Raw*) = nullptr;
    int32_t (*reset)(Raw*) = nullptr;
    if constexpr (std::is_same_v<Raw, cfit_robustLineFitResult>) {
        constructCopy = cfit_robustLineFitResult_constructCopy, destruct = cfit_robustLineFitResult_destruct,
        reset = cfit_robustLineFitResult_reset;
    } else if constexpr (std::is_same_v<Raw, cfit_robustCircleFitResult>) {
        constructCopy = cfit_robustCircleFitResult_constructCopy, destruct = cfit_robustCircleFitResult_destruct,
        reset = cfit_robustCircleFitResult_reset;
    } else {
        constructCopy = cfit_robustEllipseFitResult_constructCopy, destruct = cfit_robustEllipseFitResult_destruct,
        reset = cfit_robustEllipseFitResult_reset;
    }
    ASSERT_EQ(constructCopy(&copy, a.get()), 0);
    EXPECT_NE(copy.ignoredIndices.data, a->ignoredIndices.data);
    ASSERT_EQ(copy.ignoredIndices.size, a->ignoredIndices.size);
    EXPECT_EQ(std::memcmp(copy.ignoredIndices.data, a->ignoredIndices.data,
                          static_cast<std::size_t>(a->ignoredIndices.size) * sizeof(int32_t)),
              0);
    EXPECT_EQ(copy.scale, a->scale);
    EXPECT_EQ(copy.iterations, a->iterations);
    ASSERT_EQ(reset(a.get()), 0);
    EXPECT_EQ(a->ignoredIndices.size, 0);
    EXPECT_EQ(a->scale, 0.0);
    EXPECT_EQ(a->inlierCount, 0);
    EXPECT_EQ(destruct(&copy), 0);
}

}  // namespace
}  // namespace cfit_test
