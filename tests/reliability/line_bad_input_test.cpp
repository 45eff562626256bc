// Bad input for the line entry points, in every search (least squares with
// and without exclusion, band exclusion, minimum zone) and both forms: every
// case answers with a code, and a success with a finite error reports a
// finite unit-direction line and in-range excluded indices.
// A NaN coordinate may come back as a NaN error, accepted: that is the
// documented acceptance rule, kept.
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

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr uint32_t kStale = 7;

using ScopedResult =
    cfit_test::Scoped<cmath_lineFitResult, cmath_lineFitResult_construct, cmath_lineFitResult_destruct>;

using cfit_test::PointVector;

// Eight points near y = 0.5 x + 1 (scaled by s), one of them off the line.
std::vector<cmath_vect> row(double s = 1.0) {
    std::vector<cmath_vect> out;
    for (int i = 0; i < 8; ++i) out.push_back({s * i, s * (0.5 * i + 1.0 + (i == 5 ? 0.7 : 0.01 * (i % 3)))});
    return out;
}

std::vector<cmath_vect> rowWith(std::size_t i, cmath_vect p) {
    auto out = row();
    out[i] = p;
    return out;
}

struct Search {
    const char* name;
    int32_t fitMode, numIgnore;
};
constexpr Search kSearches[] = {
    {"least squares", 0, 0}, {"exhaustive, 2 excluded", 0, 2}, {"band, 4 excluded", 0, 4},
    {"minimum zone", 1, 0},  {"minimum zone, 2 excluded", 1, 2},
};

struct Case {
    std::string name;
    std::vector<cmath_vect> points;
    std::optional<int32_t> code;  // for every search; none: any sound answer
};

void expectSound(int32_t code, const cmath_lineFitResult& r, std::size_t count, int32_t numIgnore) {
    if (code < 0) {
        EXPECT_EQ(r.accepted == 1u, false) << code;  // a failure never accepts
        return;
    }
    // A NaN point may give a NaN error, which counts as accepted; +infinity
    // (no set tried) never is.
    if (std::isnan(r.rmsError)) {
        EXPECT_EQ(r.accepted, 1u);
        return;
    }
    if (std::isinf(r.rmsError)) {
        EXPECT_EQ(r.accepted, 0u);
        return;
    }
    const cmath_shapeFLine& l = r.line;
    EXPECT_TRUE(std::isfinite(l.cosine) && std::isfinite(l.sine) && std::isfinite(l.distance)) << l.distance;
    EXPECT_NEAR(l.cosine * l.cosine + l.sine * l.sine, 1.0, 1e-12);
    EXPECT_EQ(r.ignoredIndices.size, numIgnore);
    for (int64_t k = 0; k < r.ignoredIndices.size; ++k) {
        EXPECT_GE(r.ignoredIndices.data[k], 0);
        EXPECT_LT(r.ignoredIndices.data[k], static_cast<int32_t>(count));
    }
}

TEST(LineBadInput, EverySearchAnswersEveryCase) {
    const std::vector<Case> cases = {
        {"ordinary points", row(), 0},
        {"no points", {}, cmath_err_degenerate},
        {"one point", {row()[0]}, cmath_err_degenerate},
        {"all points equal", std::vector<cmath_vect>(6, cmath_vect{2, 3}), cmath_err_degenerate},
        {"duplicated points", [] { auto p = row(); p.insert(p.end(), p.begin(), p.end()); return p; }(), 0},
        {"NaN x", rowWith(2, {kNaN, 1}), std::nullopt},
        {"NaN y", rowWith(5, {1, kNaN}), std::nullopt},
        {"infinite x", rowWith(0, {kInf, 1}), std::nullopt},
        {"infinite y", rowWith(7, {1, -kInf}), std::nullopt},
        {"all NaN", std::vector<cmath_vect>(6, cmath_vect{kNaN, kNaN}), std::nullopt},
        {"coordinates near 1e300", row(1e300), std::nullopt},
        {"one point at 1e300", rowWith(3, {1e300, -1e300}), std::nullopt},
        {"coordinates near 1e-300", row(1e-300), std::nullopt},
    };
    for (const Case& c : cases) {
        for (const Search& s : kSearches) {
            for (bool vector : {false, true}) {
                SCOPED_TRACE(c.name + ", " + s.name + (vector ? ", vector" : ", array"));
                cmath_lineFitParams p;
                ASSERT_EQ(cmath_lineFitParams_init(&p), 0);
                p.fitMode = s.fitMode;
                p.numIgnore = s.numIgnore;
                ScopedResult r;
                r->accepted = kStale;
                int32_t code;
                if (vector) {
                    const PointVector v(c.points);
                    code = cmath_lineFitVector(&v.v, &p, r.get());
                } else {
                    code = cmath_lineFit(c.points.data(), static_cast<int32_t>(c.points.size()), &p, r.get());
                }
                // Fewer points than numIgnore: the exhaustive search tries no set.
                const bool nothingTried = s.fitMode == 0 && s.numIgnore > 0 && s.numIgnore < 4 &&
                                          c.points.size() < static_cast<std::size_t>(s.numIgnore);
                if (nothingTried) {
                    EXPECT_EQ(code, 0);
                    EXPECT_EQ(r->rmsError, kInf);
                } else if (c.code) {
                    EXPECT_EQ(code, *c.code);
                }
                expectSound(code, r.value, c.points.size(), s.numIgnore);
            }
        }
    }
}

