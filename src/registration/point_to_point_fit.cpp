// Point-to-point fit interface: parameter and result records, the four entry
// points, the pair moments and the RMS step.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/frame/lane_sums.hpp"
#include "src/registration/point_pairs.hpp"
#include "src/registration/registration_common.hpp"

namespace cfit::registration {
namespace {

// The sums of PairMoments after W, in its order.
enum MomentSum : std::size_t { kSax, kSay, kSbx, kSby, kSbxx, kSbyy, kSbxy, kSaxbx, kSaxby, kSaybx, kSayby,
                               // kMomentSums counts the entries before it and so sizes the sum
                               // arrays. The leaf returns its sums by position, so a sum added
                               // here needs a place at the same index in that return list and a
                               // line in accumulateMoments.
                               kWeight, kMomentSums };

// The moment sums of a leaf of pairs, relative to the reference points, in
// two sets of lanes (even and odd pairs), each lane holding the x and the y
// form of a sum: a = (ax, ay), b = (bx, by), wb = w b. The unscaled pass
// also notes the largest magnitudes of a, b and w; the scaled pass reads
// every point and weight scaled by its power of two first.
template <bool Weighted, bool Scaled>
struct MomentLeaf {
    const cmath_vect* target;
    const cmath_vect* source;
    const double* weights;
    Lanes2 targetRef, sourceRef;
    Lanes2 scale;
    double weightScale;
    PairMagnitudes* seen;

    struct Lanes {
        Lanes2 a = Lanes2::zero();      // Sax, Say
        Lanes2 b = Lanes2::zero();      // Sbx, Sby
        Lanes2 bb = Lanes2::zero();     // Sbxx, Sbyy
        Lanes2 bxy = Lanes2::zero();    // Sbxy (lo)
        Lanes2 ab = Lanes2::zero();     // Saxbx, Sayby
        Lanes2 aSwap = Lanes2::zero();  // Saxby, Saybx
        double w = 0.0;
        Lanes2 largestA = Lanes2::zero(), largestB = Lanes2::zero();
        double largestW = 0.0;
    };

    void add(std::size_t i, Lanes& s) const {
        Lanes2 a, b;
        if constexpr (Scaled) {
            a = Lanes2::of(target[i]) * scale - targetRef;
            b = Lanes2::of(source[i]) * scale - sourceRef;
        } else {
            a = Lanes2::of(target[i]) - targetRef;
            b = Lanes2::of(source[i]) - sourceRef;
            s.largestA = maxAbs(s.largestA, a);
            s.largestB = maxAbs(s.largestB, b);
        }
        Lanes2 wb = b;
        if constexpr (Weighted) {
            double wi = weights[i];
            if constexpr (Scaled) {
                wi *= weightScale;
            } else {
                s.largestW = std::fabs(wi) > s.largestW ? std::fabs(wi) : s.largestW;
            }
            const Lanes2 w = Lanes2::splat(wi);
            wb = w * b;
            s.a += w * a;
            s.w += wi;
        } else {
            s.a += a;
        }
        s.b += wb;
        s.bb += wb * b;
        s.bxy += wb * b.swapped();
        s.ab += a * wb;
        s.aSwap += a * wb.swapped();
    }

