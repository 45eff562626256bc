// The robust line fit: an M-estimate of the orthogonal distances by
// iteratively reweighted total least squares (src/robust/irls.hpp), each
// iteration the exact weighted principal axis of the points.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/result_record.hpp"
#include "src/line/line_sums.hpp"
#include "src/robust/irls.hpp"
#include "src/robust/local_frame.hpp"
#include "src/robust/robust_entry.hpp"

namespace cfit::line {
namespace {

using robust::sumTerms;
using robust::Watch;

// The line c*y - s*x = d in coordinates relative to the model's origin.
struct RobustLine {
    // (c, s) is the unit direction and d the offset along the normal (-s, c). Negating all three
    // gives the same line, so comparing or blending two shapes must first settle the sign.
    double c = 1.0, s = 0.0, d = 0.0;
};

// Holds a view of the caller's points, which must outlive the model. The fitting methods are const
// but move lastCentroid_, so one model must not run fits on two threads at once.
class RobustLineModel {
public:
    using Shape = RobustLine;
    static constexpr int32_t kMinimalPoints = 2;
    static constexpr std::uint64_t kResidualWork = 2;

    // Every local line is in the points' local frame.
    explicit RobustLineModel(std::span<const cmath_vect> points)
        : points_(points), frame_(robust::localFrameOf(points)) {}

    std::size_t size() const { return points_.size(); }
    double spread() const { return frame_.spread; }
    const robust::LocalFrame& frame() const { return frame_; }

    // Signed distance, true to scale only while (c, s) has length 1. With c = 0.6, s = 0.8, d = 1,
    // the local point (0, 5) gives 3 - 0 - 1 = 2.
    double residualAt(const Shape& l, std::size_t i) const {
        const cmath_vect p = frame_.local(points_[i]);
        return l.c * p.y - l.s * p.x - l.d;
    }

    template <class Term>
    int32_t residuals(const Shape& shape, const Term& term, const Watch& watch, std::array<double, 1>& out) const {
        return robust::residualPass(*this, shape, term, watch, out);
    }

    int32_t plainFit(const Watch& watch, Shape& out) const { return weightedLine(nullptr, watch, out); }
    int32_t weightedStartFit(std::span<const double> w, const Watch& watch, Shape& out) const {
        return weightedLine(w.data(), watch, out);
    }
    // The current shape is ignored: the weights alone fix the next line, as the weighted axis is
    // solved exactly and not as a correction to the last one.
    int32_t step(std::span<const double> w, const Watch& watch, const Shape&, Shape& out) const {
        return weightedLine(w.data(), watch, out);
    }

    // Reads only the first two sample entries. Local points (1, 1) and (4, 5) give length 5, c =
    // 0.6, s = 0.8 and d = 0.6 - 0.8 = -0.2.
    template <std::size_t K>
    bool minimalFit(const std::array<std::size_t, K>& sample, Shape& out) const {
        const cmath_vect p = frame_.local(points_[sample[0]]), q = frame_.local(points_[sample[1]]);
        const double dx = q.x - p.x, dy = q.y - p.y;
        const double length = std::hypot(dx, dy);
        // Written as a negation so that a NaN length is refused along with coincident points.
        if (!(length > 0.0)) return false;
        out.c = dx / length;
        out.s = dy / length;
        out.d = out.c * p.y - out.s * p.x;
        return true;
    }

    // The direction turned towards b's sense first, so that the two
    // descriptions of one line blend into it.
    Shape between(const Shape& a, Shape b, double t) const {
        if (a.c * b.c + a.s * b.s < 0.0) b = {-b.c, -b.s, -b.d};
        Shape m{a.c + t * (b.c - a.c), a.s + t * (b.s - a.s), a.d + t * (b.d - a.d)};
        const double length = std::hypot(m.c, m.s);
        // After the flip the directions are at most a right angle apart, so for t in [0, 1] the
        // blend is no shorter than about 0.71 before it is scaled back to a unit vector.
        if (length > 0.0) m.c /= length, m.s /= length;
        return m;
    }

