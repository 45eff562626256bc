// The roundness criteria of cfit.hpp: any range of points, the options
// reaching the C search, the circles of the value and failures as Status.
#include <cmath>
#include <list>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.hpp"

namespace {

constexpr double kTight = 1e-9;
constexpr double kPi = 3.14159265358979323846;

// A three-lobed profile about (2, 1): radius 4 +- 0.01, and one burr
// outside (index 12) on a valley.
std::list<cmath_vect> lobedWithBurr(bool burred = true) {
    std::list<cmath_vect> pts;
    for (int i = 0; i < 24; ++i) {
        const double a = i * kPi / 12.0;
        const double r = 4.0 + 0.01 * std::cos(3.0 * a);
        pts.push_back({2.0 + r * std::cos(a), 1.0 + r * std::sin(a)});
    }
    auto burr = std::next(pts.begin(), 12);
    if (burred) *burr = {2.0 + 1.2 * (burr->x - 2.0), 1.0 + 1.2 * (burr->y - 1.0)};
    return pts;
}

TEST(CfitHppRoundness, CriteriaOnAListWithTheBurrExcluded) {
    cfit::RoundnessOptions o;
    o.numIgnore = 1;
    const auto zone = cfit::roundness(lobedWithBurr(), o);
    ASSERT_TRUE(zone.ok()) << zone.status().name();
    EXPECT_NEAR(zone->center.x, 2.0, kTight);
    EXPECT_NEAR(zone->center.y, 1.0, kTight);
    EXPECT_NEAR(zone->roundness, 0.02, kTight);  // the lobes' peak to valley
    EXPECT_EQ(zone->ignoredIndices, std::vector<int>{12});
    EXPECT_EQ(zone->outerCircle().radius, zone->outerRadius);

    const auto mcc = cfit::minimumCircumscribedCircle(lobedWithBurr(), o);
    ASSERT_TRUE(mcc.ok()) << mcc.status().name();
    EXPECT_NEAR(mcc->outerRadius, 4.01, kTight);  // the three peaks, 120 degrees apart
    EXPECT_EQ(mcc->ignoredIndices, std::vector<int>{12});

    // The burr sits on a valley; without it the circle touches all three.
    const auto mic = cfit::maximumInscribedCircle(lobedWithBurr(false));
    ASSERT_TRUE(mic.ok()) << mic.status().name();
    EXPECT_NEAR(mic->innerRadius, 3.99, kTight);  // the three valleys
    EXPECT_TRUE(mic->ignoredIndices.empty());
}

TEST(CfitHppRoundness, FailuresAsStatus) {
    const std::vector<cmath_vect> line{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
    EXPECT_EQ(cfit::roundness(line).status().code(), cmath_err_degenerate);
    EXPECT_EQ(cfit::maximumInscribedCircle(std::vector<cmath_vect>{{0, 0}, {1, 0}}).status().code(),
              cmath_err_tooFewPoints);
    cfit::RoundnessOptions o;
    o.numIgnore = -1;
    EXPECT_EQ(cfit::minimumCircumscribedCircle(line, o).status().code(), cmath_err_badNumIgnore);
}

}  // namespace