// numIgnore at, above and far above the point count, counts of the array
// form, parameters and pointers.
TEST(LineBadInput, ArgumentsAreChecked) {
    const auto pts = row();
    const auto n = static_cast<int32_t>(pts.size());
    for (int32_t numIgnore : {n - 1, n, n + 1, std::numeric_limits<int32_t>::max()}) {
        for (int32_t mode : {0, 1}) {
            SCOPED_TRACE("numIgnore " + std::to_string(numIgnore) + ", mode " + std::to_string(mode));
            cmath_lineFitParams p;
            ASSERT_EQ(cmath_lineFitParams_init(&p), 0);
            p.numIgnore = numIgnore;
            p.fitMode = mode;
            ScopedResult r;
            r->accepted = kStale;
            const int32_t code = cmath_lineFit(pts.data(), n, &p, r.get());
            // One kept point is a band of width 0 for the minimum zone, too
            // few for least squares; none kept is degenerate in both.
            if (mode == 1 && numIgnore == n - 1) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(r->rmsError, 0.0);
                EXPECT_EQ(r->accepted, 1u);
                expectSound(code, r.value, pts.size(), numIgnore);
            } else {
                EXPECT_EQ(code, cmath_err_degenerate);
                EXPECT_EQ(r->rmsError, kInf);
                EXPECT_EQ(r->accepted, 0u);
            }
        }
    }

    cmath_lineFitParams p;
    ASSERT_EQ(cmath_lineFitParams_init(&p), 0);
    ScopedResult r;
    r->accepted = kStale;
    EXPECT_EQ(cmath_lineFit(pts.data(), -1, &p, r.get()), csys_err_badArgument);
    EXPECT_EQ(cmath_lineFit(pts.data(), std::numeric_limits<int32_t>::min(), &p, r.get()), csys_err_badArgument);
    EXPECT_EQ(cmath_lineFit(nullptr, std::numeric_limits<int32_t>::max(), &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(cmath_lineFit(nullptr, 3, &p, r.get()), csys_err_nullPointer);
    EXPECT_EQ(r->accepted, kStale);

    cmath_lineFitParams bad = p;
    bad.rmsLimit = -1.0;
    bad.numIgnore = -1;
    bad.fitMode = 2;
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &bad, r.get()), cmath_err_badRmsLimit);
    bad.rmsLimit = kNaN;  // passes
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &bad, r.get()), cmath_err_badNumIgnore);
    bad.numIgnore = std::numeric_limits<int32_t>::min();
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &bad, r.get()), cmath_err_badNumIgnore);
    bad.numIgnore = 0;
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &bad, r.get()), cmath_err_badMode);
    EXPECT_EQ(r->accepted, kStale);
    bad.fitMode = 0;  // a NaN limit accepts every fit
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &bad, r.get()), 0);
    EXPECT_EQ(r->accepted, 1u);

    const PointVector v(pts);
    const int32_t null = csys_err_nullPointer;
    EXPECT_EQ(cmath_lineFitParams_init(nullptr), null);
    EXPECT_EQ(cmath_lineFitParams_validate(nullptr), null);
    EXPECT_EQ(cmath_lineFitResult_construct(nullptr), null);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(nullptr, r.get()), null);
    EXPECT_EQ(cmath_lineFitResult_constructCopy(r.get(), nullptr), null);
    EXPECT_EQ(cmath_lineFitResult_assign(nullptr, r.get()), null);
    EXPECT_EQ(cmath_lineFitResult_assign(r.get(), nullptr), null);
    EXPECT_EQ(cmath_lineFitResult_reset(nullptr), null);
    EXPECT_EQ(cmath_lineFitResult_destruct(nullptr), 0);
    EXPECT_EQ(cmath_lineFit(pts.data(), n, nullptr, r.get()), null);
    EXPECT_EQ(cmath_lineFit(pts.data(), n, &p, nullptr), null);
    EXPECT_EQ(cmath_lineFitVector(nullptr, &p, r.get()), null);
    EXPECT_EQ(cmath_lineFitVector(&v.v, nullptr, r.get()), null);
    EXPECT_EQ(cmath_lineFitVector(&v.v, &p, nullptr), null);
}

}  // namespace
