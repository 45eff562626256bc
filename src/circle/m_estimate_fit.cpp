// The robust circle fit: an M-estimate of the distances |p - c| - r by
// iteratively reweighted fits (src/robust/irls.hpp). The weighted Taubin
// fit of the family starts; each iteration is one weighted Gauss-Newton
// step on the centre and radius.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/circle/algebraic_fit.hpp"
#include "src/frame/geometry.hpp"
#include "src/frame/result_record.hpp"
#include "src/robust/irls.hpp"
#include "src/robust/local_frame.hpp"
#include "src/robust/robust_entry.hpp"

namespace cfit::circle {
namespace {

using robust::sumTerms;
using robust::Watch;

constexpr uint32_t kTaubinMethod = 2;
// A point this close to the centre (against the points' spread) has no
// direction from it and is left out of a step.
constexpr double kCentreShare = 1e-12;
// The normal equations of a step count as singular when their determinant
// is below this share of the product of their diagonal.
constexpr double kSingularShare = 1e-14;

// Centre relative to the model's origin, and radius.
struct RobustCircle {
    double cx = 0.0, cy = 0.0, r = 1.0;
};

// A constructed circle result for the family's algebraic fit.
class AlgebraicRecord {
public:
    AlgebraicRecord() { code_ = cmath_circleFitResult_construct(&record_); }
    ~AlgebraicRecord() {
        if (code_ >= 0) cmath_circleFitResult_destruct(&record_);
    }
    AlgebraicRecord(const AlgebraicRecord&) = delete;
    AlgebraicRecord& operator=(const AlgebraicRecord&) = delete;
    int32_t code() const { return code_; }
    cmath_circleFitResult& get() { return record_; }

private:
    cmath_circleFitResult record_{};
    int32_t code_ = 0;
};

class RobustCircleModel {
public:
    using Shape = RobustCircle;
    static constexpr int32_t kMinimalPoints = 3;
    static constexpr std::uint64_t kResidualWork = 4;

    explicit RobustCircleModel(std::span<const cmath_vect> points)
        : points_(points), frame_(robust::localFrameOf(points)) {}

    std::size_t size() const { return points_.size(); }
    double spread() const { return frame_.spread; }
    const robust::LocalFrame& frame() const { return frame_; }

    double residualAt(const Shape& c, std::size_t i) const {
        const cmath_vect p = frame_.local(points_[i]);
        return robust::planeLength(p.x - c.cx, p.y - c.cy) - c.r;
    }

    template <class Term>
    int32_t residuals(const Shape& shape, const Term& term, const Watch& watch, std::array<double, 1>& out) const {
        return robust::residualPass(*this, shape, term, watch, out);
    }

    int32_t plainFit(const Watch&, Shape& out) const { return algebraic(nullptr, out); }
    // A weighted set the algebraic fit finds no circle for (its weight on
    // collinear points) keeps the start.
    int32_t weightedStartFit(std::span<const double> w, const Watch&, Shape& out) const {
        Shape fitted;
        const int32_t code = algebraic(w.data(), fitted);
        if (code == cmath_err_degenerate || code == cmath_err_tooFewPoints) return cmath_ok;
        CFIT_FORWARD_IF_ERROR(code);
        out = fitted;
        return cmath_ok;
    }

    // One Gauss-Newton step on sum w (|p - c| - r)^2: with u the unit vector
    // from the centre to a point and e its distance, the normal equations
    // are sum w [u; 1][u; 1]^T delta = sum w e [u; 1]. Their sums are
    // per-point terms.
    static constexpr std::size_t kStepTerms = 9;
    static constexpr std::uint64_t kStepWork = 12;  // work units per point of a step, for the stop check

    struct Evaluation {
        double distance;  // |p - c| - r
        double ux, uy;    // unit vector from the centre
        bool directed;    // the point is not at the centre
    };

