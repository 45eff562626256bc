// The reference ellipse fit of the ellipse tests, compiled once: Eigen's
// solvers are costly to build.
#include "ellipse_test_support.hpp"

#include <Eigen/Dense>
#include <complex>

namespace ellipse_test {
namespace {

// Geometry of the conic a x^2 + b xy + c y^2 + d x + e y + f = 0 (an
// ellipse): the centre where the gradient vanishes, the radii from the
// eigenvalues of the quadratic form.
Geometry geometryOfConic(Eigen::Matrix<double, 6, 1> k) {
    if (k(0) + k(2) < 0) k = -k;  // the quadratic part positive definite
    Eigen::Matrix2d q;
    q << k(0), k(1) / 2, k(1) / 2, k(2);
    const Eigen::Vector2d center = q.ldlt().solve(Eigen::Vector2d(-k(3) / 2, -k(4) / 2));
    const double fc = k(5) + 0.5 * (k(3) * center.x() + k(4) * center.y());
    Eigen::SelfAdjointEigenSolver<Eigen::Matrix2d> eig(q);
    const Eigen::Vector2d axis = eig.eigenvectors().col(0);  // smaller eigenvalue: major axis
    return Geometry{center.x(), center.y(), std::sqrt(-fc / eig.eigenvalues()(0)),
                    std::sqrt(-fc / eig.eigenvalues()(1)), std::atan2(axis.y(), axis.x())};
}

}  // namespace

// The direct least-squares ellipse fit on the full system: minimise
// v^T S v subject to v^T C v = 1 with S the 6x6 scatter of the design rows
// (x^2, xy, y^2, x, y, 1) and C the constraint 4ac - b^2. The points are
// first centred and scaled (the solution is invariant under similarity);
// the ellipse is the eigenvector of S^-1 C with a positive eigenvalue.
Geometry referenceFit(std::span<const cmath_vect> pts) {
    const auto n = static_cast<double>(pts.size());
    Eigen::Vector2d mean(0, 0);
    for (const cmath_vect& p : pts) mean += Eigen::Vector2d(p.x, p.y);
    mean /= n;
    double spread = 0;
    for (const cmath_vect& p : pts) spread += (Eigen::Vector2d(p.x, p.y) - mean).squaredNorm();
    const double scale = std::sqrt(spread / n);
    Eigen::Matrix<double, 6, 6> S = Eigen::Matrix<double, 6, 6>::Zero();
    for (const cmath_vect& p : pts) {
        const double x = (p.x - mean.x()) / scale, y = (p.y - mean.y()) / scale;
        Eigen::Matrix<double, 6, 1> row;
        row << x * x, x * y, y * y, x, y, 1;
        S += row * row.transpose();
    }
    Eigen::Matrix<double, 6, 6> C = Eigen::Matrix<double, 6, 6>::Zero();
    C(0, 2) = C(2, 0) = 2;
    C(1, 1) = -1;
    Eigen::EigenSolver<Eigen::Matrix<double, 6, 6>> solver(S.fullPivLu().solve(C));
    Eigen::Matrix<double, 6, 1> best = Eigen::Matrix<double, 6, 1>::Zero();
    double bestValue = 0;
    for (int i = 0; i < 6; ++i) {
        const std::complex<double> value = solver.eigenvalues()(i);
        if (std::fabs(value.imag()) > 1e-9 * std::abs(value) || value.real() <= bestValue) continue;
        const Eigen::Matrix<double, 6, 1> v = solver.eigenvectors().col(i).real();
        if (4 * v(0) * v(2) - v(1) * v(1) <= 0) continue;
        best = v;
        bestValue = value.real();
    }
    EXPECT_GT(bestValue, 0.0) << "the reference found no ellipse";
    Geometry g = geometryOfConic(best);
    g.cx = mean.x() + scale * g.cx;
    g.cy = mean.y() + scale * g.cy;
    g.major *= scale;
    g.minor *= scale;
    return g;
}

}  // namespace ellipse_test
