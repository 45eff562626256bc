// The exported roundness criteria: the result record's lifecycle, the
// checks every entry point makes, and the move to and from the reference
// point.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/vector.hpp"
#include "src/roundness/roundness.hpp"
#include "src/frame/cleanup_list.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/result_record.hpp"
#include "src/frame/geometry.hpp"

namespace {

// Kept points each criterion needs: two for a circumscribed circle, three
// for a zone or an inscribed circle.
constexpr int32_t kCircumscribedMinPoints = 2;
constexpr int32_t kAreaMinPoints = 3;

struct RoundnessResultTraits {
    using Result = cfit_roundnessResult;

    static int32_t clearFields(Result* r) {
        r->center = cmath_vect{0.0, 0.0};
        r->innerRadius = 0.0;
        r->outerRadius = 0.0;
        r->roundness = 0.0;
        return cmath_ok;
    }

    static void copyFields(Result* dst, const Result* src) {
        dst->center = src->center;
        dst->innerRadius = src->innerRadius;
        dst->outerRadius = src->outerRadius;
        dst->roundness = src->roundness;
    }

    static constexpr int32_t (*destructExport)(Result*) = cfit_roundnessResult_destruct;
};

using Lifecycle = cfit::ResultLifecycle<RoundnessResultTraits>;

using cfit::roundness::NormalizedPoints;
using cfit::roundness::RoundnessOutputs;
using cfit::roundness::SearchControl;
using Solver = int32_t (*)(const NormalizedPoints&, int32_t, const SearchControl&, RoundnessOutputs&);

// What a criterion optimises, to compare the circle of a search with the
// kept points' own.
enum class Goal { narrowestZone, largestInner, smallestOuter };

// The share of the progress figure the first search covers when the kept
// points are solved again on their own.
constexpr double kFirstSearchShare = 0.8;
// The kept points' own circle replaces the search's when it is better by
// this much of their extent: more than both searches' tolerance.
constexpr double kPolishMargin = 2e-12;
// The rounding of a zone width or radius measured from a centre, relative
// to the largest distance: a few units in the last place.
constexpr double kRoundingBound = 4.0 * std::numeric_limits<double>::epsilon();
// What the searches resolve, relative to the extent of all the points.
constexpr double kSearchResolution = 1e-12;

bool allFinite(std::span<const cmath_vect> points) {
    for (const cmath_vect& p : points)
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    return true;
}

// A solver's circle in the caller's coordinates.
struct Circle {
    cmath_vect center{0.0, 0.0};
    double inner = 0.0;
    double outer = 0.0;

    bool finite() const {
        return std::isfinite(center.x) && std::isfinite(center.y) && std::isfinite(inner) && std::isfinite(outer) &&
               std::isfinite(outer - inner);
    }
};

Circle toCaller(const NormalizedPoints& local, const RoundnessOutputs& out) {
    const int e = local.scaleExponent;
    return {{std::ldexp(local.origin.x + out.center.x, e), std::ldexp(local.origin.y + out.center.y, e)},
            std::ldexp(out.innerRadius, e),
            std::ldexp(out.outerRadius, e)};
}

bool better(Goal goal, const Circle& a, const Circle& b, double margin) {
    switch (goal) {
        case Goal::narrowestZone: return a.outer - a.inner < b.outer - b.inner - margin;
        case Goal::largestInner: return a.inner > b.inner + margin;
        case Goal::smallestOuter: return a.outer < b.outer - margin;
    }
    return false;
}

int32_t writeResult(const Circle& circle, const cfit::Vector<int32_t>& ignored, cfit_roundnessResult& result) {
    CFIT_FORWARD_IF_ERROR(cstd_vector32_resize(&result.ignoredIndices, static_cast<int64_t>(ignored.size())));
    int32_t* begin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector32_getBegin(&result.ignoredIndices, &begin));
    for (std::size_t i = 0; i < ignored.size(); ++i) begin[i] = ignored[i];
    result.center = circle.center;
    result.innerRadius = circle.inner;
    result.outerRadius = circle.outer;
    result.roundness = circle.outer - circle.inner;
    return cmath_ok;
}

