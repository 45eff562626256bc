// The robust ellipse fit: an M-estimate of the shortest distances of the
// points from the ellipse by iteratively reweighted fits
// (src/robust/irls.hpp). The family's direct fit starts (weighted after a
// consensus start); each iteration is one weighted Gauss-Newton step on
// the centre, the radii and the angle.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/ellipse/ellipse_fits.hpp"
#include "src/ellipse/point_distance.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/result_record.hpp"
#include "src/frame/vector.hpp"
#include "src/robust/irls.hpp"
#include "src/robust/local_frame.hpp"
#include "src/robust/robust_entry.hpp"

namespace cfit::ellipse {
namespace {

using robust::sumTerms;
using robust::Watch;

constexpr int kUnknowns = 5;
// Damping of the normal equations, as a share of each diagonal entry: it
// only keeps the solve defined where an unknown is free (the angle of a
// circle).
constexpr double kDamping = 1e-12;

// Centre relative to the model's origin, the radii along the unit
// direction (cosine, sine) and its normal (either may be the larger during
// the iterations). The direction is held, and turned, without trigonometric
// functions, whose last bits differ between platforms' libraries.
struct RobustEllipse {
    double cx = 0.0, cy = 0.0, a = 1.0, b = 1.0;
    double cosine = 1.0, sine = 0.0;

    // The direction scaled to unit length.
    static RobustEllipse of(double cx, double cy, double a, double b, double cosine, double sine) {
        const double length = std::sqrt(cosine * cosine + sine * sine);
        return {cx, cy, a, b, cosine / length, sine / length};
    }
    bool sameAs(const RobustEllipse& o) const {
        return cx == o.cx && cy == o.cy && a == o.a && b == o.b && cosine == o.cosine && sine == o.sine;
    }
    // Turned by the angle 2 atan(t), in rational arithmetic.
    RobustEllipse turned(double t) const {
        const double t2 = t * t, over = 1.0 / (1.0 + t2);
        return of(cx, cy, a, b, ((1.0 - t2) * cosine - 2.0 * t * sine) * over,
                  ((1.0 - t2) * sine + 2.0 * t * cosine) * over);
    }
};

class RobustEllipseModel {
public:
    using Shape = RobustEllipse;
    static constexpr int32_t kMinimalPoints = 5;
    static constexpr std::uint64_t kResidualWork = 40;

    explicit RobustEllipseModel(std::span<const cmath_vect> points)
        : points_(points), frame_(robust::localFrameOf(points)), nearest_(points.size()) {}

    std::size_t size() const { return points_.size(); }
    double spread() const { return frame_.spread; }
    const robust::LocalFrame& frame() const { return frame_; }

    NearestPoint nearest(const Shape& e, std::size_t i) const {
        const cmath_vect p = frame_.local(points_[i]);
        const double dx = p.x - e.cx, dy = p.y - e.cy;
        return nearestOnEllipse(e.a, e.b, e.cosine * dx + e.sine * dy, e.cosine * dy - e.sine * dx);
    }

    double residualAt(const Shape& e, std::size_t i) const { return nearest(e, i).distance; }

    // The pass of every residual keeps the nearest points, which the step
    // from the same shape reads again.
    template <class Term>
    int32_t residuals(const Shape& shape, const Term& term, const Watch& watch, std::array<double, 1>& out) const {
        nearestOf_.reset();
        CFIT_FORWARD_IF_ERROR(sumTerms<1>(points_.size(), [&](std::size_t i, std::array<double, 1>& s) {
            nearest_[i] = nearest(shape, i);
            term(i, nearest_[i].distance, s);
        }, &watch, kResidualWork, out));
        nearestOf_ = shape;
        return cmath_ok;
    }

    int32_t plainFit(const Watch&, Shape& out) const {
        cmath_shapeEllipse ellipse;
        CFIT_FORWARD_IF_ERROR(fitDirect(points_, &ellipse));
        return local(ellipse, out);
    }

