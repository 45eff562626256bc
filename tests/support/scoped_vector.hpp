// Companion vectors for tests and fuzz targets: constructed from a
// std::vector, released on scope exit. No GoogleTest here, so that the fuzz
// targets (built without it) share these with the unit tests.
#pragma once

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "cfit.h"

namespace cfit_test {

// A vector of the companion containers holding a copy of values. No test
// can go on without its input, so a failed construction throws (GoogleTest
// reports the test as failed; a fuzz target aborts with a finding).
template <class Vector, class Element, int32_t (*Construct)(Vector*, int64_t), int32_t (*Destruct)(Vector*)>
struct ScopedVector {
    Vector v{};

    explicit ScopedVector(const std::vector<Element>& values = {}) {
        const int32_t code = Construct(&v, static_cast<int64_t>(values.size()));
        if (code < 0) {
            Destruct(&v);
            throw std::runtime_error("companion vector construction failed with code " + std::to_string(code));
        }
        std::copy(values.begin(), values.end(), v.data);
    }
    ScopedVector(const ScopedVector&) = delete;
    ScopedVector& operator=(const ScopedVector&) = delete;
    ~ScopedVector() { Destruct(&v); }

    std::vector<Element> values() const {
        return v.size > 0 ? std::vector<Element>(v.data, v.data + v.size) : std::vector<Element>{};
    }
};

using PointVector =
    ScopedVector<cstd_vector_cmath_vect, cmath_vect, cstd_vector_cmath_vect_construct, cstd_vector_cmath_vect_destruct>;
using DoubleVector = ScopedVector<cstd_vectord, double, cstd_vectord_construct, cstd_vectord_destruct>;
using LineVector = ScopedVector<cstd_vector_cmath_shapeFLine, cmath_shapeFLine, cstd_vector_cmath_shapeFLine_construct,
                                cstd_vector_cmath_shapeFLine_destruct>;

}  // namespace cfit_test
