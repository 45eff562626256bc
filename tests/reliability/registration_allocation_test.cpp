// Allocation failures in every registration entry point: the nth container
// allocation of a call fails, for n = 1, 2, ... until the call succeeds.
// Each failing call returns the out-of-memory code and leaves the result
// record as it was (valid to destruct); the sanitizer build's leak check
// sees that the temporaries are released. A call that allocates nothing
// succeeds at n = 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cfit.h"
#include "test_support.hpp"

namespace {

// Runs each registration call again and again with a later allocation failing each time, and
// counts the failures it took to reach success. Data owns the shared inputs, intoResult wraps a
// fit with the making and destroying of its result record, and sweep arms the failure hook, makes
// the call and disarms the hook. The hook is state outside the call, so it must be set just before
// and cleared just after. The test lists the calls as entries, each marked with whether it is
// expected to allocate at all.
constexpr uint32_t kStale = 7;
// The loop stops at 999 tries, so a call with 999 or more allocations would be reported as never
// succeeding.
constexpr int64_t kMostAllocations = 1000;  // a loop guard only

// Fails each allocation of call in turn; returns how many failed.
int64_t sweep(const std::function<int32_t(uint32_t& accepted)>& call) {
    // For a call with three allocations, tries 1 to 3 fail in turn, try 4 never reaches its
    // failing allocation and returns 0, and the result is 4 - 1 = 3.
    for (int64_t nth = 1; nth < kMostAllocations; ++nth) {
        uint32_t accepted = kStale;
        csys_testing_failAllocation(nth);
        const int32_t code = call(accepted);
        // Disarmed before anything else runs, so a count that was not used up cannot hit a later
        // allocation outside the call.
        csys_testing_failAllocation(0);
        if (code == 0) return nth - 1;
        EXPECT_EQ(code, csys_err_outOfMemory) << "allocation " << nth;
        EXPECT_EQ(accepted, kStale) << "allocation " << nth;
        // Any other code would probably repeat on every try, so the sweep gives up. The -1 then
        // fails the caller's check as well, whether it wants 0 or more than 0.
        if (code != csys_err_outOfMemory) return -1;
    }
    ADD_FAILURE() << "the call never succeeded";
    return -1;
}

// Holds every input twice, as std::vector for the array forms and as the library's vector for the
// vector forms. The lambdas in the test refer to one shared object, which must outlive them.
struct Data {
    std::vector<cmath_vect> target, source, points;
    std::vector<cmath_shapeFLine> lines;
    std::vector<double> weights;
    cstd_vector_cmath_vect targetV{}, sourceV{}, pointsV{};
    cstd_vector_cmath_shapeFLine linesV{};
    cstd_vectord weightsV{};

