// What the point-to-point and point-to-line fits share: the parameter
// checks, the result record (accepted, xform, rmsError; nothing on the
// heap), the weighted RMS and the move of a transform found relative to
// reference points back into the caller's coordinates.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/lane_sums.hpp"
#include "src/frame/stop_check.hpp"
#include "src/frame/geometry.hpp"

namespace cfit::registration {

inline constexpr uint32_t kAffineDof = 6;

// The passes ask for the data this many pairs ahead of the pair they are
// at, so that reading memory keeps pace with the arithmetic.
inline constexpr std::ptrdiff_t kPrefetchPairs = 128;

// rmsLimit first, then the degrees of freedom; NaN passes.
inline int32_t checkParams(double rmsLimit, bool dofValid) {
    if (rmsLimit < 0.0) return cmath_err_badRmsLimit;
    if (!dofValid) return cmath_err_badMode;
    return cmath_ok;
}

template <class Params>
int32_t initParams(Params* params) {
    if (params == nullptr) return csys_err_nullPointer;
    params->rmsLimit = std::numeric_limits<double>::infinity();
    params->dof = kAffineDof;
    return cmath_ok;
}

// The lifecycle of a result record {accepted, xform, rmsError}.
template <class Result>
int32_t constructResult(Result* r) {
    if (r == nullptr) return csys_err_nullPointer;
    r->accepted = 0;
    CFIT_FORWARD_IF_ERROR(cmath_xformLinear_initIdentity(&r->xform));
    r->rmsError = 0.0;
    return cmath_ok;
}

template <class Result>
int32_t assignResult(Result* dst, const Result* src) {
    if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
    if (dst == src) return cmath_ok;
    dst->accepted = src->accepted;
    dst->xform = src->xform;
    dst->rmsError = src->rmsError;
    return cmath_ok;
}

// A record copied onto itself is already constructed and stays as it is.
template <class Result>
int32_t constructCopyResult(Result* dst, const Result* src) {
    if (dst == nullptr || src == nullptr) return csys_err_nullPointer;
    if (dst == src) return cmath_ok;
    CFIT_FORWARD_IF_ERROR(constructResult(dst));
    return assignResult(dst, src);
}

// Sum of weighted squared residuals and the total weight, for the RMS.
struct SquaredSum {
    double sum = 0.0;
    double weight = 0.0;
};

// sqrt(sum / weight) with weights, sqrt(sum / count) without; no pairs or a
// total weight that is not above 0 determine nothing.
inline int32_t rmsOf(const SquaredSum& s, int32_t count, bool weighted, double& rms) {
    if (weighted) {
        if (count < 1 || !(s.weight > 0.0)) return cmath_err_underdetermined;
        rms = std::sqrt(s.sum / s.weight);
    } else {
        if (count == 0) return cmath_err_underdetermined;
        rms = std::sqrt(s.sum / static_cast<double>(count));
    }
    return cmath_ok;
}

// A transform found for p' = p - from and q' = q - to, that is
// q' = M p' + t', maps p to M p + (t' + to - M from).
inline cmath_vect translationBack(const cmath_matrix& m, cmath_vect shiftedT, cmath_vect from,
                                  cmath_vect to) {
    return cmath_vect{shiftedT.x + to.x - (m.m00 * from.x + m.m01 * from.y),
                      shiftedT.y + to.y - (m.m10 * from.x + m.m11 * from.y)};
}

// Writes M, then t, with the companion's initialisers.
inline int32_t writeXform(cmath_xformLinear& xform, const cmath_matrix& m, cmath_vect t) {
    CFIT_FORWARD_IF_ERROR(cmath_matrix_init(&xform.m, m.m00, m.m01, m.m10, m.m11));
    return cmath_vect_init(&xform.t, t.x, t.y);
}

inline bool finiteXform(const cmath_xformLinear& x) {
    return std::isfinite(x.t.x) && std::isfinite(x.t.y) && std::isfinite(x.m.m00) && std::isfinite(x.m.m01) &&
           std::isfinite(x.m.m10) && std::isfinite(x.m.m11);
}

// Coordinates (relative to the reference points) and weights whose largest
// magnitude lies within 2^-limit .. 2^limit are summed as they stand: no
// sum, product or residual of them can overflow or underflow into lost
// digits. Others are first scaled by a power of two, which changes no
// digit, so that the fit sees them at a size near 1. The limit is set by
// the highest power of the coordinates a fit forms: the fourth for most
// (products of second moments), the twelfth for the two-scale family's
// discriminant.
inline constexpr int kOrdinaryExponent = 200;
inline constexpr int kOrdinaryExponentTwelfthPowers = 64;
// A magnitude that overflowed (a difference of two values near the largest
// double) is brought near 1 by this exponent.
inline constexpr int kOverflowedExponent = 1020;

// The power of two (its exponent e, the scale being 2^e) that brings the
// magnitude m near 1; 0 for magnitudes within 2^-limit .. 2^limit, for 0
// and for NaN.
inline int scaleExponent(double m, int limit = kOrdinaryExponent) {
    if (!(m > 0.0)) return 0;
    if (!std::isfinite(m)) return -kOverflowedExponent;
    const int e = std::ilogb(m);
    return (e >= -limit && e <= limit) ? 0 : -e;
}

// Weights are scaled by a power of four, so that the square roots the solve
// takes of them stay exact.
inline int weightScaleExponent(double m) {
    const int e = scaleExponent(m);
    return e - (e % 2 != 0 ? (e > 0 ? 1 : -1) : 0);
}

// max(m, |x|) in each lane; a NaN x leaves m.
inline Lanes2 maxAbs(Lanes2 m, Lanes2 x) {
#if CFIT_LANES_SSE2
    return {_mm_max_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), x.v), m.v)};
#else
    const auto one = [](double mm, double xx) { return std::fabs(xx) > mm ? std::fabs(xx) : mm; };
    return {one(m.l, x.l), one(m.h, x.h)};
#endif
}

inline double laneMax(Lanes2 m) { return std::max(m.lo(), m.hi()); }

// The passes of one fit over its pairs, for the stop token: pairs done so
// far out of the pairs of all passes, and the stop code once one is seen.
struct PassProgress {
    double totalPairs = 1.0;
    double donePairs = 0.0;
    int32_t code = 0;
};

// Wraps the leaf of a pass so that each leaf ends with a stop check (the
// leaves are small, so a stop is seen within a fraction of a millisecond);
// once a stop is seen the remaining leaves are skipped. The sums are those
// of the leaf, to the bit.
template <std::size_t K, class Leaf>
struct StoppableLeaf {
    const Leaf& leaf;
    PassProgress* progress;
    std::uint64_t workPerPair;

    std::array<double, K> operator()(std::size_t begin, std::size_t end) const {
        if (progress->code < 0) return std::array<double, K>{};
        const std::array<double, K> sums = leaf(begin, end);
        progress->donePairs += static_cast<double>(end - begin);
        progress->code = cfit::frame::stopCheck(workPerPair * (end - begin), [p = progress] {
            return std::min(1.0, p->donePairs / p->totalPairs);
        });
        return sums;
    }
};

// blockedSum over the leaf, checking for a stop after each leaf.
template <std::size_t K, class Leaf>
std::array<double, K> stoppableSum(std::size_t n, const Leaf& leaf, bool backward, PassProgress& progress,
                                   std::uint64_t workPerPair) {
    return blockedSum<K>(0, n, StoppableLeaf<K, Leaf>{leaf, &progress, workPerPair}, backward);
}

}  // namespace cfit::registration
