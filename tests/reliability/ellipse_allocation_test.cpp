// Allocation failures in the ellipse entry points the family's own sweep
// does not reach (the vector form and the fixed-point fit): the nth
// container allocation fails, n = 1, 2, ... until the call succeeds. Each
// failing call returns the out-of-memory code, accepts nothing and leaves a
// record that destructs cleanly; the sanitizer build's leak check sees that
// the temporaries are released. The direct fit of all points allocates
// nothing, so its first call succeeds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfit.h"

namespace {

constexpr int64_t kMostAllocations = 2000;  // a loop guard only

TEST(EllipseAllocation, VectorAndFixedPointFitsReportAFailedAllocation) {
    std::vector<cmath_vect> pts;
    std::vector<cmath_vect32_8> fixed;
    for (int i = 0; i < 9; ++i) {
        const double k = i == 5 ? 1.2 : 1.0 + 0.01 * (i % 3);
        const cmath_vect p{3.0 * k * std::cos(0.7 * i), 2.0 * k * std::sin(0.7 * i)};
        pts.push_back(p);
        fixed.push_back({static_cast<int32_t>(std::lround(p.x * 256)), static_cast<int32_t>(std::lround(p.y * 256))});
    }
    cstd_vector_cmath_vect v{};
    ASSERT_EQ(cstd_vector_cmath_vect_construct(&v, static_cast<int64_t>(pts.size())), 0);
    std::copy(pts.begin(), pts.end(), v.data);
    const auto n = static_cast<int32_t>(pts.size());
    const struct {
        const char* name;
        int32_t numIgnore;
        bool allocates;
        std::function<int32_t(const cmath_ellipseFitParams*, cmath_ellipseFitResult*)> fit;
    } entries[] = {
        {"vector", 0, false, [&](auto* p, auto* r) { return cmath_ellipseFitVector(&v, p, r); }},
        {"vector, 2 excluded", 2, true, [&](auto* p, auto* r) { return cmath_ellipseFitVector(&v, p, r); }},
        {"fixed point", 0, true, [&](auto* p, auto* r) { return cmath_ellipseFit32_8(fixed.data(), n, p, r); }},
    };
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        cmath_ellipseFitParams p;
        ASSERT_EQ(cmath_ellipseFitParams_init(&p), 0);
        p.numIgnore = e.numIgnore;
        int64_t failures = 0;
        for (int64_t nth = 1; nth < kMostAllocations; ++nth) {
            cmath_ellipseFitResult r;
            ASSERT_EQ(cmath_ellipseFitResult_construct(&r), 0);
            csys_testing_failAllocation(nth);
            const int32_t code = e.fit(&p, &r);
            csys_testing_failAllocation(0);
            const uint32_t accepted = r.accepted;
            EXPECT_EQ(cmath_ellipseFitResult_destruct(&r), 0);
            if (code >= 0) {
                EXPECT_EQ(accepted, 1u);
                break;
            }
            ++failures;
            ASSERT_EQ(code, csys_err_outOfMemory) << "allocation " << nth;
            EXPECT_EQ(accepted, 0u);
        }
        EXPECT_EQ(failures > 0, e.allocates);
    }
    cstd_vector_cmath_vect_destruct(&v);
}

}  // namespace