    Data() {
        for (int i = 0; i < 6; ++i) {
            const cmath_vect b{std::cos(i) * 3.0, std::sin(1.7 * i) * 2.0};
            source.push_back(b);
            // A rotation with cosine 0.8 and sine 0.6 and a shift of (3, -1), plus a drift of 0.01
            // per index in x that keeps the fit from being exact. For i = 0 the source (3, 0)
            // becomes (5.4, 0.8).
            target.push_back({0.8 * b.x - 0.6 * b.y + 3.0 + 0.01 * i, 0.6 * b.x + 0.8 * b.y - 1.0});
            weights.push_back(1.0 + 0.25 * i);
            cmath_shapeFLine line;
            // Two directions are needed: with parallel lines the point-to-line solve is singular,
            // and the sweep would stop at that code instead of reaching a success.
            const double angle = i < 3 ? 0.1 : 1.7;
            EXPECT_EQ(cmath_shapeFLine_initCosSinDistance(&line, std::cos(angle), std::sin(angle), 0.3 * i), 0);
            lines.push_back(line);
            points.push_back({b.x + 0.05, b.y - 0.02});
        }
        fill(targetV, target, cstd_vector_cmath_vect_construct);
        fill(sourceV, source, cstd_vector_cmath_vect_construct);
        fill(pointsV, points, cstd_vector_cmath_vect_construct);
        fill(linesV, lines, cstd_vector_cmath_shapeFLine_construct);
        fill(weightsV, weights, cstd_vectord_construct);
    }
    // The library vectors own their buffers, so a memberwise copy would have them destroyed twice.
    Data(const Data&) = delete;
    Data& operator=(const Data&) = delete;
    ~Data() {
        cstd_vector_cmath_vect_destruct(&targetV);
        cstd_vector_cmath_vect_destruct(&sourceV);
        cstd_vector_cmath_vect_destruct(&pointsV);
        cstd_vector_cmath_shapeFLine_destruct(&linesV);
        cstd_vectord_destruct(&weightsV);
    }
    int32_t n() const { return static_cast<int32_t>(target.size()); }

private:
    template <class V, class E>
    static void fill(V& v, const std::vector<E>& values, int32_t (*construct)(V*, int64_t)) {
        EXPECT_EQ(construct(&v, static_cast<int64_t>(values.size())), 0);
        // Writes straight into the buffer, which construct must already have sized for all the
        // values.
        std::copy(values.begin(), values.end(), v.data);
    }
};

template <class Result, int32_t (*Construct)(Result*), int32_t (*Destruct)(Result*)>
std::function<int32_t(uint32_t&)> intoResult(std::function<int32_t(Result*)> fit) {
    // Captures fit by value, so the returned function stays usable after intoResult has returned.
    return [fit](uint32_t& accepted) {
        Result r;
        // The hook is already armed here, so this also requires that constructing a record makes
        // no container allocation; one would fail at the first try.
        EXPECT_EQ(Construct(&r), 0);
        r.accepted = kStale;
        const int32_t code = fit(&r);
        // Hands the field back on failure, so that sweep can compare it with kStale; a success may
        // change it freely.
        if (code < 0) accepted = r.accepted;
        // Runs after failed fits too, which shows that the record can still be destroyed then.
        EXPECT_EQ(Destruct(&r), 0);
        return code;
    };
}

TEST(RegistrationAllocation, EveryEntryPointReportsAFailedAllocation) {
    const Data d;
    using PP = cmath_pointToPointFitResult;
    using PL = cmath_pointToLineFitResult;
    const auto pp = intoResult<PP, cmath_pointToPointFitResult_construct, cmath_pointToPointFitResult_destruct>;
    const auto pl = intoResult<PL, cmath_pointToLineFitResult_construct, cmath_pointToLineFitResult_destruct>;
    cmath_pointToLineFitParams lp;
    ASSERT_EQ(cmath_pointToLineFitParams_init(&lp), 0);

    struct Entry {
        std::string name;
        std::function<int32_t(uint32_t&)> call;
        bool allocates;
    };
    std::vector<Entry> entries;
    for (uint32_t dof : {3u, 4u, 5u, 6u}) {
        // Declared inside the loop, so the lambdas copy p; a reference would dangle once the
        // iteration ends. The point-to-line parameters live as long as the test and are captured
        // by reference.
        cmath_pointToPointFitParams p;
        ASSERT_EQ(cmath_pointToPointFitParams_init(&p), 0);
        p.dof = dof;
        const std::string family = " dof " + std::to_string(dof);
        entries.push_back({"point-to-point array" + family,
                           pp([&d, p](PP* r) { return cmath_pointToPointFit(&p, d.target.data(), d.source.data(), d.n(), r); }),
                           false});
        entries.push_back({"point-to-point weighted array" + family, pp([&d, p](PP* r) {
                               return cmath_pointToPointFitWeighted(&p, d.target.data(), d.source.data(),
                                                                    d.weights.data(), d.n(), r);
                           }),
                           false});
        entries.push_back({"point-to-point vector" + family,
                           pp([&d, p](PP* r) { return cmath_pointToPointFitVector(&p, &d.targetV, &d.sourceV, r); }),
                           false});
        entries.push_back({"point-to-point weighted vector" + family, pp([&d, p](PP* r) {
                               return cmath_pointToPointFitWeightedVector(&p, &d.targetV, &d.sourceV, &d.weightsV, r);
                           }),
                           false});
    }
    entries.push_back({"point-to-line array",
                       pl([&](PL* r) { return cmath_pointToLineFit(&lp, d.points.data(), d.lines.data(), d.n(), r); }),
                       true});
    entries.push_back({"point-to-line weighted array", pl([&](PL* r) {
                           return cmath_pointToLineFitWeighted(&lp, d.points.data(), d.lines.data(), d.weights.data(),
                                                               d.n(), r);
                       }),
                       true});
    entries.push_back({"point-to-line vector",
                       pl([&](PL* r) { return cmath_pointToLineFitVector(&lp, &d.pointsV, &d.linesV, r); }), true});
    entries.push_back({"point-to-line weighted vector", pl([&](PL* r) {
                           return cmath_pointToLineFitWeightedVector(&lp, &d.pointsV, &d.linesV, &d.weightsV, r);
                       }),
                       true});
    entries.push_back({"point-to-line accumulator solve",
                       [&](uint32_t&) {
                           // There is no result record here, so accepted stays at kStale by itself
                           // and the transform is compared byte by byte instead.
                           cfit_pointLineVals vals;
                           EXPECT_EQ(cfit_pointLineVals_init_(&vals), 0);
                           for (int32_t i = 0; i < d.n(); ++i) {
                               const cmath_shapeFLine& L = d.lines[static_cast<std::size_t>(i)];
                               const cmath_vect& q = d.points[static_cast<std::size_t>(i)];
                               // The line cos*y - sin*x = d is passed as a*x + b*y + c = 0, which
                               // gives a = -sin, b = cos and c = -d. The hook is armed during
                               // these updates, so they must not allocate either.
                               EXPECT_EQ(cmath_pointToLineFitUpdateValsWeighted_(-L.sine, L.cosine, -L.distance, q.x, q.y,
                                                                                 1.0, &vals),
                                         0);
                           }
                           cmath_xformLinear xform;
                           EXPECT_EQ(cmath_xformLinear_initIdentity(&xform), 0);
                           const cmath_xformLinear before = xform;
                           const int32_t code = cmath_pointToLineFit6Dof_(&vals, &xform);
                           if (code < 0) {
                               EXPECT_EQ(std::memcmp(&xform, &before, sizeof xform), 0);
                           }
                           return code;
                       },
                       true});

    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        const int64_t failed = sweep(e.call);
        if (e.allocates) {
            // At least one failure must have been seen; otherwise the entry would pass without
            // having tested any failure path.
            EXPECT_GT(failed, 0);
        } else {
            EXPECT_EQ(failed, 0);
        }
    }
}

}  // namespace