    // The direct fit of the weighted moments, about the weighted centroid and
    // scaled by a power of two to a spread near 1, so that the fourth
    // powers neither overflow nor vanish. The weights are scaled to sum to
    // the point count, which the solve takes as the weight of the constant
    // term. A weighted set the direct fit cannot solve keeps the start.
    int32_t weightedStartFit(std::span<const double> w, const Watch& watch, Shape& out) const {
        std::array<double, 4> first{};
        CFIT_FORWARD_IF_ERROR(sumTerms<4>(points_.size(), [&](std::size_t i, std::array<double, 4>& t) {
            const cmath_vect p = frame_.local(points_[i]);
            const double x = p.x, y = p.y;
            t[0] += w[i];
            t[1] += w[i] * x;
            t[2] += w[i] * y;
            t[3] += w[i] * (x * x + y * y);
        }, &watch, 4, first));
        CFIT_RETURN_ERROR_IF(!(first[0] > 0.0), cmath_err_degenerate);
        const double mx = first[1] / first[0], my = first[2] / first[0];
        const double meanSquare = first[3] / first[0] - (mx * mx + my * my);
        if (!(meanSquare > 0.0)) return cmath_ok;
        int exponent = 0;
        std::frexp(std::sqrt(meanSquare), &exponent);
        const double down = std::ldexp(1.0, -exponent);
        const double share = static_cast<double>(points_.size()) / first[0];
        std::array<double, 14> t{};
        CFIT_FORWARD_IF_ERROR(sumTerms<14>(points_.size(), [&](std::size_t i, std::array<double, 14>& s) {
            const double wi = w[i] * share;
            const cmath_vect p = frame_.local(points_[i]);
            const double x = (p.x - mx) * down, y = (p.y - my) * down;
            const double x2 = x * x, y2 = y * y;
            s[0] += wi * x2 * x2;
            s[1] += wi * x2 * x;
            s[2] += wi * x2;
            s[3] += wi * x;
            s[4] += wi * y2 * y2;
            s[5] += wi * y2 * y;
            s[6] += wi * y2;
            s[7] += wi * y;
            s[8] += wi * x2 * y2;
            s[9] += wi * x2 * y;
            s[10] += wi * x * y2;
            s[11] += wi * x * y;
            s[12] += wi * x2 * x * y;
            s[13] += wi * x * y2 * y;
        }, &watch, 30, t));
        const MomentSums sums = MomentSums::fromTotals(t, static_cast<int32_t>(points_.size()));
        Conic conic;
        cmath_shapeEllipse ellipse;
        bool leftToPlain = false;
        if (solveDirectConic(sums, conic, ellipse, leftToPlain) < 0 || leftToPlain) return cmath_ok;
        const Shape fitted = Shape::of(ellipse.xform.t.x / down + mx, ellipse.xform.t.y / down + my,
                                       ellipse.radiusX / down, ellipse.radiusY / down, ellipse.cosine, ellipse.sine);
        if (finite(fitted)) out = fitted;
        return cmath_ok;
    }

    // One Gauss-Newton step on sum w D^2 for the signed distances D. With
    // q the nearest point (xi, eta in the axes) and n the unit outward
    // normal there, dD/dbeta = -n . dq/dbeta at fixed position along the
    // ellipse: -n for the centre, -n_u xi / a and -n_v eta / b for the
    // radii, n_u eta - n_v xi for the angle. The sums of the normal
    // equations are per-point terms.
    static constexpr std::size_t kStepTerms = kUnknowns * (kUnknowns + 1) / 2 + kUnknowns;
    static constexpr std::uint64_t kStepWork = 30;

    NearestPoint evaluate(const Shape& e, std::size_t i) const { return nearest(e, i); }

    static void addStepTerms(const Shape& e, const NearestPoint& q, double w, double* s) {
        double nu = q.x0 / (e.a * e.a), nv = q.x1 / (e.b * e.b);
        const double length = std::sqrt(nu * nu + nv * nv);
        if (!(length > 0.0)) return;
        nu /= length;
        nv /= length;
        const double j[kUnknowns] = {-(e.cosine * nu - e.sine * nv), -(e.sine * nu + e.cosine * nv),
                                     -nu * q.x0 / e.a, -nv * q.x1 / e.b, nu * q.x1 - nv * q.x0};
        std::size_t k = 0;
        for (int r = 0; r < kUnknowns; ++r) {
            const double wj = w * j[r];
            for (int c = r; c < kUnknowns; ++c) s[k++] += wj * j[c];
        }
        for (int r = 0; r < kUnknowns; ++r) s[k++] += w * j[r] * q.distance;
    }

    int32_t step(std::span<const double> w, const Watch& watch, const Shape& from, Shape& to) const {
        const bool known = nearestOf_ && nearestOf_->sameAs(from);
        std::array<double, kStepTerms> t{};
        CFIT_FORWARD_IF_ERROR(sumTerms<kStepTerms>(points_.size(), [&](std::size_t i, std::array<double, kStepTerms>& s) {
            addStepTerms(from, known ? nearest_[i] : nearest(from, i), w[i], s.data());
        }, &watch, known ? kStepWork : kResidualWork + kStepWork, t));
        return stepFromSums(from, t, to);
    }

