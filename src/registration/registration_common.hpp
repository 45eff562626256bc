// What the point-to-point and point-to-line fits share: the parameter
// checks, the result record (accepted, xform, rmsError; nothing on the
// heap), the weighted RMS and the move of a transform found relative to
// reference points back into the caller's coordinates.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>

#include "cfit.h"
#include "companion/cstd/status.hpp"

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

// A view of count elements; empty for a count of 0.
template <class T>
std::span<const T> viewOf(const T* begin, int32_t count) {
    return count > 0 ? std::span<const T>(begin, static_cast<std::size_t>(count)) : std::span<const T>();
}

}  // namespace cfit::registration
