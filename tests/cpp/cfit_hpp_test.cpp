// The C++ layer of cfit.hpp: defaults, input forms, results as values,
// failures as Status, record ownership and the attention scope. Leaks and
// double releases of records show up under the sanitizer build.
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

// Runs line fits through the C++ layer and checks what comes back as a value, a Status, an
// exception or a reused record. Two point sets carry most tests: a row with one outlier, whose fit
// expectRowWithOutlierFit() knows in full, and a square that has no best line. The record tests
// refit, copy and move records and then ask for that known fit again, which exposes shared or lost
// index storage. The attention tests install a handler for the length of a block and count or
// steer its calls.
constexpr double kExact = 1e-12;

// y = 1 with an outlier at index 3: excluding one point leaves the x axis
// shifted to distance 1.
const std::vector<cmath_vect> kRowWithOutlier{{0, 1}, {1, 1}, {2, 1}, {5, 9}, {3, 1}};
// About the centre (0.5, 0.5) the squares sum to 1 in x and in y and the mixed products cancel to
// 0, so no direction fits better than another and the least-squares line is degenerate.
const std::vector<cmath_vect> kSquare{{0, 0}, {1, 0}, {1, 1}, {0, 1}};

cfit::LineFitOptions ignoring(int n) {
    cfit::LineFitOptions o;
    o.numIgnore = n;
    return o;
}

void expectRowWithOutlierFit(const cfit::LineFit& fit) {
    EXPECT_NEAR(fit.line.cosine, 1.0, kExact);
    EXPECT_NEAR(fit.line.sine, 0.0, kExact);
    EXPECT_NEAR(fit.line.distance, 1.0, kExact);
    EXPECT_NEAR(fit.rmsError, 0.0, kExact);
    EXPECT_TRUE(fit.accepted);
    EXPECT_EQ(fit.ignoredIndices, std::vector<int>{3});
}

TEST(CfitHppOptions, DefaultsAreThoseOfTheCInit) {
    cmath_lineFitParams c;
    ASSERT_EQ(cmath_lineFitParams_init(&c), 0);
    const cmath_lineFitParams fromOptions = cfit::toParams(cfit::LineFitOptions{});
    EXPECT_EQ(fromOptions.numIgnore, c.numIgnore);
    EXPECT_EQ(fromOptions.rmsLimit, c.rmsLimit);
    EXPECT_EQ(fromOptions.fitMode, c.fitMode);
}

TEST(CfitHppOptions, ValidateReportsTheFirstFailingCheck) {
    cfit::LineFitOptions o;
    o.numIgnore = -1;
    // Both fields are bad now, and the limit is reported first. The ellipse options answer in the
    // other order, numIgnore before rmsLimit.
    o.rmsLimit = -1;
    EXPECT_EQ(cfit::validate(o).code(), cmath_err_badRmsLimit);
    o.rmsLimit = 1;
    EXPECT_EQ(cfit::validate(o).code(), cmath_err_badNumIgnore);
    EXPECT_TRUE(cfit::validate(cfit::LineFitOptions{}).ok());
}

// Every accepted input form gives the same fit.
struct WithXY {
    // The row holds small whole numbers, which float represents exactly, so the 1e-12 checks still
    // hold after the conversion.
    float x, y;
};

template <class Points>
Points convertedRow() {
    Points out;
    for (const cmath_vect& p : kRowWithOutlier) {
        using Element = typename Points::value_type;
        // Element{p.x, p.y} would be a narrowing error for the float members. if constexpr
        // discards that branch for WithXY, so it is never instantiated.
        if constexpr (std::is_same_v<Element, WithXY>)
            out.push_back(WithXY{float(p.x), float(p.y)});
        else if constexpr (std::is_same_v<Element, std::array<double, 2>>)
            out.push_back({p.x, p.y});
        else
            out.push_back(Element{p.x, p.y});
    }
    return out;
}

// Empty fixture that carries the container type into the typed test. A new input form goes into
// InputForms and, if braces with two doubles cannot build its element, also needs a branch in
// convertedRow().
template <class Points>
class CfitHppInputForms : public ::testing::Test {};
using InputForms = ::testing::Types<std::vector<cmath_vect>, std::vector<std::pair<double, double>>,
                                    std::vector<std::array<double, 2>>, std::vector<std::tuple<double, double>>,
                                    std::vector<WithXY>>;
TYPED_TEST_SUITE(CfitHppInputForms, InputForms);

TYPED_TEST(CfitHppInputForms, FitTheSameLine) {
    const auto fit = cfit::fitLine(convertedRow<TypeParam>(), ignoring(1));
    ASSERT_TRUE(fit.ok()) << fit.status().name();
    expectRowWithOutlierFit(*fit);
}