    std::array<double, kMomentSums> operator()(std::size_t begin, std::size_t end) const {
        Lanes even, odd;
        std::size_t i = begin;
        for (; i + 2 <= end; i += 2) {
            prefetch(target, i, kPrefetchPairs);
            prefetch(source, i, kPrefetchPairs);
            add(i, even);
            add(i + 1, odd);
        }
        if (i < end) add(i, even);
        if constexpr (!Scaled) {
            seen->target = std::max({seen->target, laneMax(even.largestA), laneMax(odd.largestA)});
            seen->source = std::max({seen->source, laneMax(even.largestB), laneMax(odd.largestB)});
            seen->weight = std::max({seen->weight, even.largestW, odd.largestW});
        }
        const Lanes2 a = even.a + odd.a, b = even.b + odd.b, bb = even.bb + odd.bb;
        const Lanes2 ab = even.ab + odd.ab, aSwap = even.aSwap + odd.aSwap;
        return {a.lo(), a.hi(), b.lo(), b.hi(), bb.lo(), bb.hi(), even.bxy.lo() + odd.bxy.lo(),
                ab.lo(), aSwap.lo(), aSwap.hi(), ab.hi(), even.w + odd.w};
    }
};

// Pairs of one pass, in point operations for the stop check.
constexpr std::uint64_t kMomentWork = 2;
constexpr std::uint64_t kResidualWork = 2;

// The progress of the fit the pairs belong to; pairs without one (the fit
// always gives one) share a record that never holds a stop.
PassProgress& progressOf(const PointPairs& pairs) {
    static thread_local PassProgress unused;
    if (pairs.progress != nullptr) return *pairs.progress;
    unused.code = 0;
    return unused;
}

template <bool Weighted, bool Scaled>
std::array<double, kMomentSums> momentSums(const PointPairs& pairs, PairMagnitudes& seen) {
    const MomentLeaf<Weighted, Scaled> leaf{pairs.target.data(),
                                            pairs.source.data(),
                                            pairs.weights,
                                            Lanes2::of(pairs.scaledTargetRef()),
                                            Lanes2::of(pairs.scaledSourceRef()),
                                            Lanes2::splat(std::ldexp(1.0, pairs.scaleExponent)),
                                            std::ldexp(1.0, pairs.weightExponent),
                                            &seen};
    return stoppableSum<kMomentSums>(pairs.target.size(), leaf, false, progressOf(pairs), kMomentWork);
}

// Sums of w |a - T(b)|^2 over a leaf for K transforms at once, from its
// last pair down, two pairs side by side (the first pair of an odd leaf on
// its own). T(b) and the difference are formed as
// cmath_xformLinear_mapPoint and cmath_vect_initSubtract form them,
// (m00 bx + m01 by) + tx, and each pair adds w (dx^2 + dy^2). The scaled
// pass reads the points and weights scaled as the moments read them.
template <bool Weighted, std::size_t K, bool Scaled>
struct ResidualLeaf {
    const cmath_vect* target;
    const cmath_vect* source;
    const double* weights;
    cmath_xformLinear xf[K];
    double scale = 1.0;
    double weightScale = 1.0;

    cmath_vect at(const cmath_vect* points, std::size_t i) const {
        if constexpr (Scaled) return cmath_vect{points[i].x * scale, points[i].y * scale};
        return points[i];
    }
    Lanes2 lanesAt(const cmath_vect* points, std::size_t i) const {
        if constexpr (Scaled) return Lanes2::of(points[i]) * Lanes2::splat(scale);
        return Lanes2::of(points[i]);
    }
    double weightAt(std::size_t i) const {
        if constexpr (Scaled) return weights[i] * weightScale;
        return weights[i];
    }

    double squared(std::size_t i, std::size_t k) const {
        const cmath_vect a = at(target, i);
        const cmath_vect b = at(source, i);
        const cmath_matrix& m = xf[k].m;
        const double dx = a.x - (m.m00 * b.x + m.m01 * b.y + xf[k].t.x);
        const double dy = a.y - (m.m10 * b.x + m.m11 * b.y + xf[k].t.y);
        if constexpr (Weighted) return weightAt(i) * (dx * dx + dy * dy);
        return dx * dx + dy * dy;
    }

