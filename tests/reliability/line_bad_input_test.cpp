// Bad input for the line entry points, in every search (least squares with
// and without exclusion, band exclusion, minimum zone) and both forms: every
// case answers with a code, and a success reports a finite unit-direction
// line, a finite error and in-range excluded indices (the one exception:
// the exhaustive search with fewer points than it is to exclude tries no
// set and reports +infinity, not accepted).
#include <gtest/gtest.h>

#include <algorithm>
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
    // Never a success with a NaN error; +infinity (no set tried) is never
    // accepted.
    EXPECT_FALSE(std::isnan(r.rmsError));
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

// Extreme magnitudes. A good row (a straightness profile with one burr)
// gets one point far out, or is scaled as a whole; each search either
// fits the right shape or fails with cmath_err_degenerate and the record
// cfit.h documents for it (rmsError +infinity, accepted 0, the line as it
// was, no new excluded indices).
std::vector<cmath_vect> goodRow() {
    std::vector<cmath_vect> out;
    for (int i = 0; i < 40; ++i)
        out.push_back({0.25 * i, 0.5 * (0.25 * i) + 1.0 + 0.001 * ((i * 7) % 5 - 2) + (i == 5 ? 3.0 : 0.0)});
    return out;
}

constexpr cmath_shapeFLine kSentinel{-7.0, 0.6, 0.8, 0.9272952180016122, -0.8, 0.6};
constexpr uint32_t kStaleAccepted = 7;
const std::vector<int32_t> kStaleIndices{-3, -4};

struct Outcome {
    int32_t code;
    cmath_lineFitResult* r;
};

std::vector<int32_t> ignoredOf(const cmath_lineFitResult& r) {
    return {r.ignoredIndices.data, r.ignoredIndices.data + r.ignoredIndices.size};
}

std::vector<int32_t> sorted(std::vector<int32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
}

int32_t fitInto(const std::vector<cmath_vect>& pts, int32_t mode, int32_t numIgnore, ScopedResult& r) {
    cmath_lineFitParams p;
    cmath_lineFitParams_init(&p);
    p.fitMode = mode;
    p.numIgnore = numIgnore;
    r->accepted = kStaleAccepted;
    r->line = kSentinel;
    cstd_vector32_resize(&r->ignoredIndices, 0);
    for (int32_t i : kStaleIndices) cstd_vector32_pushBack(&r->ignoredIndices, &i);
    return cmath_lineFit(pts.data(), static_cast<int32_t>(pts.size()), &p, r.get());
}

// A kept set of the exhaustive search that determines no line (squares
// that underflow to zero) fails it with acceptance and indices as they
// were; a band search without a band, and any fit whose line or error is
// not finite, clear acceptance and leave no new indices.
void expectDocumentedFailure(int32_t code, const cmath_lineFitResult& r, bool exhaustive) {
    EXPECT_EQ(code, cmath_err_degenerate);
    const auto ignored = ignoredOf(r);
    if (exhaustive && r.accepted == kStaleAccepted) {
        EXPECT_EQ(ignored, kStaleIndices);
        if (!std::isinf(r.rmsError)) return;  // the best set so far
    } else {
        EXPECT_EQ(r.accepted, 0u);
        EXPECT_TRUE(ignored.empty() || ignored == kStaleIndices);
    }
    EXPECT_EQ(r.rmsError, kInf);
    EXPECT_EQ(r.line.distance, kSentinel.distance);
    EXPECT_EQ(r.line.cosine, kSentinel.cosine);
}

struct Extreme {
    const char* name;
    int32_t fitMode, numIgnore;
};
constexpr Extreme kExtremeSearches[] = {
    {"least squares", 0, 0},      {"exhaustive, 1", 0, 1}, {"exhaustive, 2", 0, 2},
    {"band, 5", 0, 5},            {"minimum zone", 1, 0},  {"minimum zone, 1", 1, 1},
    {"minimum zone, 2", 1, 2},
};