TEST(CfitHppInput, CArrayAndPointerSpan) {
    const cmath_vect points[] = {{0, 1}, {1, 1}, {2, 1}, {5, 9}, {3, 1}};
    const auto fromArray = cfit::fitLine(points, ignoring(1));
    ASSERT_TRUE(fromArray.ok());
    expectRowWithOutlierFit(*fromArray);
    // The span stops after three points, before the outlier at index 3, so the default options
    // already find y = 1.
    const auto fromSpan = cfit::fitLine(cfit::PointSpan(points, 3));
    ASSERT_TRUE(fromSpan.ok());
    EXPECT_TRUE(fromSpan->ignoredIndices.empty());
    EXPECT_NEAR(fromSpan->line.distance, 1.0, kExact);
}

TEST(CfitHppFailures, CarryCodeNameAndMessage) {
    const auto degenerate = cfit::fitLine(kSquare);
    ASSERT_FALSE(degenerate.ok());
    EXPECT_EQ(degenerate.status().code(), cmath_err_degenerate);
    EXPECT_STREQ(degenerate.status().name(), "cmath_err_degenerate");
    EXPECT_STREQ(degenerate.status().message(), cfit_resultMessage(cmath_err_degenerate));

    cfit::LineFitOptions badMode;
    badMode.mode = static_cast<cfit::LineFitMode>(2);
    EXPECT_EQ(cfit::fitLine(kRowWithOutlier, badMode).status().code(), cmath_err_badMode);
}

TEST(CfitHppFailures, ValueOrThrowRaisesTheStatus) {
    // A plain try block, because the status and text of the caught exception are examined; FAIL()
    // covers the path where nothing is thrown.
    try {
        (void)cfit::fitLine(kSquare).valueOrThrow();
        FAIL() << "no exception";
    } catch (const cfit::Error& e) {
        EXPECT_EQ(e.status().code(), cmath_err_degenerate);
        EXPECT_NE(std::string(e.what()).find("cmath_err_degenerate"), std::string::npos);
    }
    EXPECT_NO_THROW(expectRowWithOutlierFit(cfit::fitLine(kRowWithOutlier, ignoring(1)).valueOrThrow()));
}

TEST(CfitHppResults, AcceptanceAndMinimumZone) {
    cfit::LineFitOptions limited = ignoring(0);
    limited.rmsLimit = 0.0;  // an exact fit is not below a limit of 0
    const auto exact = cfit::fitLine(std::vector<cmath_vect>{{0, 1}, {1, 1}, {2, 1}}, limited);
    // ok() says that a line was found, accepted that its error is below the limit; here 0 < 0 is
    // false, so the two differ.
    ASSERT_TRUE(exact.ok());
    EXPECT_FALSE(exact->accepted);

    // The zone of (0,0), (1,0), (2,0), (3,1) is bounded by the line through
    // (0,0) and (3,1) and its parallel through (2,0).
    cfit::LineFitOptions zone;
    zone.mode = cfit::LineFitMode::minimumZone;
    const auto fit = cfit::fitLine(std::vector<cmath_vect>{{0, 0}, {1, 0}, {2, 0}, {3, 1}}, zone);
    ASSERT_TRUE(fit.ok());
    // The point (2,0) is 2 / sqrt(10) away from the line through (0,0) and (3,1). The fitted line
    // runs midway, so in this mode rmsError is half the zone width, 1 / sqrt(10) or about 0.316.
    EXPECT_NEAR(fit->rmsError, 1 / std::sqrt(10.0), kExact);
    EXPECT_NEAR(std::abs(fit->line.signedDistance({0, 0})), fit->rmsError, kExact);
    EXPECT_NEAR(std::abs(fit->line.signedDistance({2, 0})), fit->rmsError, kExact);
}

TEST(CfitHppLine, GeometryHelpers) {
    const double angle = 0.3;
    const cfit::Line line{std::cos(angle), std::sin(angle), 2.0};
    EXPECT_NEAR(line.angle(), angle, kExact);
    EXPECT_NEAR(line.angleDegrees(), angle * 180 / 3.14159265358979323846, 1e-10);
    EXPECT_NEAR(line.signedDistance(line.pointNearestOrigin()), 0.0, kExact);
    // This point lies on the negative side, at -cos(0.3) - 4 sin(0.3) - 2, about -4.14, so a lost
    // sign would show in the last check.
    const cmath_vect p{4, -1};
    const cmath_vect foot = line.project(p);
    EXPECT_NEAR(line.signedDistance(foot), 0.0, kExact);
    // p - foot is along the normal and as long as p's distance.
    const cmath_vect n = line.normal();
    EXPECT_NEAR((p.x - foot.x) * line.cosine + (p.y - foot.y) * line.sine, 0.0, kExact);
    EXPECT_NEAR((p.x - foot.x) * n.x + (p.y - foot.y) * n.y, line.signedDistance(p), kExact);
}

