// Allocation failures in the line searches that only larger sets reach (the
// hull-based band and zone searches, the pruned exclusion) and in the
// roundness criteria: the nth allocation fails, n = 1, 2, ... until the
// call succeeds. Each failing call returns the out-of-memory code, leaves
// the roundness record as it was and a line record that destructs cleanly;
// the sanitizer build's leak check sees that the temporaries are released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfit.h"

namespace {

constexpr int64_t kMostAllocations = 5000;  // a loop guard only

// 60 points near a line with a few far off it: enough for the searches
// that start from the hull (32 points and up).
std::vector<cmath_vect> lineWithOutliers() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 60; ++i) {
        const double x = 0.5 * i;
        const double off = (i % 17 == 3) ? 4.0 : 0.01 * ((i * 7) % 5 - 2);
        pts.push_back({10.0 + x, -3.0 + 0.25 * x + off});
    }
    return pts;
}

// 40 points of a lobed profile with two spikes.
std::vector<cmath_vect> lobedProfile() {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 40; ++i) {
        const double a = 2.0 * 3.141592653589793 * i / 40.0;
        const double r = 5.0 + 0.02 * std::cos(3.0 * a) + (i == 7 || i == 23 ? 0.4 : 0.0);
        pts.push_back({1.0 + r * std::cos(a), 2.0 + r * std::sin(a)});
    }
    return pts;
}

// Runs fit with the nth allocation failing for n = 1, 2, ... and checks
// each failure; returns how many calls failed before one succeeded.
template <class Fit>
int64_t sweepAllocations(const std::string& name, Fit&& fit) {
    SCOPED_TRACE(name);
    int64_t failures = 0;
    for (int64_t nth = 1; nth < kMostAllocations; ++nth) {
        csys_testing_failAllocation(nth);
        const int32_t code = fit();
        csys_testing_failAllocation(0);
        if (code >= 0) return failures;
        ++failures;
        EXPECT_EQ(code, csys_err_outOfMemory) << "allocation " << nth;
        if (code != csys_err_outOfMemory) return failures;
    }
    ADD_FAILURE() << "no call succeeded";
    return failures;
}

TEST(LineAllocation, TheSearchesOfLargerSetsReportAFailedAllocation) {
    const auto pts = lineWithOutliers();
    const auto n = static_cast<int32_t>(pts.size());
    struct Case {
        std::string name;
        uint32_t fitMode;
        int32_t numIgnore;
    };
    const std::vector<Case> cases = {
        {"least squares, 2 excluded", 0, 2},
        {"least squares, 4 excluded", 0, 4},
        {"minimum zone, 3 excluded", 1, 3},
        {"minimum zone, none excluded", 1, 0},
    };
    for (const Case& c : cases) {
        cmath_lineFitParams p;
        ASSERT_EQ(cmath_lineFitParams_init(&p), 0);
        p.fitMode = c.fitMode;
        p.numIgnore = c.numIgnore;
        const int64_t failures = sweepAllocations(c.name, [&] {
            cmath_lineFitResult r;
            EXPECT_EQ(cmath_lineFitResult_construct(&r), 0);
            const int32_t code = cmath_lineFit(pts.data(), n, &p, &r);
            if (code < 0) {
                EXPECT_EQ(r.accepted, 0u);
            }
            EXPECT_EQ(cmath_lineFitResult_destruct(&r), 0);
            return code;
        });
        EXPECT_GT(failures, 0) << c.name;
    }
}

TEST(RoundnessAllocation, EveryCriterionReportsAFailedAllocationAndKeepsTheRecord) {
    const auto pts = lobedProfile();
    const auto n = static_cast<int32_t>(pts.size());
    using Criterion = int32_t (*)(const cmath_vect*, int32_t, const cfit_roundnessParams*,
                                  cfit_roundnessResult*);
    struct Case {
        std::string name;
        Criterion criterion;
        int32_t numIgnore;
    };
    const std::vector<Case> cases = {
        {"minimum zone", cfit_minimumZoneCircle, 0},
        {"minimum zone, 2 excluded", cfit_minimumZoneCircle, 2},
        {"circumscribed", cfit_minimumCircumscribedCircle, 0},
        {"circumscribed, 2 excluded", cfit_minimumCircumscribedCircle, 2},
        {"inscribed", cfit_maximumInscribedCircle, 0},
        {"inscribed, 2 excluded", cfit_maximumInscribedCircle, 2},
    };
    for (const Case& c : cases) {
        cfit_roundnessParams p;
        ASSERT_EQ(cfit_roundnessParams_init(&p), 0);
        p.numIgnore = c.numIgnore;
        const int64_t failures = sweepAllocations(c.name, [&] {
            cfit_roundnessResult r;
            EXPECT_EQ(cfit_roundnessResult_construct(&r), 0);
            const cfit_roundnessResult before = r;
            const int32_t code = c.criterion(pts.data(), n, &p, &r);
            if (code < 0) {
                EXPECT_EQ(r.center.x, before.center.x);
                EXPECT_EQ(r.center.y, before.center.y);
                EXPECT_EQ(r.innerRadius, before.innerRadius);
                EXPECT_EQ(r.outerRadius, before.outerRadius);
                EXPECT_EQ(r.ignoredIndices.size, 0);
            }
            EXPECT_EQ(cfit_roundnessResult_destruct(&r), 0);
            return code;
        });
        EXPECT_GT(failures, 0) << c.name;
    }
}

}  // namespace