    int32_t stepFromSums(const Shape& from, const std::array<double, kStepTerms>& t, Shape& to) const {
        double m[kUnknowns][kUnknowns];
        double g[kUnknowns];
        std::size_t k = 0;
        for (int r = 0; r < kUnknowns; ++r)
            for (int c = r; c < kUnknowns; ++c) m[r][c] = m[c][r] = t[k++];
        for (int r = 0; r < kUnknowns; ++r) g[r] = -t[k++];
        double largest = 0.0;
        for (int r = 0; r < kUnknowns; ++r) largest = std::max(largest, m[r][r]);
        CFIT_RETURN_ERROR_IF(!(largest > 0.0) || !std::isfinite(largest), cmath_err_degenerate);
        for (int r = 0; r < kUnknowns; ++r) m[r][r] = m[r][r] > 0.0 ? m[r][r] * (1.0 + kDamping) : largest;
        double delta[kUnknowns];
        CFIT_FORWARD_IF_ERROR(solveCholesky(m, g, delta));
        // The angle's step delta[4] turns the direction by 2 atan(delta[4] / 2),
        // delta[4] to first order.
        to = Shape{from.cx + delta[0], from.cy + delta[1], from.a + delta[2], from.b + delta[3], from.cosine,
                   from.sine}
                 .turned(0.5 * delta[4]);
        return cmath_ok;
    }

    template <std::size_t K>
    bool minimalFit(const std::array<std::size_t, K>& sample, Shape& out) const {
        std::array<cmath_vect, K> picked;
        for (std::size_t j = 0; j < K; ++j) picked[j] = points_[sample[j]];
        cmath_shapeEllipse ellipse;
        if (fitDirect(picked, &ellipse) < 0) return false;
        return local(ellipse, out) >= 0;
    }

    Shape between(const Shape& a, const Shape& b, double t) const {
        return Shape::of(a.cx + t * (b.cx - a.cx), a.cy + t * (b.cy - a.cy), a.a + t * (b.a - a.a),
                         a.b + t * (b.b - a.b), a.cosine + t * (b.cosine - a.cosine),
                         a.sine + t * (b.sine - a.sine));
    }

    double change(const Shape& a, const Shape& b) const {
        const double size = std::max(std::fabs(b.a), std::fabs(b.b));
        const double moved = std::fabs(a.cx - b.cx) + std::fabs(a.cy - b.cy) + std::fabs(a.a - b.a) +
                             std::fabs(a.b - b.b);
        // The sine of the turn, the same for a direction and its opposite.
        const double turned = std::fabs(a.cosine * b.sine - a.sine * b.cosine) * std::fabs(b.a - b.b);
        return (moved + turned) / size;
    }

    // An ellipse of other's frame in this one's.
    Shape shapeFrom(const RobustEllipseModel& other, const Shape& e) const {
        const double u = other.frame_.unit, v = frame_.inverse;
        return Shape{(e.cx * u + (other.frame_.origin.x - frame_.origin.x)) * v,
                     (e.cy * u + (other.frame_.origin.y - frame_.origin.y)) * v, e.a * u * v, e.b * u * v, e.cosine,
                     e.sine};
    }

    bool finite(const Shape& e) const {
        return std::isfinite(e.cx) && std::isfinite(e.cy) && std::isfinite(e.cosine) && std::isfinite(e.sine) &&
               std::isfinite(e.a) &&
               std::isfinite(e.b) && e.a > 0.0 && e.b > 0.0;
    }

private:
    int32_t local(const cmath_shapeEllipse& e, Shape& out) const {
        const cmath_vect centre = frame_.local(e.xform.t);
        out = Shape::of(centre.x, centre.y, e.radiusX * frame_.inverse, e.radiusY * frame_.inverse, e.cosine,
                        e.sine);
        return finite(out) ? cmath_ok : cmath_err_degenerate;
    }

    // m x = g for a symmetric positive definite m.
    static int32_t solveCholesky(double (&m)[kUnknowns][kUnknowns], const double (&g)[kUnknowns],
                                 double (&x)[kUnknowns]) {
        double l[kUnknowns][kUnknowns] = {};
        for (int r = 0; r < kUnknowns; ++r) {
            for (int c = 0; c <= r; ++c) {
                double sum = m[r][c];
                for (int k = 0; k < c; ++k) sum -= l[r][k] * l[c][k];
                if (r == c) {
                    CFIT_RETURN_ERROR_IF(!(sum > 0.0), cmath_err_degenerate);
                    l[r][r] = std::sqrt(sum);
                } else {
                    l[r][c] = sum / l[c][c];
                }
            }
        }
        double y[kUnknowns];
        for (int r = 0; r < kUnknowns; ++r) {
            double sum = g[r];
            for (int k = 0; k < r; ++k) sum -= l[r][k] * y[k];
            y[r] = sum / l[r][r];
        }
        for (int r = kUnknowns - 1; r >= 0; --r) {
            double sum = y[r];
            for (int k = r + 1; k < kUnknowns; ++k) sum -= l[k][r] * x[k];
            x[r] = sum / l[r][r];
        }
        return cmath_ok;
    }