    std::array<double, K> operator()(std::size_t begin, std::size_t end) const {
        Lanes2 m00[K], m01[K], m10[K], m11[K], tx[K], ty[K], s[K];
        for (std::size_t k = 0; k < K; ++k) {
            m00[k] = Lanes2::splat(xf[k].m.m00);
            m01[k] = Lanes2::splat(xf[k].m.m01);
            m10[k] = Lanes2::splat(xf[k].m.m10);
            m11[k] = Lanes2::splat(xf[k].m.m11);
            tx[k] = Lanes2::splat(xf[k].t.x);
            ty[k] = Lanes2::splat(xf[k].t.y);
            s[k] = Lanes2::zero();
        }
        std::size_t i = end;
        for (; i >= begin + 2; i -= 2) {
            prefetch(target, i, -kPrefetchPairs);
            prefetch(source, i, -kPrefetchPairs);
            const Lanes2 a0 = lanesAt(target, i - 2), a1 = lanesAt(target, i - 1);
            const Lanes2 b0 = lanesAt(source, i - 2), b1 = lanesAt(source, i - 1);
            const Lanes2 ax = lows(a0, a1), ay = highs(a0, a1), bx = lows(b0, b1), by = highs(b0, b1);
            for (std::size_t k = 0; k < K; ++k) {
                const Lanes2 dx = ax - (m00[k] * bx + m01[k] * by + tx[k]);
                const Lanes2 dy = ay - (m10[k] * bx + m11[k] * by + ty[k]);
                if constexpr (Weighted)
                    s[k] += Lanes2::set(weightAt(i - 2), weightAt(i - 1)) * (dx * dx + dy * dy);
                else
                    s[k] += dx * dx + dy * dy;
            }
        }
        std::array<double, K> sums;
        for (std::size_t k = 0; k < K; ++k) {
            sums[k] = s[k].lo() + s[k].hi();
            if (i > begin) sums[k] += squared(begin, k);
        }
        return sums;
    }
};

// The pass runs from the last pair down: it follows the forward moment
// pass, whose last pairs are still in the cache.
template <bool Weighted, bool Scaled, std::size_t K>
std::array<double, K> residualSumsOf(const PointPairs& pairs, const cmath_xformLinear (&xforms)[K]) {
    ResidualLeaf<Weighted, K, Scaled> leaf{pairs.target.data(), pairs.source.data(), pairs.weights, {},
                                           std::ldexp(1.0, pairs.scaleExponent),
                                           std::ldexp(1.0, pairs.weightExponent)};
    for (std::size_t k = 0; k < K; ++k) leaf.xf[k] = xforms[k];
    return stoppableSum<K>(pairs.target.size(), leaf, true, progressOf(pairs), kResidualWork);
}

template <bool Weighted, std::size_t K>
std::array<double, K> residualSums(const PointPairs& pairs, const cmath_xformLinear (&xforms)[K]) {
    const bool scaled = pairs.scaleExponent != 0 || pairs.weightExponent != 0;
    return scaled ? residualSumsOf<Weighted, true>(pairs, xforms) : residualSumsOf<Weighted, false>(pairs, xforms);
}

template <std::size_t K>
int32_t rmsOfEach(const PointPairs& pairs, const PairMoments& m, const cmath_xformLinear (&xforms)[K],
                  double (&rms)[K]) {
    const bool weighted = pairs.weights != nullptr;
    const auto sums = weighted ? residualSums<true>(pairs, xforms) : residualSums<false>(pairs, xforms);
    CFIT_FORWARD_IF_ERROR(progressOf(pairs).code);
    for (std::size_t k = 0; k < K; ++k)
        CFIT_FORWARD_IF_ERROR(rmsOf(SquaredSum{sums[k], m.W}, m.count, weighted, rms[k]));
    return cmath_ok;
}

}  // namespace

cmath_vect PointPairs::scaledTargetRef() const {
    return cmath_vect{std::ldexp(targetRef.x, scaleExponent), std::ldexp(targetRef.y, scaleExponent)};
}

cmath_vect PointPairs::scaledSourceRef() const {
    return cmath_vect{std::ldexp(sourceRef.x, scaleExponent), std::ldexp(sourceRef.y, scaleExponent)};
}

int32_t accumulateMoments(const PointPairs& pairs, PairMoments& m, PairMagnitudes& seen) {
    CFIT_FORWARD_IF_ERROR(csys_memory_fill(0, sizeof m, &m));
    m.count = static_cast<int32_t>(pairs.target.size());
    const bool weighted = pairs.weights != nullptr;
    const bool scaled = pairs.scaleExponent != 0 || pairs.weightExponent != 0;
    const auto s = weighted ? (scaled ? momentSums<true, true>(pairs, seen) : momentSums<true, false>(pairs, seen))
                            : (scaled ? momentSums<false, true>(pairs, seen) : momentSums<false, false>(pairs, seen));
    CFIT_FORWARD_IF_ERROR(progressOf(pairs).code);
    m.W = weighted ? s[kWeight] : static_cast<double>(m.count);
    m.Sax = s[kSax];
    m.Say = s[kSay];
    m.Sbx = s[kSbx];
    m.Sby = s[kSby];
    m.Sbxx = s[kSbxx];
    m.Sbyy = s[kSbyy];
    m.Sbxy = s[kSbxy];
    m.Saxbx = s[kSaxbx];
    m.Saxby = s[kSaxby];
    m.Saybx = s[kSaybx];
    m.Sayby = s[kSayby];
    return cmath_ok;
}

// Wraps the single transform in an array of one to share the template, and sets rms only on
// success.
int32_t transformRms(const PointPairs& pairs, const PairMoments& m, const cmath_xformLinear& xform, double& rms) {
    const cmath_xformLinear one[1] = {xform};
    double value[1] = {0.0};
    CFIT_FORWARD_IF_ERROR(rmsOfEach(pairs, m, one, value));
    rms = value[0];
    return cmath_ok;
}

// Scores two transforms in a single pass over the pairs.
int32_t transformRms(const PointPairs& pairs, const PairMoments& m, const cmath_xformLinear (&xforms)[2],
                     double (&rms)[2]) {
    return rmsOfEach(pairs, m, xforms, rms);
}

}  // namespace cfit::registration

