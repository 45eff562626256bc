// Helpers shared by the unit tests: named tolerances, small builders and
// scoped records and vectors.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "cfit.h"
#include "scoped_vector.hpp"  // PointVector, DoubleVector, LineVector

namespace cfit_test {

// Tolerances, named once.
inline constexpr double kExact = 1e-12;  // closed-form results on exact data
inline constexpr double kTight = 1e-9;   // results after a few operations
inline constexpr double kLoose = 1e-6;   // iterative solvers, noisy data

inline std::vector<cmath_vect> points(std::initializer_list<std::pair<double, double>> xy) {
    std::vector<cmath_vect> out;
    for (auto [x, y] : xy) out.push_back(cmath_vect{x, y});
    return out;
}

// A constructed result record that is destructed on scope exit.
template <class Result, int32_t (*Construct)(Result*), int32_t (*Destruct)(Result*)>
struct Scoped {
    Result value{};
    int32_t constructCode = Construct(&value);
    Scoped() = default;
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;
    ~Scoped() { Destruct(&value); }
    Result* operator->() { return &value; }
    Result* get() { return &value; }
};

// Stops a search at the stopAt-th poll with a code of its own.
struct AttentionStop {
    static constexpr int32_t kStopCode = static_cast<int32_t>(0x8000ABCDu);
    int32_t stopAt = 0;  // 0: never stop
    int32_t calls = 0;

    static int32_t handler(void* context) {
        auto* self = static_cast<AttentionStop*>(context);
        ++self->calls;
        return self->stopAt != 0 && self->calls >= self->stopAt ? kStopCode : 0;
    }
};

// Installs an AttentionStop for the test's duration.
class AttentionFixture : public ::testing::Test {
protected:
    void SetUp() override { csys_attention_setHandler(&AttentionStop::handler, &stop); }
    void TearDown() override { csys_attention_setHandler(nullptr, nullptr); }
    AttentionStop stop;
};

// Adversarial point sets shared by the differential tests of the searches.

// n points of the integer grid [-3, 3]^2: equal distances and collinear
// runs everywhere.
inline std::vector<cmath_vect> integerGrid(std::mt19937& rng, int n) {
    std::uniform_int_distribution<int> c(-3, 3);
    std::vector<cmath_vect> pts;
    for (int i = 0; i < n; ++i) pts.push_back({double(c(rng)), double(c(rng))});
    return pts;
}

// pts grown to n points by copies of randomly chosen points of its own.
inline std::vector<cmath_vect> withCopies(std::vector<cmath_vect> pts, std::mt19937& rng, int n) {
    std::uniform_int_distribution<std::size_t> pick(0, pts.size() - 1);
    while (static_cast<int>(pts.size()) < n) pts.push_back(pts[pick(rng)]);
    return pts;
}

}  // namespace cfit_test
