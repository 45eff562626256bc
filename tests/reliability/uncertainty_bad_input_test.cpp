// Uncertainty at the edge of the double range, the cases the fuzz target
// found: a figure beyond the range is +infinity (sigma of a line 1e308 off
// its points), and a covariance that cannot be formed at all (a
// translation's derivative overflowing beside a huge centroid) is
// csys_err_overflow with the record untouched, never NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "cfit.h"

namespace {

constexpr double kMax = std::numeric_limits<double>::max();

bool untouched(const cfit_uncertainty& u) {
    cfit_uncertainty filled;
    std::memset(&filled, 0xA5, sizeof filled);
    return std::memcmp(&u, &filled, sizeof u) == 0;
}

TEST(UncertaintyBadInput, SigmaBeyondTheRangeIsInfinite) {
    std::vector<cmath_vect> points;
    for (int i = 0; i < 12; ++i) points.push_back({static_cast<double>(i), 0.1 * std::sin(i)});
    cmath_shapeFLine line{};
    cmath_shapeFLine_initCosSinDistance(&line, 1.0, 0.0, kMax);
    cfit_uncertainty u;
    ASSERT_EQ(cfit_lineUncertainty(points.data(), nullptr, 12, &line, &u), 0);
    EXPECT_EQ(u.sigma, INFINITY);
    EXPECT_EQ(u.degreesOfFreedom, 10);
    for (int i = 0; i < u.count; ++i)
        for (int j = 0; j < u.count; ++j) EXPECT_FALSE(std::isnan(u.covariance[i][j])) << i << " " << j;
}

TEST(UncertaintyBadInput, TranslationDerivativeBeyondTheRangeIsOverflow) {
    // Sources near the origin and one at the top of the range: the
    // centroid is near 8.6e306, where the mapped centroid is still finite
    // but the similarity's derivative of the translation by the angle
    // (76 times the centroid) is not. It once gave a NaN variance of ty.
    std::vector<cmath_vect> source(21, cmath_vect{0.0, 0.0}), target;
    source[0] = {-70.5, 0.0};
    source[7] = {0.0, kMax};
    for (std::size_t i = 0; i < source.size(); ++i) target.push_back({-26.0 + i, 13.0 - 2.0 * i});
    const cmath_xformLinear xform{{5.0, 0.0}, {0.0, 15.0, -76.0, -9.0}};
    for (const uint32_t dof : {3u, 4u, 5u, 6u}) {
        SCOPED_TRACE(dof);
        cfit_uncertainty u;
        std::memset(&u, 0xA5, sizeof u);
        const int32_t code = cfit_pointToPointUncertainty(target.data(), source.data(), nullptr, 21, dof, &xform, &u);
        if (dof == 4) {
            EXPECT_EQ(code, csys_err_overflow);
        }
        if (code == 0) {
            for (int i = 0; i < u.count; ++i)
                for (int j = 0; j < u.count; ++j) EXPECT_FALSE(std::isnan(u.covariance[i][j])) << i << " " << j;
        } else {
            EXPECT_EQ(code, csys_err_overflow);
            EXPECT_TRUE(untouched(u));
        }
    }
}

}  // namespace