namespace {

using namespace cfit::registration;
using cfit::viewOf;

// Values of params.dof. Together with kAffineDof they run from 3 to 6 without a gap, which the
// range test in checkParams relies on.
constexpr uint32_t kRigid = 3, kSimilarity = 4, kTwoScales = 5;

int32_t checkParams(const cmath_pointToPointFitParams& p) {
    // The qualified name is needed: this function hides the shared one of the same name. A limit
    // of -1 with dof 9 reports the limit, since that is tested first.
    return cfit::registration::checkParams(p.rmsLimit, p.dof >= kRigid && p.dof <= kAffineDof);
}

int32_t solveFamily(uint32_t dof, const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform) {
    switch (dof) {
        case kSimilarity: return solveSimilarity(pairs, m, xform);
        case kTwoScales: return solveTwoScales(pairs, m, xform);
        // Reached with dof 6: checkParams has limited the range to 3 to 6, and solveWithRms
        // handles 3 itself.
        default: return solveAffine(pairs, m, xform);
    }
}

// The family's transform and its RMS. The rigid family has measured the
// RMS of the candidate it wrote already, with the same arithmetic.
int32_t solveWithRms(uint32_t dof, const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform,
                     double& rms) {
    if (dof == kRigid) return solveRigid(pairs, m, xform, rms);
    // The RMS step reads the transform back, so the solver has to succeed first.
    CFIT_FORWARD_IF_ERROR(solveFamily(dof, pairs, m, xform));
    return transformRms(pairs, m, xform, rms);
}

// The transform and RMS found on pairs scaled by 2^e, in the caller's
// coordinates: the matrix is the same, translation and RMS shrink by 2^e.
void unscale(int e, cmath_xformLinear& xform, double& rms) {
    if (e == 0) return;
    xform.t.x = std::ldexp(xform.t.x, -e);
    xform.t.y = std::ldexp(xform.t.y, -e);
    rms = std::ldexp(rms, -e);
}

// Validate, moments, family, RMS, acceptance; nothing is written before the
// checks pass, and the result only after the RMS step. Pairs whose
// magnitudes are not ordinary are summed a second time, scaled by a power
// of two, and the transform found on them is scaled back. A transform or
// an RMS that is not finite in the caller's coordinates is no fit.
int32_t fitPairs(const cmath_pointToPointFitParams& params, const PointPairs& input,
                 cmath_pointToPointFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    PointPairs pairs = input;
    if (!pairs.target.empty()) {
        pairs.targetRef = pairs.target.front();
        pairs.sourceRef = pairs.source.front();
    }
    PassProgress progress;
    progress.totalPairs = std::max(1.0, 2.0 * static_cast<double>(pairs.target.size()));
    pairs.progress = &progress;
    PairMoments moments;
    PairMagnitudes seen;
    CFIT_FORWARD_IF_ERROR(accumulateMoments(pairs, moments, seen));
    const int limit = params.dof == kTwoScales ? kOrdinaryExponentTwelfthPowers : kOrdinaryExponent;
    pairs.scaleExponent = scaleExponent(std::max(seen.target, seen.source), limit);
    pairs.weightExponent = pairs.weights != nullptr ? weightScaleExponent(seen.weight) : 0;
    if (pairs.scaleExponent != 0 || pairs.weightExponent != 0) {
        progress.totalPairs += static_cast<double>(pairs.target.size());
        CFIT_FORWARD_IF_ERROR(accumulateMoments(pairs, moments, seen));
    }
    cmath_xformLinear xform = result.xform;
    double rms = 0.0;
    CFIT_FORWARD_IF_ERROR(solveWithRms(params.dof, pairs, moments, xform, rms));
    unscale(pairs.scaleExponent, xform, rms);
    if (!finiteXform(xform) || !std::isfinite(rms)) return cmath_err_underdetermined;
    result.xform = xform;
    result.rmsError = rms;
    result.accepted = cfit::acceptance(rms, params.rmsLimit);
    cfit::frame::reportProgress(1.0);
    return cmath_ok;
}

int32_t fitArrays(const cmath_pointToPointFitParams* params, const cmath_vect* target,
                  const cmath_vect* source, const double* weights, int32_t count,
                  cmath_pointToPointFitResult* result) {
    // Null params or result come first, then a negative count, then null points, which are allowed
    // when count is 0. The parameter values are checked later, in fitPairs.
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (count < 0) return csys_err_badArgument;
    if (count > 0 && (target == nullptr || source == nullptr)) return csys_err_nullPointer;
    PointPairs pairs;
    pairs.target = viewOf(target, count);
    pairs.source = viewOf(source, count);
    // A null pointer here selects the unweighted sums throughout.
    pairs.weights = weights;
    return fitPairs(*params, pairs, *result);
}

// The begins, then the sizes, in the order target, source, weights.
int32_t fitVectors(const cmath_pointToPointFitParams* params, const cstd_vector_cmath_vect* target,
                   const cstd_vector_cmath_vect* source, const cstd_vectord* weights, bool weighted,
                   cmath_pointToPointFitResult* result) {
    // Null vectors are not tested here; the accessors below report through their return codes,
    // which are passed on.
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    const cmath_vect* targetBegin = nullptr;
    const cmath_vect* sourceBegin = nullptr;
    const double* weightBegin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(target, &targetBegin));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(source, &sourceBegin));
    // In the unweighted form weights is never touched, and weightBegin stays null, which fitPairs
    // takes as no weights.
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginConst(weights, &weightBegin));
    int32_t targetSize = 0, sourceSize = 0, weightSize = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(target, &targetSize));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(source, &sourceSize));
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getSize(weights, &weightSize));
    // The sizes must agree exactly: 5 pairs with 6 weights are refused.
    if (sourceSize != targetSize || (weighted && weightSize != targetSize)) return cmath_err_sizeMismatch;
    PointPairs pairs;
    pairs.target = viewOf(targetBegin, targetSize);
    pairs.source = viewOf(sourceBegin, sourceSize);
    pairs.weights = weightBegin;
    return fitPairs(*params, pairs, *result);
}

}  // namespace

