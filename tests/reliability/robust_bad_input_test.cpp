// Bad input for the three robust fits, array and vector form, with the
// plain and the consensus start: one table of cases, each with the code it
// must give or the finite result it must reach (the clean shape, the
// scaled clean shape, the shape of the points without a far one), and the
// record and weights left untouched by every failure.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "cfit.h"
#include "scoped_vector.hpp"
#include "test_support.hpp"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.14159265358979323846;
constexpr double kUntouched = -7.0;  // a weight no fit writes

using Points = std::vector<cmath_vect>;

// A fitted shape reduced to numbers that scale with the points (and the
// line's direction, which does not): line (cos, sin, distance), circle
// (cx, cy, r), ellipse (cx, cy, radiusX, radiusY, cos 2 angle, sin 2 angle).
struct Shape {
    std::vector<double> lengths;
    std::vector<double> free;  // of no length
};

struct Outcome {
    int32_t code;
    Shape shape;
    double scale, rmsError;
    int32_t inlierCount;
    std::vector<int32_t> ignored;
    std::vector<double> weights;
    bool recordUntouched;
};

// The record's bytes but for the index vector's pointer and capacity.
template <class Result>
bool sameRecord(const Result& a, const Result& b) {
    Result x = a, y = b;
    std::memset(&x.ignoredIndices, 0, sizeof x.ignoredIndices);
    std::memset(&y.ignoredIndices, 0, sizeof y.ignoredIndices);
    return std::memcmp(&x, &y, sizeof(Result)) == 0 && a.ignoredIndices.size == b.ignoredIndices.size;
}

template <class Result, auto Construct, auto Destruct, auto Fit, auto FitVector, class ShapeOf>
Outcome run(const Points& pts, const cfit_robustParams& params, bool vectorForm, const ShapeOf& shapeOf) {
    cfit_test::Scoped<Result, Construct, Destruct> result, fresh;
    Outcome out{};
    const auto n = static_cast<int32_t>(pts.size());
    if (vectorForm) {
        const cfit_test::PointVector points(pts);
        cfit_test::DoubleVector weights(std::vector<double>{kUntouched});
        out.code = FitVector(&points.v, &params, result.get(), &weights.v);
        out.weights = weights.values();
    } else {
        out.weights.assign(pts.size(), kUntouched);
        out.code = Fit(pts.data(), n, &params, result.get(), out.weights.empty() ? nullptr : out.weights.data());
    }
    out.recordUntouched = sameRecord(result.value, fresh.value);
    out.shape = shapeOf(result.value);
    out.scale = result->scale;
    out.rmsError = result->rmsError;
    out.inlierCount = result->inlierCount;
    for (int64_t k = 0; k < result->ignoredIndices.size; ++k) out.ignored.push_back(result->ignoredIndices.data[k]);
    return out;
}

struct Family {
    const char* name;
    Points clean;  // points of the shape, a little noise, no outliers
    int32_t sample;
    std::function<Outcome(const Points&, const cfit_robustParams&, bool)> fit;
};

Shape lineShape(const cfit_robustLineFitResult& r) { return {{r.line.distance}, {r.line.cosine, r.line.sine}}; }
Shape circleShape(const cfit_robustCircleFitResult& r) {
    return {{r.circle.center.x, r.circle.center.y, r.circle.radius}, {}};
}
Shape ellipseShape(const cfit_robustEllipseFitResult& r) {
    cmath_vect center{};
    cmath_shapeEllipse_getCenter(&r.ellipse, &center);
    return {{center.x, center.y, r.ellipse.radiusX, r.ellipse.radiusY},
            {std::cos(2.0 * r.ellipse.angle), std::sin(2.0 * r.ellipse.angle)}};
}

// A deterministic wobble of about 1e-3, so that no fit is exact.
double wobble(int i) { return 1e-3 * std::sin(1.7 * i + 0.3); }

