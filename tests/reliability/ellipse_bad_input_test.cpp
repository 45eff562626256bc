// Bad input for every ellipse entry point (the double fit in array and
// vector form, with and without exclusion, and the fixed-point fit): every
// case answers with a code, and a success with a finite error for finite
// points reports a finite ellipse and in-range excluded indices.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// Runs the ellipse fits on damaged points and wrong arguments, in two tests. The first takes each
// point set through three exclusion counts and three call forms, with toFixed preparing the input
// of the fixed-point form and expectSound judging each result. The forms follow different rules:
// where the double fits must return an error, the fixed-point fit may also succeed with accepted
// at 0. The second test checks codes for wrong arguments on one shared record, and presets
// accepted to 7 where it matters whether a call wrote to the record.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int32_t kMaxCount = std::numeric_limits<int32_t>::max();

using ScopedResult =
    cfit_test::Scoped<cmath_ellipseFitResult, cmath_ellipseFitResult_construct, cmath_ellipseFitResult_destruct>;

using cfit_test::PointVector;

// Ten points on the ellipse of centre (1, -1), radii 3 and 2, turned by 0.3
// (scaled by s), one of them pushed out.
std::vector<cmath_vect> oval(double s = 1.0) {
    std::vector<cmath_vect> out;
    // Here n is the sine of the turn, not a count. Point 0 starts as (3, 0), turns to (2.87, 0.89)
    // and moves with the centre to (3.87, -0.11).
    const double c = std::cos(0.3), n = std::sin(0.3);
    for (int i = 0; i < 10; ++i) {
        // The angles end at 5.67 radians, short of a full turn, so the points stay distinct. Point
        // 7 gets both radii times 1.3, that is 3.9 and 2.6.
        const double t = 0.63 * i, k = i == 7 ? 1.3 : 1.0;
        const double x = 3.0 * k * std::cos(t), y = 2.0 * k * std::sin(t);
        out.push_back({s * (1.0 + c * x - n * y), s * (-1.0 + n * x + c * y)});
    }
    return out;
}

std::vector<cmath_vect> ovalWith(std::size_t i, cmath_vect p) {
    auto out = oval();
    out[i] = p;
    return out;
}

bool finiteEllipse(const cmath_shapeEllipse& e) {
    return std::isfinite(e.xform.t.x) && std::isfinite(e.xform.t.y) && std::isfinite(e.radiusX) &&
           std::isfinite(e.radiusY) && std::isfinite(e.angle);
}

// The ellipse is checked only when accepted is 1, because the fixed-point fit can return success
// without having found one.
void expectSound(int32_t code, const cmath_ellipseFitResult& r, std::size_t count, bool finitePoints) {
    if (code < 0) {
        return;
    }
    for (int64_t k = 0; k < r.ignoredIndices.size; ++k) {
        EXPECT_GE(r.ignoredIndices.data[k], 0);
        EXPECT_LT(r.ignoredIndices.data[k], static_cast<int32_t>(count));
    }
    if (finitePoints && r.accepted == 1u && std::isfinite(r.rmsError)) {
        EXPECT_TRUE(finiteEllipse(r.ellipse)) << r.ellipse.radiusX;
    }
}

// Converts to integers with 8 fractional bits, so 3.5 becomes 896. Values too large for the format
// are clamped, and tiny ones such as 1e-300 round to 0.
std::vector<cmath_vect32_8> toFixed(const std::vector<cmath_vect>& points) {
    std::vector<cmath_vect32_8> out;
    for (auto p : points) {
        const auto clamp = [](double v) {
            // The negated comparison also catches NaN, which then fails both sign tests and
            // becomes 0. Infinities and 1e300 become plus or minus 0x7fffffff. Below the bound the
            // product stays under 8e6 * 256 = 2.048e9, which fits int32_t.
            if (!(std::fabs(v) < 8e6)) return v > 0 ? 0x7fffffff : (v < 0 ? -0x7fffffff : 0);
            return static_cast<int32_t>(std::lround(v * 256.0));
        };
        out.push_back({clamp(p.x), clamp(p.y)});
    }
    return out;
}

