// Residuals and uncertainty of the registration transforms
// (cfit_pointToPointResiduals, cfit_pointToPointUncertainty,
// cfit_pointToLineResiduals, cfit_pointToLineUncertainty). The transform
// is taken as T(b) = M (b - g) + c about the weighted centroid g of the
// sources, with c = T(g): the Jacobian is then free of the distance from
// the origin, and the translation t = c - M g follows by propagation.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/uncertainty/normal_equations.hpp"

namespace {

using namespace cfit::uncertainty;

bool finiteXform(const cmath_xformLinear& x) {
    return finite(x.t) && std::isfinite(x.m.m00) && std::isfinite(x.m.m01) && std::isfinite(x.m.m10) &&
           std::isfinite(x.m.m11);
}

cmath_vect mapped(const cmath_matrix& m, double x, double y) {
    return {m.m00 * x + m.m01 * y, m.m10 * x + m.m11 * y};
}

// A family of matrices M(beta): its parameters at the given matrix and
// the derivative of M by each.
struct MatrixFamily {
    int count = 0;
    std::array<cmath_matrix, 4> derivative{};
};

// R'(angle) * D for D = diag(dx, dy): the derivative of R(angle) * D.
cmath_matrix turned(double c, double s, double dx, double dy) { return {-s * dx, -c * dy, c * dx, -s * dy}; }

bool familyOf(uint32_t dof, const cmath_matrix& m, MatrixFamily& f) {
    // The angle's cosine and sine from the first column, without the
    // platform's trigonometry.
    const double column = planeLength(m.m00, m.m10);
    const double c = column > 0.0 ? m.m00 / column : 1.0, s = column > 0.0 ? m.m10 / column : 0.0;
    switch (dof) {
        case 3: {  // R(angle) D, D = diag(1, +-1)
            const double mirror = m.m00 * m.m11 - m.m01 * m.m10 < 0.0 ? -1.0 : 1.0;
            f.count = 1;
            f.derivative[0] = turned(c, s, 1.0, mirror);
            return true;
        }
        case 4: {  // scale R(angle)
            const double scale = planeLength(m.m00, m.m10);
            f.count = 2;
            f.derivative[0] = turned(c, s, scale, scale);
            f.derivative[1] = {c, -s, s, c};
            return true;
        }
        case 5: {  // R(angle) diag(sx, sy)
            const double sx = planeLength(m.m00, m.m10);
            const double sy = m.m11 * c - m.m01 * s;
            f.count = 3;
            f.derivative[0] = turned(c, s, sx, sy);
            f.derivative[1] = {c, 0.0, s, 0.0};
            f.derivative[2] = {0.0, -s, 0.0, c};
            return true;
        }
        case 6:
            f.count = 4;
            f.derivative = {cmath_matrix{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
            return true;
        default:
            return false;
    }
}

// The derivative of the reported parameters (the family's, then tx, ty)
// by the free ones (the family's, then c): t = c - M(beta) g.
Square transformDerivative(const MatrixFamily& f, const cmath_vect& g) {
    Square d{};
    for (int k = 0; k < f.count; ++k) {
        d[k][k] = 1.0;
        const cmath_vect moved = mapped(f.derivative[k], g.x, g.y);
        d[f.count][k] = -moved.x;
        d[f.count + 1][k] = -moved.y;
    }
    d[f.count][f.count] = 1.0;
    d[f.count + 1][f.count + 1] = 1.0;
    return d;
}

// The covariance of P free parameters, the matrix family's then c;
// nothing when the sums overflow.
// The covariance in units, and the units.
struct Solved {
    FreeCovariance covariance;
    Units units;
};

// The length powers of a transform's parameters: the matrix family's
// (angles, scales, entries) are free of length, the translation is one.
Powers transformPowers(const MatrixFamily& f) {
    Powers p{};
    p[f.count] = p[f.count + 1] = 1;
    return p;
}

template <int P>
std::optional<Solved> pointToPointCovariance(const cmath_vect* target, const cmath_vect* source, const double* weights,
                                      std::size_t n, const cmath_xformLinear& xf, const MatrixFamily& f,
                                      const cmath_vect& g) {
    const cmath_vect gm = mapped(xf.m, g.x, g.y);
    const cmath_vect c{gm.x + xf.t.x, gm.y + xf.t.y};
    // One unit for the sources about g and the targets about c, so that
    // the matrix keeps its values.
    const Units units = unitsFor(std::max(largestOffset(source, n, g), largestOffset(target, n, c)));
    const auto sums = accumulate<P>(
        n, [&](std::size_t i) { return weightOf(weights, i); },
        [&](std::size_t i, const auto& emit) {
            const double qx = (source[i].x - g.x) * units.inverse, qy = (source[i].y - g.y) * units.inverse;
            const cmath_vect mq = mapped(xf.m, qx, qy);
            const double ex = (target[i].x - c.x) * units.inverse - mq.x;
            const double ey = (target[i].y - c.y) * units.inverse - mq.y;
            std::array<double, P> rowX{}, rowY{};
            for (int k = 0; k < f.count; ++k) {
                const cmath_vect dq = mapped(f.derivative[k], qx, qy);
                rowX[k] = -dq.x;
                rowY[k] = -dq.y;
            }
            rowX[f.count] = -1.0;
            rowY[f.count + 1] = -1.0;
            emit(rowX, ex);
            emit(rowY, ey);
        });
    if (!sums.allFinite()) return std::nullopt;
    return Solved{solveCovariance(sums), units};
}

struct UnitNormal {
    double nx, ny, d;
    bool valid;
};

UnitNormal unitNormal(const cmath_shapeFLine& line) {
    const Direction u = unitDirection(line.cosine, line.sine);
    if (!u.valid || !std::isfinite(line.distance)) return {0, 0, 0, false};
    return {-u.y, u.x, line.distance, true};
}

int32_t checkLines(const cmath_shapeFLine* lines, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
        if (!unitNormal(lines[i]).valid) return csys_err_badArgument;
    return 0;
}

}  // namespace

extern "C" {

CFIT_API int32_t cfit_pointToPointResiduals(const cmath_vect* target, const cmath_vect* source, int32_t count,
                                            const cmath_xformLinear* xform, cmath_vect* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (xform == nullptr ||
            (count > 0 && (target == nullptr || source == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        if (count < 0 || !finiteXform(*xform)) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(target, n));
        CFIT_FORWARD_IF_ERROR(checkPoints(source, n));
        for (std::size_t i = 0; i < n; ++i) {
            const cmath_vect m = mapped(xform->m, source[i].x, source[i].y);
            residuals[i] = {target[i].x - (m.x + xform->t.x), target[i].y - (m.y + xform->t.y)};
        }
        return 0;
    });
}

CFIT_API int32_t cfit_pointToPointUncertainty(const cmath_vect* target, const cmath_vect* source,
                                              const double* weights, int32_t count, uint32_t dof,
                                              const cmath_xformLinear* xform, cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        if (xform == nullptr || uncertainty == nullptr || (count > 0 && (target == nullptr || source == nullptr)))
            return csys_err_nullPointer;
        if (count < 0 || !finiteXform(*xform)) return csys_err_badArgument;
        MatrixFamily family;
        if (!familyOf(dof, xform->m, family)) return cmath_err_badMode;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(target, n));
        CFIT_FORWARD_IF_ERROR(checkPoints(source, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        const int free = family.count + 2;
        if (2 * positiveWeights(weights, n) < static_cast<std::size_t>(free) + 1) return cmath_err_tooFewPoints;

        const cmath_vect g = weightedCentroid(source, weights, n).point;
        std::optional<Solved> cov;
        switch (free) {
            case 3: cov = pointToPointCovariance<3>(target, source, weights, n, *xform, family, g); break;
            case 4: cov = pointToPointCovariance<4>(target, source, weights, n, *xform, family, g); break;
            case 5: cov = pointToPointCovariance<5>(target, source, weights, n, *xform, family, g); break;
            default: cov = pointToPointCovariance<6>(target, source, weights, n, *xform, family, g); break;
        }
        if (!cov) return csys_err_overflow;
        const Powers powers = transformPowers(family);
        return report(cov->covariance, powers, cov->units, free, transformDerivative(family, g), powers, free, uncertainty);
    });
}

CFIT_API int32_t cfit_pointToLineResiduals(const cmath_vect* points, const cmath_shapeFLine* lines, int32_t count,
                                           const cmath_xformLinear* xform, double* residuals) {
    return cfit::guarded([&]() -> int32_t {
        if (xform == nullptr || (count > 0 && (points == nullptr || lines == nullptr || residuals == nullptr)))
            return csys_err_nullPointer;
        if (count < 0 || !finiteXform(*xform)) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkLines(lines, n));
        for (std::size_t i = 0; i < n; ++i) {
            const UnitNormal l = unitNormal(lines[i]);
            const cmath_vect m = mapped(xform->m, points[i].x, points[i].y);
            residuals[i] = l.nx * (m.x + xform->t.x) + l.ny * (m.y + xform->t.y) - l.d;
        }
        return 0;
    });
}

CFIT_API int32_t cfit_pointToLineUncertainty(const cmath_vect* points, const cmath_shapeFLine* lines,
                                             const double* weights, int32_t count, const cmath_xformLinear* xform,
                                             cfit_uncertainty* uncertainty) {
    return cfit::guarded([&]() -> int32_t {
        constexpr int kFree = 6;  // m00, m01, m10, m11, c
        if (xform == nullptr || uncertainty == nullptr || (count > 0 && (points == nullptr || lines == nullptr)))
            return csys_err_nullPointer;
        if (count < 0 || !finiteXform(*xform)) return csys_err_badArgument;
        const auto n = static_cast<std::size_t>(count);
        CFIT_FORWARD_IF_ERROR(checkPoints(points, n));
        CFIT_FORWARD_IF_ERROR(checkLines(lines, n));
        CFIT_FORWARD_IF_ERROR(checkWeights(weights, n));
        if (positiveWeights(weights, n) < kFree + 1) return cmath_err_tooFewPoints;

        MatrixFamily affine;
        familyOf(6, xform->m, affine);
        const cmath_vect g = weightedCentroid(points, weights, n).point;
        const cmath_vect gm = mapped(xform->m, g.x, g.y);
        const cmath_vect c{gm.x + xform->t.x, gm.y + xform->t.y};
        // One unit for the points about g and the lines' offsets at c.
        double largest = largestOffset(points, n, g);
        for (std::size_t i = 0; i < n; ++i) {
            const UnitNormal l = unitNormal(lines[i]);
            largest = std::max(largest, std::abs(l.nx * c.x + l.ny * c.y - l.d));
        }
        const Units units = unitsFor(largest);
        const auto sums = accumulate<kFree>(
            n, [&](std::size_t i) { return weightOf(weights, i); },
            [&](std::size_t i, const auto& emit) {
                const UnitNormal l = unitNormal(lines[i]);
                const double qx = (points[i].x - g.x) * units.inverse, qy = (points[i].y - g.y) * units.inverse;
                const cmath_vect mq = mapped(xform->m, qx, qy);
                // r = n . (M q + c) - d, linear in every parameter.
                const double offset = (l.nx * c.x + l.ny * c.y - l.d) * units.inverse;
                emit(std::array<double, kFree>{l.nx * qx, l.nx * qy, l.ny * qx, l.ny * qy, l.nx, l.ny},
                     l.nx * mq.x + l.ny * mq.y + offset);
            });
        if (!sums.allFinite()) return csys_err_overflow;
        const Powers powers = transformPowers(affine);
        return report(solveCovariance(sums), powers, units, kFree, transformDerivative(affine, g), powers, kFree, uncertainty);
    });
}

}  // extern "C"