std::vector<Family> families() {
    Points line, circle, ellipse;
    for (int i = 0; i < 16; ++i) line.push_back({-4.0 + 0.6 * i, 1.0 + 0.3 * (-4.0 + 0.6 * i) + wobble(i)});
    for (int i = 0; i < 16; ++i) {
        const double a = 0.2 + 2.0 * kPi * i / 16, r = 2.0 + wobble(i);
        circle.push_back({3.0 + r * std::cos(a), -1.0 + r * std::sin(a)});
    }
    for (int i = 0; i < 20; ++i) {
        const double a = 2.0 * kPi * i / 20, c = std::cos(0.4), s = std::sin(0.4);
        const double x = (3.0 + wobble(i)) * std::cos(a), y = (1.5 + wobble(i + 7)) * std::sin(a);
        ellipse.push_back({1.0 + c * x - s * y, 2.0 + s * x + c * y});
    }
    return {
        {"line", line, 2,
         [](const Points& p, const cfit_robustParams& q, bool v) {
             return run<cfit_robustLineFitResult, cfit_robustLineFitResult_construct,
                        cfit_robustLineFitResult_destruct, cfit_robustLineFit, cfit_robustLineFitVector>(p, q, v,
                                                                                                    lineShape);
         }},
        {"circle", circle, 3,
         [](const Points& p, const cfit_robustParams& q, bool v) {
             return run<cfit_robustCircleFitResult, cfit_robustCircleFitResult_construct,
                        cfit_robustCircleFitResult_destruct, cfit_robustCircleFit, cfit_robustCircleFitVector>(
                 p, q, v, circleShape);
         }},
        {"ellipse", ellipse, 5,
         [](const Points& p, const cfit_robustParams& q, bool v) {
             return run<cfit_robustEllipseFitResult, cfit_robustEllipseFitResult_construct,
                        cfit_robustEllipseFitResult_destruct, cfit_robustEllipseFit, cfit_robustEllipseFitVector>(
                 p, q, v, ellipseShape);
         }},
    };
}

// What a case must give.
enum class Expect {
    code,        // exactly this code, record and weights untouched
    clean,       // the clean points' shape, times scale
    withoutFar,  // the clean points' shape, the far point (the last) ignored with weight 0
    finite,      // a success with a finite shape and finite figures
    answered,    // either: a failure leaving everything untouched, or a sound success
};
struct Expectation {
    Expect kind;
    int32_t code = 0;
    double scale = 1.0;
};

struct Case {
    std::string name;
    std::function<Points(const Family&)> points;
    std::function<void(cfit_robustParams&)> params;  // changes to the defaults
    std::function<Expectation(const Family&, uint32_t start)> expect;
};

Points with(Points p, std::size_t i, cmath_vect q) {
    p[i] = q;
    return p;
}
Points scaled(Points p, double s) {
    for (cmath_vect& q : p) q = {q.x * s, q.y * s};
    return p;
}
Points plus(Points p, cmath_vect q) {
    p.push_back(q);
    return p;
}
auto always(Expectation e) {
    return [e](const Family&, uint32_t) { return e; };
}
auto failsWith(int32_t code) { return always({Expect::code, code}); }
auto defaults() {
    return [](cfit_robustParams&) {};
}

