// Point-to-point fit interface: parameter and result records, the four entry
// points, the pair moments and the RMS step.
#include <cstdint>

#include "cfit.h"
#include "companion/cstd/status.hpp"
#include "src/frame/fit_frame.hpp"
#include "src/registration/point_pairs.hpp"
#include "src/registration/registration_common.hpp"

namespace cfit::registration {

int32_t accumulateMoments(const PointPairs& pairs, PairMoments& m) {
    CFIT_FORWARD_IF_ERROR(csys_memory_fill(0, sizeof m, &m));
    m.count = static_cast<int32_t>(pairs.target.size());
    const cmath_vect a0 = pairs.targetRef, b0 = pairs.sourceRef;
    for (std::size_t i = 0; i < pairs.target.size(); ++i) {
        const double w = pairs.weights != nullptr ? pairs.weights[i] : 1.0;
        const double ax = pairs.target[i].x - a0.x, ay = pairs.target[i].y - a0.y;
        const double bx = pairs.source[i].x - b0.x, by = pairs.source[i].y - b0.y;
        const double wbx = w * bx, wby = w * by;
        m.W += w;
        m.Sax += w * ax;
        m.Say += w * ay;
        m.Sbx += wbx;
        m.Sby += wby;
        m.Sbxx += wbx * bx;
        m.Sbyy += wby * by;
        m.Sbxy += wbx * by;
        m.Saxbx += ax * wbx;
        m.Saxby += ax * wby;
        m.Saybx += ay * wbx;
        m.Sayby += ay * wby;
    }
    return cmath_ok;
}

int32_t transformRms(const PointPairs& pairs, const cmath_xformLinear& xform, double& rms) {
    SquaredSum s;
    for (std::size_t i = 0; i < pairs.target.size(); ++i) {
        cmath_vect mapped{};
        CFIT_FORWARD_IF_ERROR(cmath_xformLinear_mapPoint(&xform, &pairs.source[i], &mapped));
        cmath_vect d{};
        CFIT_FORWARD_IF_ERROR(cmath_vect_initSubtract(&d, &pairs.target[i], &mapped));
        const double w = pairs.weights != nullptr ? pairs.weights[i] : 1.0;
        s.sum += w * (d.x * d.x + d.y * d.y);
        s.weight += w;
    }
    return rmsOf(s, static_cast<int32_t>(pairs.target.size()), pairs.weights != nullptr, rms);
}

}  // namespace cfit::registration

namespace {

using namespace cfit::registration;

constexpr uint32_t kRigid = 3, kSimilarity = 4, kTwoScales = 5;

int32_t checkParams(const cmath_pointToPointFitParams& p) {
    return cfit::registration::checkParams(p.rmsLimit, p.dof >= kRigid && p.dof <= kAffineDof);
}

int32_t solveFamily(uint32_t dof, const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform) {
    switch (dof) {
        case kRigid: return solveRigid(pairs, m, xform);
        case kSimilarity: return solveSimilarity(pairs, m, xform);
        case kTwoScales: return solveTwoScales(pairs, m, xform);
        default: return solveAffine(pairs, m, xform);
    }
}

// Validate, moments, family, RMS, acceptance; nothing is written before the
// checks pass, and rmsError and accepted only after the RMS step.
int32_t fitPairs(const cmath_pointToPointFitParams& params, const PointPairs& input,
                 cmath_pointToPointFitResult& result) {
    CFIT_FORWARD_IF_ERROR(checkParams(params));
    PointPairs pairs = input;
    if (!pairs.target.empty()) {
        pairs.targetRef = pairs.target.front();
        pairs.sourceRef = pairs.source.front();
    }
    PairMoments moments;
    CFIT_FORWARD_IF_ERROR(accumulateMoments(pairs, moments));
    CFIT_FORWARD_IF_ERROR(solveFamily(params.dof, pairs, moments, result.xform));
    double rms = 0.0;
    CFIT_FORWARD_IF_ERROR(transformRms(pairs, result.xform, rms));
    result.rmsError = rms;
    result.accepted = cfit::acceptance(rms, params.rmsLimit);
    return cmath_ok;
}

int32_t fitArrays(const cmath_pointToPointFitParams* params, const cmath_vect* target,
                  const cmath_vect* source, const double* weights, int32_t count,
                  cmath_pointToPointFitResult* result) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    if (count < 0) return csys_err_badArgument;
    if (count > 0 && (target == nullptr || source == nullptr)) return csys_err_nullPointer;
    PointPairs pairs;
    pairs.target = viewOf(target, count);
    pairs.source = viewOf(source, count);
    pairs.weights = weights;
    return fitPairs(*params, pairs, *result);
}

// The begins, then the sizes, in the order target, source, weights.
int32_t fitVectors(const cmath_pointToPointFitParams* params, const cstd_vector_cmath_vect* target,
                   const cstd_vector_cmath_vect* source, const cstd_vectord* weights, bool weighted,
                   cmath_pointToPointFitResult* result) {
    if (params == nullptr || result == nullptr) return csys_err_nullPointer;
    const cmath_vect* targetBegin = nullptr;
    const cmath_vect* sourceBegin = nullptr;
    const double* weightBegin = nullptr;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(target, &targetBegin));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getBeginConst(source, &sourceBegin));
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getBeginConst(weights, &weightBegin));
    int32_t targetSize = 0, sourceSize = 0, weightSize = 0;
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(target, &targetSize));
    CFIT_FORWARD_IF_ERROR(cstd_vector_cmath_vect_getSize(source, &sourceSize));
    if (weighted) CFIT_FORWARD_IF_ERROR(cstd_vectord_getSize(weights, &weightSize));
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

CFIT_API int32_t cmath_pointToPointFitResult_destruct(cmath_pointToPointFitResult*) {
    return cmath_ok;
}

CFIT_API int32_t cmath_pointToPointFit(const cmath_pointToPointFitParams* params,
                                       const cmath_vect* target, const cmath_vect* source,
                                       int32_t count, cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitArrays(params, target, source, nullptr, count, result); });
}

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

CFIT_API int32_t cmath_pointToPointFitWeightedVector(const cmath_pointToPointFitParams* params,
                                                     const cstd_vector_cmath_vect* target,
                                                     const cstd_vector_cmath_vect* source,
                                                     const cstd_vectord* weights,
                                                     cmath_pointToPointFitResult* result) {
    return cfit::guarded([&] { return fitVectors(params, target, source, weights, true, result); });
}

}  // extern "C"