    Evaluation evaluate(const Shape& c, std::size_t i) const {
        const cmath_vect p = frame_.local(points_[i]);
        const double dx = p.x - c.cx, dy = p.y - c.cy;
        const double d = robust::planeLength(dx, dy);
        const bool directed = d > kCentreShare * frame_.spread;
        const double inverse = directed ? 1.0 / d : 0.0;
        return {d - c.r, dx * inverse, dy * inverse, directed};
    }

    static void addStepTerms(const Shape&, const Evaluation& q, double w, double* s) {
        if (!q.directed) return;
        const double e = q.distance;
        s[0] += w * q.ux * q.ux;
        s[1] += w * q.ux * q.uy;
        s[2] += w * q.ux;
        s[3] += w * q.uy * q.uy;
        s[4] += w * q.uy;
        s[5] += w;
        s[6] += w * q.ux * e;
        s[7] += w * q.uy * e;
        s[8] += w * e;
    }

    int32_t step(std::span<const double> w, const Watch& watch, const Shape& from, Shape& to) const {
        std::array<double, kStepTerms> t{};
        CFIT_FORWARD_IF_ERROR(sumTerms<kStepTerms>(points_.size(), [&](std::size_t i, std::array<double, kStepTerms>& s) {
            addStepTerms(from, evaluate(from, i), w[i], s.data());
        }, &watch, kStepWork, t));
        return stepFromSums(from, t, to);
    }

    int32_t stepFromSums(const Shape& from, const std::array<double, kStepTerms>& t, Shape& to) const {
        const double a00 = t[0], a01 = t[1], a02 = t[2], a11 = t[3], a12 = t[4], a22 = t[5];
        const double c00 = a11 * a22 - a12 * a12, c01 = a02 * a12 - a01 * a22, c02 = a01 * a12 - a02 * a11;
        const double det = a00 * c00 + a01 * c01 + a02 * c02;
        CFIT_RETURN_ERROR_IF(!(std::fabs(det) > kSingularShare * a00 * a11 * a22), cmath_err_degenerate);
        const double c11 = a00 * a22 - a02 * a02, c12 = a01 * a02 - a00 * a12, c22 = a00 * a11 - a01 * a01;
        const double g0 = t[6], g1 = t[7], g2 = t[8];
        to.cx = from.cx + (c00 * g0 + c01 * g1 + c02 * g2) / det;
        to.cy = from.cy + (c01 * g0 + c11 * g1 + c12 * g2) / det;
        to.r = from.r + (c02 * g0 + c12 * g1 + c22 * g2) / det;
        return cmath_ok;
    }

    template <std::size_t K>
    bool minimalFit(const std::array<std::size_t, K>& sample, Shape& out) const {
        const cmath_vect a = frame_.local(points_[sample[0]]), b = frame_.local(points_[sample[1]]),
                         c = frame_.local(points_[sample[2]]);
        const auto centre = circumcentreBySine(a, b, c);
        if (!centre) return false;
        out = Shape{centre->x, centre->y, distance(*centre, b)};
        return out.r > 0.0;
    }

    Shape between(const Shape& a, const Shape& b, double t) const {
        return {a.cx + t * (b.cx - a.cx), a.cy + t * (b.cy - a.cy), a.r + t * (b.r - a.r)};
    }

    double change(const Shape& a, const Shape& b) const {
        return (std::fabs(a.cx - b.cx) + std::fabs(a.cy - b.cy) + std::fabs(a.r - b.r)) / std::fabs(b.r);
    }

    // A circle of other's frame in this one's.
    Shape shapeFrom(const RobustCircleModel& other, const Shape& c) const {
        const double u = other.frame_.unit;
        return {(c.cx * u + (other.frame_.origin.x - frame_.origin.x)) * frame_.inverse,
                (c.cy * u + (other.frame_.origin.y - frame_.origin.y)) * frame_.inverse, c.r * u * frame_.inverse};
    }

