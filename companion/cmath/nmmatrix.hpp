// Internal access to cmath_nmmatrix: storage management and Eigen views,
// shared by the matrix operations, the polynomial roots and the solver.
// Eigen stays inside the library: this header is never installed.
#pragma once

#include <Eigen/Dense>
#include <cstdint>

#include "cfit_cmath.h"

namespace cfit::cmath {

using RowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using MatrixView = Eigen::Map<RowMatrix>;
using ConstMatrixView = Eigen::Map<const RowMatrix>;

inline MatrixView view(cmath_nmmatrix& m) { return MatrixView(m.data, m.numRows, m.numCols); }
inline ConstMatrixView view(const cmath_nmmatrix& m) {
    return ConstMatrixView(m.data, m.numRows, m.numCols);
}

// m = empty 0 x 0, holding no storage (m is raw on entry).
void clear(cmath_nmmatrix& m) noexcept;
// Resizes m, keeping the overlapping elements and zeroing the rest; m is
// unchanged on failure.
int32_t resize(cmath_nmmatrix& m, int32_t rows, int32_t cols) noexcept;
// m = value (resized to its size).
template <class Derived>
int32_t store(cmath_nmmatrix& m, const Eigen::MatrixBase<Derived>& value) {
    const RowMatrix copy = value;  // value may view m itself
    const int32_t rc = resize(m, static_cast<int32_t>(copy.rows()), static_cast<int32_t>(copy.cols()));
    if (rc < 0) return rc;
    view(m) = copy;
    return 0;
}

}  // namespace cfit::cmath