    std::span<const cmath_vect> points_;
    robust::LocalFrame frame_;
    // The nearest points of the last pass of every residual, and its shape.
    mutable Vector<NearestPoint> nearest_;
    mutable std::optional<Shape> nearestOf_;
};

struct RobustEllipseFamily {
    using Result = cfit_robustEllipseFitResult;
    using Model = RobustEllipseModel;

    // The canonical ellipse: the larger radius along the angle.
    static int32_t store(const Model& model, const RobustEllipse& e, Result* result) {
        double a = e.a, b = e.b, c = e.cosine, s = e.sine;
        if (a < b) {
            std::swap(a, b);
            c = -e.sine, s = e.cosine;  // the normal: a quarter turn
        }
        const robust::LocalFrame& f = model.frame();
        a *= f.unit;
        b *= f.unit;
        const cmath_xformLinear xform{{e.cx * f.unit + f.origin.x, e.cy * f.unit + f.origin.y},
                                      {c * a, -s * b, s * a, c * b}};
        cmath_shapeEllipse ellipse;
        CFIT_RETURN_ERROR_IF(cmath_shapeEllipse_initFromXform(&ellipse, &xform) < 0, cmath_err_degenerate);
        CFIT_RETURN_ERROR_IF(!isFinite(ellipse), cmath_err_degenerate);
        result->ellipse = ellipse;
        return cmath_ok;
    }
};

int32_t defaultEllipse(cfit_robustEllipseFitResult* r) {
    cmath_xformLinear identity;
    CFIT_FORWARD_IF_ERROR(cmath_xformLinear_initIdentity(&identity));
    return cmath_shapeEllipse_initFromXform(&r->ellipse, &identity);
}

struct RobustEllipseTraits {
    using Result = cfit_robustEllipseFitResult;
    using Fields = robust::RobustResultTraits<Result, decltype(&defaultEllipse)>;
    static int32_t clearFields(Result* r) { return Fields::clear(r, &defaultEllipse); }
    static void copyFields(Result* dst, const Result* src) { Fields::copy(dst, src); }
    static constexpr int32_t (*destructExport)(Result*) = cfit_robustEllipseFitResult_destruct;
};

using Lifecycle = ResultLifecycle<RobustEllipseTraits>;

}  // namespace
}  // namespace cfit::ellipse

extern "C" {

CFIT_API int32_t cfit_robustEllipseFitResult_construct(cfit_robustEllipseFitResult* result) {
    return cfit::guarded([&] { return cfit::ellipse::Lifecycle::construct(result); });
}

CFIT_API int32_t cfit_robustEllipseFitResult_constructCopy(cfit_robustEllipseFitResult* dst,
                                                           const cfit_robustEllipseFitResult* src) {
    return cfit::guarded([&] { return cfit::ellipse::Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cfit_robustEllipseFitResult_assign(cfit_robustEllipseFitResult* dst,
                                                    const cfit_robustEllipseFitResult* src) {
    return cfit::guarded([&] { return cfit::ellipse::Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cfit_robustEllipseFitResult_reset(cfit_robustEllipseFitResult* result) {
    return cfit::guarded([&] { return cfit::ellipse::Lifecycle::reset(result); });
}

CFIT_API int32_t cfit_robustEllipseFitResult_destruct(cfit_robustEllipseFitResult* result) {
    return cfit::guarded([&] { return cfit::ellipse::Lifecycle::destruct(result); });
}

CFIT_API int32_t cfit_robustEllipseFit(const cmath_vect* points, int32_t count, const cfit_robustParams* params,
                                       cfit_robustEllipseFitResult* result, double* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitArray<cfit::ellipse::RobustEllipseFamily>(points, count, params, result,
                                                                                weights);
    });
}

CFIT_API int32_t cfit_robustEllipseFitVector(const cstd_vector_cmath_vect* points, const cfit_robustParams* params,
                                             cfit_robustEllipseFitResult* result, cstd_vectord* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitVector<cfit::ellipse::RobustEllipseFamily>(points, params, result, weights);
    });
}

}  // extern "C"
