// Helpers shared by the unit tests: named tolerances and small builders.
#pragma once

#include <cmath>
#include <vector>

#include "cfit.h"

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

}  // namespace cfit_test