// Record ownership: every record below owns index storage, so a missing
// _destruct leaks and a double one crashes under the sanitizers.
TEST(CfitHppRecord, CopiesAreDeepAndIndependent) {
    cfit::LineFitRecord original;
    ASSERT_TRUE(original.constructStatus().ok());
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), original).ok());

    cfit::LineFitRecord copy(original);
    cfit::LineFitRecord assigned;
    assigned = original;
    // Refitting the source with two ignored points rewrites its indices; copies that shared the
    // storage would change with it.
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(2), original).ok());
    EXPECT_EQ(original.value().ignoredIndices.size(), 2u);
    expectRowWithOutlierFit(copy.value());
    expectRowWithOutlierFit(assigned.value());

    const cfit::LineFitRecord& self = assigned;
    assigned = self;  // self-assignment keeps the record
    expectRowWithOutlierFit(assigned.value());
}

TEST(CfitHppRecord, MovesTransferOwnership) {
    cfit::LineFitRecord source;
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), source).ok());
    cfit::LineFitRecord moved(std::move(source));
    EXPECT_FALSE(source.constructed());  // moved-from records are raw by design
    expectRowWithOutlierFit(moved.value());

    cfit::LineFitRecord target;
    // The target gets two indices of its own first, so the move has something to replace.
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(2), target).ok());
    target = std::move(moved);  // releases target's own indices
    expectRowWithOutlierFit(target.value());

    // A moved-from record is constructed again on its next fit.
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), source).ok());
    EXPECT_TRUE(source.constructed());
    expectRowWithOutlierFit(source.value());

    std::vector<cfit::LineFitRecord> many(3);
    for (auto& r : many) ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), r).ok());
    many.resize(40);  // reallocation moves the records
    expectRowWithOutlierFit(many[2].value());
}

TEST(CfitHppRecord, FailedFitLeavesTheRecordUsable) {
    cfit::LineFitRecord record;
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), record).ok());
    // The failure hits a record that already holds a result, and the next fit reuses it without
    // constructing it anew.
    EXPECT_EQ(cfit::fitLine(kSquare, ignoring(0), record).code(), cmath_err_degenerate);
    ASSERT_TRUE(cfit::fitLine(kRowWithOutlier, ignoring(1), record).ok());
    expectRowWithOutlierFit(record.value());
}

// The searches poll once per outer iteration, which is what the progress
// bar of the program counts on.
TEST(CfitHppAttention, PollsOncePerOuterIteration) {
    std::vector<cmath_vect> points;
    for (int i = 0; i < 10; ++i) points.push_back({double(i), 0.1 * (i % 3)});
    struct Case {
        int numIgnore;
        cfit::LineFitMode mode;
        int polls;
    };
    // For 1 and 3 ignored points the counts equal 10 - numIgnore + 1, giving 10 and 8. For 4 that
    // would be 7, yet 10 are expected, so the rule must not be carried over. Plain least squares
    // with nothing to ignore does not poll.
    const Case cases[] = {{0, cfit::LineFitMode::leastSquares, 0}, {1, cfit::LineFitMode::leastSquares, 10},
                          {3, cfit::LineFitMode::leastSquares, 8}, {4, cfit::LineFitMode::leastSquares, 10},
                          {0, cfit::LineFitMode::minimumZone, 10}};
    for (const Case& c : cases) {
        int polls = 0;
        cfit::LineFitOptions o = ignoring(c.numIgnore);
        o.mode = c.mode;
        {
            // The comma operator counts the call and then returns 0, which lets the search go on.
            // The counter is captured by reference and must outlive the scope.
            cfit::AttentionScope scope([&polls] { return ++polls, int32_t{0}; });
            ASSERT_TRUE(cfit::fitLine(points, o).ok());
        }
        EXPECT_EQ(polls, c.polls) << "numIgnore " << c.numIgnore << " mode " << int(c.mode);
    }
}

TEST(CfitHppAttention, StopsTheSearchAndIsRemovedAfterwards) {
    std::vector<cmath_vect> points;
    for (int i = 0; i < 20; ++i) points.push_back({double(i), 0.01 * (i % 5)});
    int polls = 0;
    {
        // The first two polls return 0; the third returns a nonzero code, which ends the search
        // and becomes the status of the fit.
        cfit::AttentionScope scope([&polls] { return ++polls < 3 ? 0 : csys_err_stopped; });
        EXPECT_EQ(cfit::fitLine(points, ignoring(2)).status().code(), csys_err_stopped);
    }
    EXPECT_EQ(polls, 3);
    EXPECT_TRUE(cfit::fitLine(points, ignoring(2)).ok());  // no handler any more
    EXPECT_EQ(polls, 3);
}

TEST(CfitHppAttention, AnExceptionStopsTheSearchInsteadOfCrossingC) {
    // One point must be ignored here: without a search the handler would not be polled and nothing
    // would be thrown.
    const cfit::AttentionScope scope([]() -> int32_t { throw std::runtime_error("boom"); });
    EXPECT_EQ(cfit::fitLine(kRowWithOutlier, ignoring(1)).status().code(), csys_err_internal);
}

}  // namespace