extern "C" {

CFIT_API int32_t cmath_pointToPointFitParams_init(cmath_pointToPointFitParams* params) {
    return initParams(params);
}

// Runs the same check as the fit, so parameters that pass here are not refused there.
CFIT_API int32_t cmath_pointToPointFitParams_validate(const cmath_pointToPointFitParams* params) {
    if (params == nullptr) return csys_err_nullPointer;
    return checkParams(*params);
}

CFIT_API int32_t cmath_pointToPointFitResult_construct(cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return constructResult(result); });
}

CFIT_API int32_t cmath_pointToPointFitResult_constructCopy(cmath_pointToPointFitResult* dst,
                                                           const cmath_pointToPointFitResult* src) {
    return cfit::guarded([&] { return constructCopyResult(dst, src); });
}

CFIT_API int32_t cmath_pointToPointFitResult_assign(cmath_pointToPointFitResult* dst,
                                                    const cmath_pointToPointFitResult* src) {
    return assignResult(dst, src);
}

// The record owns no heap memory, so there is nothing to release, and the pointer is not read.
CFIT_API int32_t cmath_pointToPointFitResult_destruct(cmath_pointToPointFitResult*) {
    return cmath_ok;
}

CFIT_API int32_t cmath_pointToPointFit(const cmath_pointToPointFitParams* params,
                                       const cmath_vect* target, const cmath_vect* source,
                                       int32_t count, cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitArrays(params, target, source, nullptr, count, result); });
}

// A null weights pointer gives the same fit as cmath_pointToPointFit.
CFIT_API int32_t cmath_pointToPointFitWeighted(const cmath_pointToPointFitParams* params,
                                               const cmath_vect* target, const cmath_vect* source,
                                               const double* weights, int32_t count,
                                               cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitArrays(params, target, source, weights, count, result); });
}

CFIT_API int32_t cmath_pointToPointFitVector(const cmath_pointToPointFitParams* params,
                                             const cstd_vector_cmath_vect* target,
                                             const cstd_vector_cmath_vect* source,
                                             cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitVectors(params, target, source, nullptr, false, result); });
}

// The flag, not the pointer, asks for weights here, so the weight vector goes through the
// accessors and the size check.
CFIT_API int32_t cmath_pointToPointFitWeightedVector(const cmath_pointToPointFitParams* params,
                                                     const cstd_vector_cmath_vect* target,
                                                     const cstd_vector_cmath_vect* source,
                                                     const cstd_vectord* weights,
                                                     cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitVectors(params, target, source, weights, true, result); });
}

}  // extern "C"