    bool finite(const Shape& c) const {
        return std::isfinite(c.cx) && std::isfinite(c.cy) && std::isfinite(c.r) && c.r > 0.0;
    }

private:
    // The family's weighted Taubin fit, its circle made local.
    int32_t algebraic(const double* w, Shape& out) const {
        AlgebraicRecord record;
        CFIT_FORWARD_IF_ERROR(record.code());
        CFIT_FORWARD_IF_ERROR(fitAlgebraicCircle(points_, w, kTaubinMethod, record.get()));
        const cmath_circle& c = record.get().circle;
        const cmath_vect centre = frame_.local(c.center);
        out = Shape{centre.x, centre.y, c.radius * frame_.inverse};
        return finite(out) ? cmath_ok : cmath_err_degenerate;
    }

    std::span<const cmath_vect> points_;
    robust::LocalFrame frame_;
};

struct RobustCircleFamily {
    using Result = cfit_robustCircleFitResult;
    using Model = RobustCircleModel;

    static int32_t store(const Model& model, const RobustCircle& c, Result* result) {
        const robust::LocalFrame& f = model.frame();
        const cmath_circle circle{{c.cx * f.unit + f.origin.x, c.cy * f.unit + f.origin.y}, c.r * f.unit};
        CFIT_RETURN_ERROR_IF(!(std::isfinite(circle.center.x) && std::isfinite(circle.center.y) &&
                               std::isfinite(circle.radius) && circle.radius > 0.0),
                             cmath_err_degenerate);
        result->circle = circle;
        return cmath_ok;
    }
};

int32_t defaultCircle(cfit_robustCircleFitResult* r) {
    r->circle = cmath_circle{{0.0, 0.0}, 1.0};
    return cmath_ok;
}

struct RobustCircleTraits {
    using Result = cfit_robustCircleFitResult;
    using Fields = robust::RobustResultTraits<Result, decltype(&defaultCircle)>;
    static int32_t clearFields(Result* r) { return Fields::clear(r, &defaultCircle); }
    static void copyFields(Result* dst, const Result* src) { Fields::copy(dst, src); }
    static constexpr int32_t (*destructExport)(Result*) = cfit_robustCircleFitResult_destruct;
};

using Lifecycle = ResultLifecycle<RobustCircleTraits>;

}  // namespace
}  // namespace cfit::circle

extern "C" {

CFIT_API int32_t cfit_robustCircleFitResult_construct(cfit_robustCircleFitResult* result) {
    return cfit::guarded([&] { return cfit::circle::Lifecycle::construct(result); });
}

CFIT_API int32_t cfit_robustCircleFitResult_constructCopy(cfit_robustCircleFitResult* dst,
                                                          const cfit_robustCircleFitResult* src) {
    return cfit::guarded([&] { return cfit::circle::Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cfit_robustCircleFitResult_assign(cfit_robustCircleFitResult* dst,
                                                   const cfit_robustCircleFitResult* src) {
    return cfit::guarded([&] { return cfit::circle::Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cfit_robustCircleFitResult_reset(cfit_robustCircleFitResult* result) {
    return cfit::guarded([&] { return cfit::circle::Lifecycle::reset(result); });
}

CFIT_API int32_t cfit_robustCircleFitResult_destruct(cfit_robustCircleFitResult* result) {
    return cfit::guarded([&] { return cfit::circle::Lifecycle::destruct(result); });
}

CFIT_API int32_t cfit_robustCircleFit(const cmath_vect* points, int32_t count, const cfit_robustParams* params,
                                      cfit_robustCircleFitResult* result, double* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitArray<cfit::circle::RobustCircleFamily>(points, count, params, result,
                                                                              weights);
    });
}

CFIT_API int32_t cfit_robustCircleFitVector(const cstd_vector_cmath_vect* points, const cfit_robustParams* params,
                                            cfit_robustCircleFitResult* result, cstd_vectord* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitVector<cfit::circle::RobustCircleFamily>(points, params, result, weights);
    });
}

}  // extern "C"