// One point far out: with exclusion it goes and the rest fit as they fit
// without it (as well, for the band searches, whose extra directions may
// find a better band); without exclusion the line runs to it.
TEST(LineBadInput, OneFarPointAmongGoodOnes) {
    const auto good = goodRow();
    for (const double far : {1e8, 1e10, 1e20, 1e78, 1e154, 1e300}) {
        auto pts = good;
        constexpr int32_t kFarIndex = 17;
        pts.insert(pts.begin() + kFarIndex, cmath_vect{far, -far});
        for (const Extreme& s : kExtremeSearches) {
            SCOPED_TRACE(std::to_string(far) + ", " + s.name);
            ScopedResult r, ref;
            const int32_t code = fitInto(pts, s.fitMode, s.numIgnore, r);
            if (code < 0) {
                expectDocumentedFailure(code, r.value, s.fitMode == 0 && s.numIgnore <= 3);
                continue;
            }
            ASSERT_EQ(code, 0);
            EXPECT_TRUE(std::isfinite(r->rmsError));
            EXPECT_TRUE(std::isfinite(r->line.cosine) && std::isfinite(r->line.sine) &&
                        std::isfinite(r->line.distance));
            if (s.numIgnore == 0) {
                // Along the way from the row to the far point.
                const double toward = std::fabs(r->line.cosine * (-far) - r->line.sine * far) / (far * std::sqrt(2.0));
                EXPECT_LT(toward, 1e-6);
                continue;
            }
            const auto ignored = sorted(ignoredOf(r.value));
            EXPECT_TRUE(std::binary_search(ignored.begin(), ignored.end(), kFarIndex));
            ASSERT_EQ(fitInto(good, s.fitMode, s.numIgnore - 1, ref), 0);
            if (s.fitMode == 0 && s.numIgnore <= 3) {
                // The same sets are tried, less the far point's.
                std::vector<int32_t> expected;
                for (int32_t i : sorted(ignoredOf(ref.value))) expected.push_back(i < kFarIndex ? i : i + 1);
                expected.push_back(kFarIndex);
                EXPECT_EQ(ignored, sorted(expected));
                EXPECT_NEAR(r->rmsError, ref->rmsError, 1e-9 * ref->rmsError);
                EXPECT_NEAR(r->line.cosine, ref->line.cosine, 1e-9);
                EXPECT_NEAR(r->line.sine, ref->line.sine, 1e-9);
                EXPECT_NEAR(r->line.distance, ref->line.distance, 1e-9);
            } else {
                EXPECT_LE(r->rmsError, ref->rmsError * (1 + 1e-9));
            }
        }
    }
}

// All points scaled: the fit of the scaled row is the scaled fit of the
// row, or, where squares overflow or underflow, the documented failure.
TEST(LineBadInput, AllPointsScaled) {
    const auto good = goodRow();
    for (const double scale : {1e150, 1e-150, 1e300, 1e-300}) {
        std::vector<cmath_vect> pts;
        for (const cmath_vect& p : good) pts.push_back({p.x * scale, p.y * scale});
        for (const Extreme& s : kExtremeSearches) {
            SCOPED_TRACE(std::to_string(scale) + ", " + s.name);
            ScopedResult r, ref;
            ASSERT_EQ(fitInto(good, s.fitMode, s.numIgnore, ref), 0);
            const int32_t code = fitInto(pts, s.fitMode, s.numIgnore, r);
            if (code < 0) {
                expectDocumentedFailure(code, r.value, s.fitMode == 0 && s.numIgnore <= 3);
                continue;
            }
            ASSERT_EQ(code, 0);
            // Zones that tie to rounding may exclude other points equally well.
            if (s.fitMode == 1 && s.numIgnore > 0) {
                EXPECT_NEAR(r->rmsError / scale, ref->rmsError, 1e-9 * ref->rmsError);
                continue;
            }
            EXPECT_EQ(sorted(ignoredOf(r.value)), sorted(ignoredOf(ref.value)));
            EXPECT_NEAR(r->rmsError / scale, ref->rmsError, 1e-9 * ref->rmsError);
            EXPECT_NEAR(r->line.cosine, ref->line.cosine, 1e-9);
            EXPECT_NEAR(r->line.sine, ref->line.sine, 1e-9);
            EXPECT_NEAR(r->line.distance / scale, ref->line.distance, 1e-9 * (1 + std::fabs(ref->line.distance)));
        }
    }
}

}  // namespace
