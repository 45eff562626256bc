// Allocation failures in the circle entry points the family's own sweeps do
// not reach (the array form's copy, the weighted fits with refinement, the
// algebraic vector form): the nth container allocation fails, n = 1, 2, ...
// until the call succeeds. Each failing call returns the out-of-memory code
// and leaves a record that destructs cleanly; the sanitizer build's leak
// check sees that the temporaries are released.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cfit.h"

namespace {

constexpr int64_t kMostAllocations = 2000;  // a loop guard only

struct Entry {
    std::string name;
    std::function<int32_t(cmath_circleFitResult*)> fit;
};

TEST(CircleAllocation, EveryEntryPointReportsAFailedAllocation) {
    std::vector<cmath_vect> pts;
    for (int i = 0; i < 10; ++i) {
        const double r = 2.0 + (i == 6 ? 0.7 : 0.01 * (i % 3));
        pts.push_back({1.0 + r * std::cos(0.6 * i), -2.0 + r * std::sin(0.6 * i)});
    }
    const std::vector<double> w(pts.size(), 1.5);
    cstd_vector_cmath_vect pv{};
    cstd_vectord wv{};
    ASSERT_EQ(cstd_vector_cmath_vect_construct(&pv, static_cast<int64_t>(pts.size())), 0);
    ASSERT_EQ(cstd_vectord_construct(&wv, static_cast<int64_t>(w.size())), 0);
    std::copy(pts.begin(), pts.end(), pv.data);
    std::copy(w.begin(), w.end(), wv.data);
    const auto n = static_cast<int32_t>(pts.size());
    auto params = [](int32_t numIgnore, uint32_t radiusMode, uint32_t method, uint32_t refine) {
        cmath_circleFitParams p;
        cmath_circleFitParams_init(&p);
        p.numIgnore = numIgnore;
        p.radiusMode = radiusMode;
        p.radius = 2.0;
        p.method = method;
        p.refine = refine;
        return p;
    };
    const cmath_circleFitParams search = params(2, 0, 0, 1), fixed = params(0, 1, 0, 1), taubin = params(0, 0, 2, 1);
    const std::vector<Entry> entries = {
        {"array, search, refined", [&](cmath_circleFitResult* r) { return cmath_circleFit(pts.data(), n, &search, r); }},
        {"weighted array, fixed radius",
         [&](cmath_circleFitResult* r) { return cmath_circleFitWeighted(pts.data(), n, w.data(), &fixed, r); }},
        {"weighted vector, Taubin, refined",
         [&](cmath_circleFitResult* r) { return cmath_circleFitWeightedVector(&pv, &wv, &taubin, r); }},
        {"algebraic vector, corrected Taubin",
         [&](cmath_circleFitResult* r) { return cf_algebraicCircleFitWeightedVector(&pv, &wv, 4, r); }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        int64_t failures = 0;
        for (int64_t nth = 1; nth < kMostAllocations; ++nth) {
            cmath_circleFitResult r;
            ASSERT_EQ(cmath_circleFitResult_construct(&r), 0);
            csys_testing_failAllocation(nth);
            const int32_t code = e.fit(&r);
            csys_testing_failAllocation(0);
            EXPECT_EQ(cmath_circleFitResult_destruct(&r), 0);
            if (code >= 0) break;
            ++failures;
            ASSERT_EQ(code, csys_err_outOfMemory) << "allocation " << nth;
        }
        EXPECT_GT(failures, 0);
    }
    cstd_vectord_destruct(&wv);
    cstd_vector_cmath_vect_destruct(&pv);
}

}  // namespace