std::vector<Case> cases() {
    std::vector<Case> out = {
        {"NaN x", [](const Family& f) { return with(f.clean, 3, {kNaN, 1.0}); }, defaults(),
         failsWith(csys_err_badArgument)},
        {"infinite y", [](const Family& f) { return with(f.clean, 0, {1.0, -kInf}); }, defaults(),
         failsWith(csys_err_badArgument)},
        {"no points", [](const Family&) { return Points{}; }, defaults(), failsWith(cmath_err_tooFewPoints)},
        {"one point fewer than a sample",
         [](const Family& f) { return Points(f.clean.begin(), f.clean.begin() + (f.sample - 1)); }, defaults(),
         failsWith(cmath_err_tooFewPoints)},
        {"all points equal", [](const Family& f) { return Points(f.clean.size(), cmath_vect{2.5, -1.5}); },
         defaults(), failsWith(cmath_err_degenerate)},
        {"collinear points",
         [](const Family& f) {
             Points p;
             for (std::size_t i = 0; i < f.clean.size(); ++i) p.push_back({0.5 * i, 1.0 - 0.25 * i});
             return p;
         },
         defaults(),
         [](const Family& f, uint32_t) {
             return std::string(f.name) == "line" ? Expectation{Expect::finite} : Expectation{Expect::code, cmath_err_degenerate};
         }},
        {"every point twice", [](const Family& f) { auto p = f.clean; p.insert(p.end(), f.clean.begin(), f.clean.end()); return p; },
         defaults(), always({Expect::clean})},
        // A squared distance that overflows: the consensus start gives the
        // point weight 0 and Tukey's loss keeps it there, so with a fixed
        // scale the rest fit exactly as alone; the plain start fits it with
        // the rest and fails.
        {"Tukey, fixed scale, one point at 1e300", [](const Family& f) { return plus(f.clean, {1e300, -1e300}); },
         [](cfit_robustParams& p) { p.loss = cfit_robustLoss_tukey, p.scaleMode = cfit_robustScale_fixed, p.scale = 0.01; },
         [](const Family&, uint32_t start) {
             return start == cfit_robustStart_sampling ? Expectation{Expect::withoutFar}
                                                       : Expectation{Expect::code, cmath_err_degenerate};
         }},
        // Huber's loss grows linearly: the M-estimate leans on the far point
        // (the circle and the ellipse by about 1e-4 here); the line's
        // principal axis turns towards it.
        {"Huber, one point at 1e300", [](const Family& f) { return plus(f.clean, {1e300, -1e300}); }, defaults(),
         [](const Family& f, uint32_t start) {
             if (start == cfit_robustStart_plain) return Expectation{Expect::code, cmath_err_degenerate};
             return std::string(f.name) == "line" ? Expectation{Expect::answered} : Expectation{Expect::finite};
         }},
        // Loss none keeps a far point in the fit; one circle step from the
        // consensus start stays finite, and its squares once made rmsError
        // infinite. The line's moments and the ellipse's step overflow.
        {"loss none, one step, one point at 5e234", [](const Family& f) { return plus(f.clean, {-9.0, 5e234}); },
         [](cfit_robustParams& p) {
             p.loss = cfit_robustLoss_none, p.scaleMode = cfit_robustScale_fixed, p.scale = 2.0, p.maxIterations = 1;
         },
         [](const Family& f, uint32_t start) {
             if (start == cfit_robustStart_plain) return Expectation{Expect::code, cmath_err_degenerate};
             return std::string(f.name) == "circle" ? Expectation{Expect::finite} : Expectation{Expect::answered};
         }},
        {"fixed scale 0", [](const Family& f) { return f.clean; },
         [](cfit_robustParams& p) { p.scaleMode = cfit_robustScale_fixed, p.scale = 0.0; },
         failsWith(csys_err_badArgument)},
        {"fixed scale NaN", [](const Family& f) { return f.clean; },
         [](cfit_robustParams& p) { p.scaleMode = cfit_robustScale_fixed, p.scale = kNaN; },
         failsWith(csys_err_badArgument)},
        {"fixed scale infinite", [](const Family& f) { return f.clean; },
         [](cfit_robustParams& p) { p.scaleMode = cfit_robustScale_fixed, p.scale = kInf; },
         failsWith(csys_err_badArgument)},
        {"loss 4", [](const Family& f) { return f.clean; }, [](cfit_robustParams& p) { p.loss = 4; },
         failsWith(cmath_err_badMode)},
        {"scale mode 2", [](const Family& f) { return f.clean; }, [](cfit_robustParams& p) { p.scaleMode = 2; },
         failsWith(cmath_err_badMode)},
        {"start 2", [](const Family& f) { return f.clean; }, [](cfit_robustParams& p) { p.start = 2; },
         failsWith(cmath_err_badMode)},
        // The bad parameter is reported before the bad point.
        {"loss 4 and a NaN point", [](const Family& f) { return with(f.clean, 1, {kNaN, kNaN}); },
         [](cfit_robustParams& p) { p.loss = 4; }, failsWith(cmath_err_badMode)},
    };
    for (const double s : {1e150, 1e-150, 1e300, 1e-300}) {
        out.push_back({"every point scaled by 1e" + std::to_string(static_cast<int>(std::lround(std::log10(s)))),
                       [s](const Family& f) { return scaled(f.clean, s); }, defaults(),
                       always({Expect::clean, 0, s})});
    }
    return out;
}