// A search stopped by the caller's token writes the best circle it had
// found, when it had one (found); other failures write nothing.
int32_t stopped(int32_t rc, const Circle& circle, bool found, const cfit::Vector<int32_t>& ignored,
                cfit_roundnessResult& result) {
    if (found && circle.finite()) CFIT_FORWARD_IF_ERROR(writeResult(circle, ignored, result));
    return rc;
}

// Solves the points in their frame. With exclusion the kept points are
// then solved again in their own frame and scale, which a far excluded
// point cannot blur, and that circle is taken when it is better.
int32_t solvePoints(std::span<const cmath_vect> view, int32_t numIgnore, Solver solve, Goal goal,
                    cfit_roundnessResult& result) {
    const NormalizedPoints local = cfit::roundness::normalized(view, numIgnore > 0);
    RoundnessOutputs out;
    const SearchControl first{true, 0.0, numIgnore > 0 ? kFirstSearchShare : 1.0};
    const int32_t rc = solve(local, numIgnore, first, out);
    Circle circle = toCaller(local, out);
    if (rc < 0) return stopped(rc, circle, out.found && cfit::roundness::isTokenStop(rc), out.ignored, result);
    if (numIgnore > 0) {
        cfit::Vector<cmath_vect> kept;
        kept.reserve(view.size() - out.ignored.size());
        for (std::size_t i = 0, next = 0; i < view.size(); ++i) {
            if (next < out.ignored.size() && static_cast<std::size_t>(out.ignored[next]) == i) {
                ++next;
                continue;
            }
            kept.push_back(view[i]);
        }
        const NormalizedPoints own = cfit::roundness::normalized(kept);
        RoundnessOutputs polished;
        const int32_t polishRc = solve(own, 0, SearchControl{false, kFirstSearchShare, 1.0}, polished);
        // The polishing run polls no attention handler: a stop there is the token's.
        if (cfit::roundness::isTokenStop(polishRc)) return stopped(polishRc, circle, true, out.ignored, result);
        // The inscribed circle's kept points may have a hull too thin for
        // their own search; the first search stands then.
        if (polishRc < 0 && goal != Goal::largestInner) return polishRc;
        const Circle candidate = polishRc < 0 ? Circle{} : toCaller(own, polished);
        const bool polishedOk = polishRc >= 0;
        const double margin = std::ldexp(kPolishMargin * own.span, own.scaleExponent);
        // The search's circle stands unless the kept points' own is better
        // by the margin, or the search's distances were too large to
        // resolve the margin (a centre found far out, as a far point allows).
        const double resolution = std::max(kRoundingBound * circle.outer,
                                           std::ldexp(kSearchResolution * local.span, local.scaleExponent));
        const bool resolved = resolution <= margin;
        // The inscribed circle's centre is sought in the hull of all the
        // points, the polishing run's in that of the kept ones only: an
        // unresolved search gives way only to a circle as large within its
        // resolution, not to a smaller one the kept hull confines.
        const bool unresolvedGivesWay =
            !resolved && (goal != Goal::largestInner || better(goal, candidate, circle, -resolution));
        if (polishedOk && candidate.finite() &&
            (!circle.finite() || unresolvedGivesWay || better(goal, candidate, circle, margin)))
            circle = candidate;
    }
    if (!circle.finite()) return csys_err_overflow;
    return writeResult(circle, out.ignored, result);
}

// The checks every entry point makes, in order; the result is written only
// on success (or with the best circle so far on a stop).
int32_t checkAndSolve(const cmath_vect* points, int32_t count, const cfit_roundnessParams* params,
                      cfit_roundnessResult* result, int32_t minPoints, int32_t maxIgnore, Solver solve, Goal goal) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (params->numIgnore < 0 || params->numIgnore > maxIgnore) return cmath_err_badNumIgnore;
    if (cfit::tooFewPoints(params->numIgnore, count, minPoints)) return cmath_err_tooFewPoints;
    if (count > 0 && points == nullptr) return csys_err_nullPointer;
    const std::span<const cmath_vect> view(points, static_cast<std::size_t>(count));
    if (!allFinite(view)) return csys_err_badArgument;
    return solvePoints(view, params->numIgnore, solve, goal, *result);
}

