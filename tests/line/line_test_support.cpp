// The total-least-squares reference of the line tests, compiled once.
#include "line_test_support.hpp"

#include <Eigen/SVD>

namespace line_test {

// Centres the points and takes the line's direction and residual from their SVD; it needs at least
// two points, since both singular values are read.
ReferenceLine referenceLine(std::span<const cmath_vect> pts) {
    const auto n = static_cast<Eigen::Index>(pts.size());
    ReferenceLine ref;
    ref.origin = {pts[0].x, pts[0].y};
    Eigen::MatrixX2d a(n, 2);
    for (Eigen::Index i = 0; i < n; ++i) {
        a(i, 0) = pts[static_cast<std::size_t>(i)].x - ref.origin.x();
        a(i, 1) = pts[static_cast<std::size_t>(i)].y - ref.origin.y();
    }
    ref.centroid = a.colwise().mean().transpose();
    a.rowwise() -= ref.centroid.transpose();
    Eigen::JacobiSVD<Eigen::MatrixX2d> svd(a, Eigen::ComputeFullV);
    // Singular values come in decreasing order, so column 0 is the direction of largest spread;
    // its sign is arbitrary.
    ref.direction = svd.matrixV().col(0);
    ref.firstSingular = svd.singularValues()(0);
    ref.secondSingular = svd.singularValues()(1);
    // The smaller singular value squared is the sum of squared perpendicular distances: the four
    // points (±3, ±1) give 2 / sqrt(4) = 1.
    ref.rms = ref.secondSingular / std::sqrt(static_cast<double>(n));
    return ref;
}

}  // namespace line_test