    // The same line in opposite senses counts as no change: (1, 0, 2) against (-1, 0, -2) gives 0.
    // Dividing by the spread, which must not be zero, makes the offset term comparable with the
    // direction terms.
    double change(const Shape& a, Shape b) const {
        if (a.c * b.c + a.s * b.s < 0.0) b = {-b.c, -b.s, -b.d};
        return std::fabs(a.c - b.c) + std::fabs(a.s - b.s) + std::fabs(a.d - b.d) / frame_.spread;
    }

    // A line of other's frame in this one's.
    Shape shapeFrom(const RobustLineModel& other, const Shape& l) const {
        // The frames differ by a shift and a uniform scale, so c and s carry over and only d
        // changes. With c = 1, s = 0, d = 3, other unit 2, dy = 4 and inverse 0.5, the new d is (6
        // + 4) * 0.5 = 5.
        const double dx = other.frame_.origin.x - frame_.origin.x, dy = other.frame_.origin.y - frame_.origin.y;
        return {l.c, l.s, (l.d * other.frame_.unit + (l.c * dy - l.s * dx)) * frame_.inverse};
    }

    bool finite(const Shape& l) const { return std::isfinite(l.c) && std::isfinite(l.s) && std::isfinite(l.d); }

private:
    // The weighted principal axis, from one pass of weighted moments about
    // the weighted centroid of the last fit (the points' centroid at
    // first): as the iteration settles the centroid moves ever less, so the
    // moments lose no digits to their centring. Then the closed form of
    // LineSums.
    int32_t weightedLine(const double* w, const Watch& watch, Shape& out) const {
        const auto weight = [w](std::size_t i) { return w != nullptr ? w[i] : 1.0; };
        const cmath_vect q = lastCentroid_;
        std::array<double, 6> t{};
        CFIT_FORWARD_IF_ERROR(sumTerms<6>(points_.size(), [&](std::size_t i, std::array<double, 6>& m) {
            const double wi = weight(i);
            const cmath_vect p = frame_.local(points_[i]);
            const double x = p.x - q.x, y = p.y - q.y;
            const double wx = wi * x, wy = wi * y;
            m[0] += wi;
            m[1] += wx;
            m[2] += wy;
            m[3] += wx * x;
            m[4] += wy * y;
            m[5] += wx * y;
        }, &watch, 8, t));
        // Also catches a NaN sum; the divisions below need a positive total weight.
        CFIT_RETURN_ERROR_IF(!(t[0] > 0.0), cmath_err_degenerate);
        const double ux = t[1] / t[0], uy = t[2] / t[0];
        // Moves the second moments from q to the weighted centroid. For x = 0 and 2 with unit
        // weights about 0, 4 - 2 * 1 = 2, the scatter about the mean 1.
        const double xx = t[3] - t[1] * ux, yy = t[4] - t[2] * uy, xy = t[5] - t[1] * uy;
        const double a = xx - yy, b = 2.0 * xy;
        // Equal scatter in every direction, or none at all, leaves no principal axis.
        CFIT_RETURN_ERROR_IF(a == 0.0 && b == 0.0, cmath_err_degenerate);
        // r is the cosine of twice the axis angle, and the half-angle formulas give c and s.
        // Points (0, 0), (1, 1), (2, 2) have a = 0 and b = 4, so r = 0 and c = s = 0.707, a 45
        // degree line.
        const double r = a / LineSums::scatterRadius(a, b);
        double c = std::sqrt((r + 1.0) * 0.5);
        const double s = std::sqrt((1.0 - r) * 0.5);
        // The roots lose the sign of the slope. s stays non-negative, so a falling line takes a
        // negative c.
        if (b < 0.0) c = -c;
        const double mx = q.x + ux, my = q.y + uy;
        // The line passes through the weighted centroid, which fixes d.
        out = Shape{c, s, c * my - s * mx};
        // Checked before lastCentroid_ is updated, so a failed fit leaves the centring of the next
        // pass alone, though out is already overwritten.
        CFIT_RETURN_ERROR_IF(!finite(out), cmath_err_degenerate);
        lastCentroid_ = {mx, my};
        return cmath_ok;
    }