int32_t solveVector(const cstd_vector_cmath_vect* points, const cfit_roundnessParams* params,
                    cfit_roundnessResult* result, int32_t minPoints, int32_t maxIgnore, Solver solve, Goal goal) {
    if (points == nullptr || params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (params->numIgnore < 0 || params->numIgnore > maxIgnore) return cmath_err_badNumIgnore;
    const cmath_vect* begin = nullptr;
    int32_t count = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginSizeConst(points, &begin, &count));
    return checkAndSolve(begin, count, params, result, minPoints, maxIgnore, solve, goal);
}

// The array entry points fit a view of the caller's points.
int32_t solveArray(const cmath_vect* points, int32_t count, const cfit_roundnessParams* params,
                   cfit_roundnessResult* result, int32_t minPoints, int32_t maxIgnore, Solver solve, Goal goal) {
    return checkAndSolve(points, count, params, result, minPoints, maxIgnore, solve, goal);
}

constexpr int32_t kAnyIgnore = INT32_MAX;

}  // namespace

extern "C" {

CFIT_API int32_t cfit_roundnessParams_init(cfit_roundnessParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->numIgnore = 0;
    return cmath_ok;
}

CFIT_API int32_t cfit_roundnessResult_construct(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::construct(result); });
}

CFIT_API int32_t cfit_roundnessResult_constructCopy(cfit_roundnessResult* dst, const cfit_roundnessResult* src) {
    return cfit::guarded([&] { return Lifecycle::constructCopy(dst, src); });
}

CFIT_API int32_t cfit_roundnessResult_assign(cfit_roundnessResult* dst, const cfit_roundnessResult* src) {
    return cfit::guarded([&] { return Lifecycle::assign(dst, src); });
}

CFIT_API int32_t cfit_roundnessResult_reset(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::reset(result); });
}

CFIT_API int32_t cfit_roundnessResult_destruct(cfit_roundnessResult* result) {
    return cfit::guarded([&] { return Lifecycle::destruct(result); });
}

CFIT_API int32_t cfit_minimumZoneCircle(const cmath_vect* points, int32_t count, const cfit_roundnessParams* params,
                                        cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kAreaMinPoints, kAnyIgnore, cfit::roundness::minimumZone, Goal::narrowestZone);
    });
}

CFIT_API int32_t cfit_minimumZoneCircleVector(const cstd_vector_cmath_vect* points,
                                              const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kAreaMinPoints, kAnyIgnore, cfit::roundness::minimumZone, Goal::narrowestZone);
    });
}

CFIT_API int32_t cfit_minimumCircumscribedCircle(const cmath_vect* points, int32_t count,
                                                 const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kCircumscribedMinPoints,
                          cfit::roundness::kMaxCircumscribedIgnore, cfit::roundness::minimumCircumscribed, Goal::smallestOuter);
    });
}

CFIT_API int32_t cfit_minimumCircumscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                       const cfit_roundnessParams* params,
                                                       cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kCircumscribedMinPoints, cfit::roundness::kMaxCircumscribedIgnore,
                           cfit::roundness::minimumCircumscribed, Goal::smallestOuter);
    });
}

CFIT_API int32_t cfit_maximumInscribedCircle(const cmath_vect* points, int32_t count,
                                             const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveArray(points, count, params, result, kAreaMinPoints, kAnyIgnore, cfit::roundness::maximumInscribed, Goal::largestInner);
    });
}

CFIT_API int32_t cfit_maximumInscribedCircleVector(const cstd_vector_cmath_vect* points,
                                                   const cfit_roundnessParams* params, cfit_roundnessResult* result) {
    return cfit::guarded([&] {
        return solveVector(points, params, result, kAreaMinPoints, kAnyIgnore, cfit::roundness::maximumInscribed, Goal::largestInner);
    });
}

}  // extern "C"