bool finiteShape(const Shape& s) {
    for (double x : s.lengths)
        if (!std::isfinite(x)) return false;
    for (double x : s.free)
        if (!std::isfinite(x)) return false;
    return true;
}

// The shape of the case against the clean shape times scale: lengths to
// 1e-8 of the clean shape's size, directions to 1e-8.
void expectScaledShape(const Shape& got, const Shape& clean, double scale) {
    ASSERT_EQ(got.lengths.size(), clean.lengths.size());
    double size = 1.0;
    for (double x : clean.lengths) size = std::max(size, std::abs(x));
    for (std::size_t i = 0; i < got.lengths.size(); ++i)
        EXPECT_NEAR(got.lengths[i] / scale, clean.lengths[i], 1e-8 * size) << "length " << i;
    for (std::size_t i = 0; i < got.free.size(); ++i) EXPECT_NEAR(got.free[i], clean.free[i], 1e-8) << "direction " << i;
}

// One case of one family: the code, or the result it must reach.
void checkCase(const Family& family, const Case& c, uint32_t start, bool vectorForm) {
    cfit_robustParams params;
    cfit_robustParams_init(&params);
    params.start = start;
    params.seed = 1;
    c.params(params);
    const Points points = c.points(family);
    const Expectation e = c.expect(family, start);
    const Outcome got = family.fit(points, params, vectorForm);
    if (e.kind == Expect::answered && got.code < 0) {
        EXPECT_TRUE(got.recordUntouched) << cfit_resultName(got.code);
        return;
    }
    if (e.kind == Expect::code) {
        EXPECT_EQ(got.code, e.code) << cfit_resultName(got.code);
        EXPECT_TRUE(got.recordUntouched);
        for (double w : got.weights) EXPECT_EQ(w, kUntouched);
        if (vectorForm) {
            EXPECT_EQ(got.weights.size(), 1u);
        }
        return;
    }
    ASSERT_EQ(got.code, 0) << cfit_resultName(got.code);
    EXPECT_TRUE(finiteShape(got.shape));
    EXPECT_TRUE(std::isfinite(got.scale) && got.scale > 0.0) << got.scale;
    EXPECT_TRUE(std::isfinite(got.rmsError)) << got.rmsError;
    ASSERT_EQ(got.weights.size(), points.size());
    for (double w : got.weights) EXPECT_TRUE(w >= 0.0 && w <= 1.0) << w;
    EXPECT_EQ(got.inlierCount + static_cast<int32_t>(got.ignored.size()), static_cast<int32_t>(points.size()));
    if (e.kind == Expect::finite || e.kind == Expect::answered) return;
    const Outcome clean = family.fit(family.clean, params, vectorForm);
    ASSERT_EQ(clean.code, 0);
    expectScaledShape(got.shape, clean.shape, e.scale);
    if (e.kind == Expect::withoutFar) {
        ASSERT_FALSE(got.ignored.empty());
        EXPECT_EQ(got.ignored.back(), static_cast<int32_t>(points.size()) - 1);
        EXPECT_EQ(got.weights.back(), 0.0);
        EXPECT_EQ(got.inlierCount, static_cast<int32_t>(family.clean.size()));
    }
}

TEST(RobustBadInput, EveryFitAnswersEveryCase) {
    for (const Family& family : families()) {
        for (const uint32_t start : {cfit_robustStart_plain, cfit_robustStart_sampling}) {
            for (const bool vectorForm : {false, true}) {
                for (const Case& c : cases()) {
                    SCOPED_TRACE(std::string(family.name) + ", " + c.name +
                                 (start ? ", consensus start" : ", plain start") + (vectorForm ? ", vector" : ", array"));
                    checkCase(family, c, start, vectorForm);
                }
            }
        }
    }
}

}  // namespace