    std::span<const cmath_vect> points_;
    robust::LocalFrame frame_;
    // The weighted centroid of the last weighted fit, in the local frame.
    mutable cmath_vect lastCentroid_{0.0, 0.0};
};

struct RobustLineFamily {
    using Result = cfit_robustLineFitResult;
    using Model = RobustLineModel;

    static int32_t store(const Model& model, const RobustLine& l, Result* result) {
        cmath_shapeFLine line;
        const robust::LocalFrame& f = model.frame();
        // Only d carries a length, so it alone is scaled back from local units.
        CFIT_FORWARD_IF_ERROR(storeLine(LocalLine{l.c, l.s, l.d * f.unit}, f.origin, &line));
        // A finite local line can still overflow in the caller's coordinates. The result's line is
        // assigned only after this check.
        CFIT_RETURN_ERROR_IF(!std::isfinite(line.distance), cmath_err_degenerate);
        result->line = line;
        return cmath_ok;
    }
};

int32_t defaultLine(cfit_robustLineFitResult* r) { return cmath_shapeFLine_init(&r->line); }

// Hands the generic lifecycle the field operations for this result, with defaultLine as the state
// that clearing restores.
struct RobustLineTraits {
    using Result = cfit_robustLineFitResult;
    using Fields = robust::RobustResultTraits<Result, decltype(&defaultLine)>;
    static int32_t clearFields(Result* r) { return Fields::clear(r, &defaultLine); }
    static void copyFields(Result* dst, const Result* src) { Fields::copy(dst, src); }
    static constexpr int32_t (*destructExport)(Result*) = cfit_robustLineFitResult_destruct;
};

using Lifecycle = ResultLifecycle<RobustLineTraits>;

}  // namespace
}  // namespace cfit::line

extern "C" {

CFIT_API int32_t cfit_robustLineFitResult_construct(cfit_robustLineFitResult* result) {
    return cfit::guarded([&] { return cfit::line::Lifecycle::construct(result); });
}

CFIT_API int32_t cfit_robustLineFitResult_constructCopy(cfit_robustLineFitResult* dst,
                                                        const cfit_robustLineFitResult* src) {
    return cfit::guarded([&] { return cfit::line::Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cfit_robustLineFitResult_assign(cfit_robustLineFitResult* dst,
                                                 const cfit_robustLineFitResult* src) {
    return cfit::guarded([&] { return cfit::line::Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cfit_robustLineFitResult_reset(cfit_robustLineFitResult* result) {
    return cfit::guarded([&] { return cfit::line::Lifecycle::reset(result); });
}

CFIT_API int32_t cfit_robustLineFitResult_destruct(cfit_robustLineFitResult* result) {
    return cfit::guarded([&] { return cfit::line::Lifecycle::destruct(result); });
}

// The family parameter supplies both the model to iterate on and the store step that writes the
// line.
CFIT_API int32_t cfit_robustLineFit(const cmath_vect* points, int32_t count, const cfit_robustParams* params,
                                    cfit_robustLineFitResult* result, double* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitArray<cfit::line::RobustLineFamily>(points, count, params, result, weights);
    });
}

// Uses the same family as the array entry, so the model and the stored line are handled alike;
// only the containers for points and weights differ.
CFIT_API int32_t cfit_robustLineFitVector(const cstd_vector_cmath_vect* points, const cfit_robustParams* params,
                                          cfit_robustLineFitResult* result, cstd_vectord* weights) {
    return cfit::guarded([&] {
        return cfit::robust::robustFitVector<cfit::line::RobustLineFamily>(points, params, result, weights);
    });
}

}  // extern "C"