TEST(EllipseBadInput, EveryEntryPointAnswersEveryCase) {
    struct Case {
        std::string name;
        std::vector<cmath_vect> points;
        bool mustFail;  // the double fits may not succeed
    };
    const std::vector<Case> cases = {
        {"ordinary oval", oval(), false},
        {"no points", {}, true},
        {"four points", [] { auto p = oval(); p.resize(4); return p; }(), true},
        {"all points equal", std::vector<cmath_vect>(8, cmath_vect{2, 3}), true},
        {"collinear points", cfit_test::points({{0, 0}, {1, 2}, {2, 4}, {3, 6}, {4, 8}, {5, 10}, {6, 12}}), true},
        // Four distinct positions: the double fit picks one of the ellipses
        // through them; the fixed-point fit must report no ellipse.
        {"five points, two coincident", cfit_test::points({{3, 0}, {0, 2}, {-3, 0}, {0, -2}, {3, 0}}), false},
        {"duplicated oval", [] { auto p = oval(); p.insert(p.end(), p.begin(), p.end()); return p; }(), false},
        {"NaN x", ovalWith(2, {kNaN, 1}), false},
        {"NaN y", ovalWith(5, {1, kNaN}), false},
        {"infinite x", ovalWith(0, {kInf, 1}), false},
        {"infinite y", ovalWith(9, {1, -kInf}), false},
        {"coordinates near 1e300", oval(1e300), false},
        {"one point at 1e300", ovalWith(3, {1e300, -1e300}), false},
        {"coordinates near 1e-300", oval(1e-300), false},
    };
    // 14 cases, 3 exclusion counts and 3 forms make 126 calls.
    for (const Case& c : cases) {
        bool finitePoints = true;
        for (auto p : c.points) finitePoints = finitePoints && std::isfinite(p.x) && std::isfinite(p.y);
        const auto fixed = toFixed(c.points);
        // Exclusion can leave too few points: five points with numIgnore 1 leave four, so that
        // case may fail there although mustFail is false.
        for (int32_t numIgnore : {0, 1, 2}) {
            cmath_ellipseFitParams p;
            ASSERT_EQ(cmath_ellipseFitParams_init(&p), 0);
            p.numIgnore = numIgnore;
            const auto n = static_cast<int32_t>(c.points.size());
            // Form 0 is the array fit, 1 the vector fit and 2 the fixed-point fit; the checks
            // below rely on this numbering.
            for (int form = 0; form < 3; ++form) {
                SCOPED_TRACE(c.name + ", numIgnore " + std::to_string(numIgnore) + ", form " + std::to_string(form));
                ScopedResult r;
                int32_t code;
                if (form == 0) {
                    code = cmath_ellipseFit(c.points.data(), n, &p, r.get());
                } else if (form == 1) {
                    const PointVector v(c.points);
                    code = cmath_ellipseFitVector(&v.v, &p, r.get());
                } else {
                    code = cmath_ellipseFit32_8(fixed.data(), n, &p, r.get());
                }
                if (c.mustFail && form < 2) {
                    EXPECT_LT(code, 0);
                }
                // Found by its name, so the text must stay equal to the entry in the table, or the
                // check is silently skipped.
                const bool fewDistinct = c.name == "five points, two coincident";
                if ((c.mustFail || fewDistinct) && form == 2 && code >= 0) {
                    EXPECT_EQ(r->accepted, 0u);  // no ellipse: success with nothing accepted
                }
                // A double fit that fails must not leave a fresh record marked as accepted. The
                // fixed-point form is not held to this.
                if (code < 0 && form < 2) {
                    EXPECT_EQ(r->accepted, 0u);
                }
                // The fixed-point input is finite in every case, since toFixed has already
                // replaced NaN and infinity.
                expectSound(code, r.value, c.points.size(), form == 2 || finitePoints);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Extreme magnitudes
// ---------------------------------------------------------------------------

// The ellipse the extreme cases are built on: centre (1, -1), radii 3 and 2,
// turned by 0.3; twelve points on it, exactly up to rounding.
constexpr double kCx = 1.0, kCy = -1.0, kMajor = 3.0, kMinor = 2.0, kTurn = 0.3;

std::vector<cmath_vect> onTruth(double s = 1.0) {
    std::vector<cmath_vect> out;
    const double c = std::cos(kTurn), n = std::sin(kTurn);
    for (int i = 0; i < 12; ++i) {
        const double t = 2.0 * 3.14159265358979323846 * i / 12.0 + 0.1;
        const double x = kMajor * std::cos(t), y = kMinor * std::sin(t);
        out.push_back({s * (kCx + c * x - n * y), s * (kCy + n * x + c * y)});
    }
    return out;
}

// The ellipse is the truth scaled by s, to a relative 1e-9.
void expectTruth(const cmath_ellipseFitResult& r, double s) {
    EXPECT_NEAR(r.ellipse.xform.t.x / s, kCx, 1e-9);
    EXPECT_NEAR(r.ellipse.xform.t.y / s, kCy, 1e-9);
    EXPECT_NEAR(r.ellipse.radiusX / s, kMajor, 1e-9);
    EXPECT_NEAR(r.ellipse.radiusY / s, kMinor, 1e-9);
    EXPECT_NEAR(r.ellipse.angle, kTurn, 1e-9);
    EXPECT_LT(r.rmsError / s, 1e-9);
}

// A failure is cmath_err_degenerate with the result as reset; a success has
// a finite ellipse and error.
void expectDegenerateOrFinite(int32_t code, const cmath_ellipseFitResult& r) {
    if (code < 0) {
        EXPECT_EQ(code, cmath_err_degenerate);
        EXPECT_EQ(r.accepted, 0u);
        EXPECT_EQ(r.ellipse.radiusX, 1.0);
        EXPECT_EQ(r.ellipse.xform.t.x, 0.0);
        return;
    }
    EXPECT_TRUE(finiteEllipse(r.ellipse));
    EXPECT_TRUE(std::isfinite(r.rmsError));
}

int32_t fitBoth(const std::vector<cmath_vect>& pts, int32_t numIgnore, cmath_ellipseFitResult* r,
                cmath_ellipseFitResult* viaVector) {
    cmath_ellipseFitParams p;
    cmath_ellipseFitParams_init(&p);
    p.numIgnore = numIgnore;
    const int32_t code = cmath_ellipseFit(pts.data(), static_cast<int32_t>(pts.size()), &p, r);
    const PointVector v(pts);
    EXPECT_EQ(cmath_ellipseFitVector(&v.v, &p, viaVector), code);
    EXPECT_EQ(viaVector->rmsError, r->rmsError);
    return code;
}

// One point far out among twelve on the ellipse, last or in the middle:
// without exclusion the fit reports no ellipse (or a finite one); excluding
// one point removes the far one and fits the rest as if it were not there,
// to the bit when it was last (the kept points are then the others in
// their order).
TEST(EllipseBadInput, OneFarPointIsExcluded) {
    ScopedResult alone, aloneVector;
    ASSERT_EQ(fitBoth(onTruth(), 0, alone.get(), aloneVector.get()), 0);
    expectTruth(alone.value, 1.0);
    for (const double far : {1e8, 1e10, 1e20, 1e78, 1e154, 1e300, 1.7e308}) {
        for (const std::size_t at : {std::size_t{12}, std::size_t{5}}) {
            SCOPED_TRACE(testing::Message() << far << " at " << at);
            auto pts = onTruth();
            pts.insert(pts.begin() + static_cast<std::ptrdiff_t>(at), cmath_vect{far, -0.5 * far});
            ScopedResult r, rv;
            expectDegenerateOrFinite(fitBoth(pts, 0, r.get(), rv.get()), r.value);
            ScopedResult x, xv;
            ASSERT_EQ(fitBoth(pts, 1, x.get(), xv.get()), 0);
            EXPECT_EQ(x->accepted, 1u);
            ASSERT_EQ(x->ignoredIndices.size, 1);
            EXPECT_EQ(x->ignoredIndices.data[0], static_cast<int32_t>(at));
            expectTruth(x.value, 1.0);
            if (at == 12) {
                EXPECT_EQ(x->ellipse.xform.t.x, alone->ellipse.xform.t.x);
                EXPECT_EQ(x->ellipse.xform.t.y, alone->ellipse.xform.t.y);
                EXPECT_EQ(x->ellipse.radiusX, alone->ellipse.radiusX);
                EXPECT_EQ(x->ellipse.radiusY, alone->ellipse.radiusY);
                EXPECT_EQ(x->ellipse.angle, alone->ellipse.angle);
                EXPECT_EQ(x->rmsError, alone->rmsError);
            }
        }
    }
}

// Every point scaled by 1e+-150 and 1e+-300 (and by 1e-12 and 1e-40, where
// the sums of fourth powers are normal numbers but too small for the
// unscaled arithmetic), one of them pushed out: the fit of all points is
// the unscaled one scaled, and excluding one point finds the pushed one and
// the truth.
TEST(EllipseBadInput, ScaledPointsFitAsUnscaled) {
    const auto pushed = [](double s) {
        auto pts = onTruth(s);
        pts[7] = cmath_vect{pts[7].x * 1.3 + 0.5 * s, pts[7].y * 1.3};
        return pts;
    };
    ScopedResult unscaled, unscaledVector;
    ASSERT_EQ(fitBoth(pushed(1.0), 0, unscaled.get(), unscaledVector.get()), 0);
    for (const double s : {1e150, 1e-150, 1e300, 1e-300, 1e-12, 1e-40}) {
        SCOPED_TRACE(s);
        ScopedResult r, rv;
        ASSERT_EQ(fitBoth(pushed(s), 0, r.get(), rv.get()), 0);
        EXPECT_NEAR(r->ellipse.xform.t.x / s, unscaled->ellipse.xform.t.x, 1e-9);
        EXPECT_NEAR(r->ellipse.xform.t.y / s, unscaled->ellipse.xform.t.y, 1e-9);
        EXPECT_NEAR(r->ellipse.radiusX / s, unscaled->ellipse.radiusX, 1e-9);
        EXPECT_NEAR(r->ellipse.radiusY / s, unscaled->ellipse.radiusY, 1e-9);
        EXPECT_NEAR(r->ellipse.angle, unscaled->ellipse.angle, 1e-9);
        EXPECT_NEAR(r->rmsError / s, unscaled->rmsError, 1e-9 * unscaled->rmsError);
        ScopedResult x, xv;
        ASSERT_EQ(fitBoth(pushed(s), 1, x.get(), xv.get()), 0);
        ASSERT_EQ(x->ignoredIndices.size, 1);
        EXPECT_EQ(x->ignoredIndices.data[0], 7);
        expectTruth(x.value, s);
    }
}

// The fixed-point fit at the ends of its integers: one point at the largest
// coordinate, or every coordinate large, leaves the supported range
// (csys_err_overflow, the ellipse as reset); a success is finite.
TEST(EllipseBadInput, FixedPointAtTheEndsOfItsRange) {
    const auto raw = [](double s) {
        std::vector<cmath_vect32_8> out;
        for (const cmath_vect p : onTruth(s)) out.push_back({static_cast<int32_t>(std::lround(p.x * 256)),
                                                             static_cast<int32_t>(std::lround(p.y * 256))});
        return out;
    };
    struct Case {
        std::string name;
        std::vector<cmath_vect32_8> points;
    };
    std::vector<Case> cases = {{"scaled by 1000", raw(1000.0)}, {"scaled by 1e6", raw(1e6)}};
    for (const int32_t far : {1 << 20, 1 << 28, std::numeric_limits<int32_t>::max()}) {
        auto pts = raw(1.0);
        pts.push_back({far, -far});
        cases.push_back({"one point at " + std::to_string(far), pts});
    }
    cmath_ellipseFitParams p;
    cmath_ellipseFitParams_init(&p);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedResult r;
        const int32_t code = cmath_ellipseFit32_8(c.points.data(), static_cast<int32_t>(c.points.size()), &p, r.get());
        if (code < 0) {
            EXPECT_EQ(code, csys_err_overflow);
            EXPECT_EQ(r->accepted, 0u);
            EXPECT_EQ(r->ellipse.radiusX, 1.0);
        } else {
            EXPECT_TRUE(finiteEllipse(r->ellipse));
            EXPECT_TRUE(std::isfinite(r->rmsError));
        }
    }
}

// numIgnore at, above and far above the point count; counts; parameters;
// pointers.
TEST(EllipseBadInput, ArgumentsAreChecked) {
    const auto pts = oval();
    const auto fixed = toFixed(pts);
    const auto n = static_cast<int32_t>(pts.size());
    const PointVector v(pts);
    cmath_ellipseFitParams p;
    ASSERT_EQ(cmath_ellipseFitParams_init(&p), 0);
    ScopedResult r;
    // With n = 10, excluding n - 4 = 6 leaves 4 points, one fewer than the five that determine an
    // ellipse. kMaxCount would overflow a sum such as numIgnore + 5.
    for (int32_t numIgnore : {n - 4, n, n + 1, kMaxCount}) {
        SCOPED_TRACE(numIgnore);
        cmath_ellipseFitParams q = p;
        q.numIgnore = numIgnore;
        // 7 is neither of the values a fit reports, so finding it afterwards shows that both
        // refused calls left the field alone.
        r->accepted = 7;
        EXPECT_EQ(cmath_ellipseFit(pts.data(), n, &q, r.get()), cmath_err_degenerate);
        EXPECT_EQ(cmath_ellipseFitVector(&v.v, &q, r.get()), cmath_err_degenerate);
        EXPECT_EQ(r->accepted, 7u);  // untouched
    }
    for (int32_t count : {-1, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(cmath_ellipseFit(pts.data(), count, &p, r.get()), csys_err_badArgument);
        // Set to 7 again so that the 0 below must have been written by the fixed-point fit, which
        // treats a negative count as success with no ellipse.
        r->accepted = 7;
        EXPECT_EQ(cmath_ellipseFit32_8(fixed.data(), count, &p, r.get()), 0);
        EXPECT_EQ(r->accepted, 0u);
    }
    // A null pointer has to be reported before the huge count leads to a read.
    EXPECT_EQ(cmath_ellipseFit(nullptr, kMaxCount, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_ellipseFit32_8(nullptr, kMaxCount, &p, r.get()), csys_err_nullPointer);

    // Both fields are wrong at first and numIgnore decides the code, so it is checked before
    // rmsLimit. Once numIgnore is 0, the limit's own code appears.
    cmath_ellipseFitParams bad = p;
    bad.numIgnore = -1;
    bad.rmsLimit = -1.0;
    EXPECT_EQ(cmath_ellipseFit(pts.data(), n, &bad, r.get()), cmath_err_badNumIgnore);
    EXPECT_EQ(cmath_ellipseFit32_8(fixed.data(), n, &bad, r.get()), cmath_err_badNumIgnore);
    bad.numIgnore = 0;
    EXPECT_EQ(cmath_ellipseFitVector(&v.v, &bad, r.get()), cmath_err_badRmsLimit);
    bad.rmsLimit = kNaN;  // passes, and accepts every fit
    ASSERT_EQ(cmath_ellipseFitVector(&v.v, &bad, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);

    // One null at a time with the rest valid, so each code belongs to that pointer. Destruct is
    // the exception and returns 0 for null.
    const int32_t null = csys_err_nullPointer;
    EXPECT_EQ(cmath_ellipseFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_ellipseFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_ellipseFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_ellipseFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_ellipseFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_ellipseFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_ellipseFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_ellipseFitResult_reset(nullptr), null);
    EXPECT_EQ(cmath_ellipseFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_ellipseFit(pts.data(), n, nullptr, r.get()), null);
    EXPECT_EQ(cmath_ellipseFit(pts.data(), n, &p, nullptr), null);
    EXPECT_EQ(cmath_ellipseFitVector(nullptr, &p, r.get()), null);
    EXPECT_EQ(cmath_ellipseFitVector(&v.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_ellipseFitVector(&v.v, &p, nullptr), null);
    EXPECT_EQ(cmath_ellipseFit32_8(fixed.data(), n, nullptr, r.get()), null);
    EXPECT_EQ(cmath_ellipseFit32_8(fixed.data(), n, &p, nullptr), null);
}

}  // namespace
