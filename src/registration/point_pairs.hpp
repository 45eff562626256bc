// The point-to-point fit inside: the pairs with their reference points, the
// weighted moments accumulated relative to them, and the four families that
// solve for the transform.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"

namespace cfit::registration {

struct PassProgress;

// The largest magnitudes a pass met: of the target and of the source
// coordinates relative to their reference points, and of the weights.
struct PairMagnitudes {
    double target = 0.0;
    double source = 0.0;
    double weight = 0.0;
};

// The pairs of one fit. weights is null for unit weights. The moments are
// taken relative to the first target and the first source point, so that
// sets far from the origin keep their precision. Both point sets are seen
// scaled by 2^scaleExponent and the weights by 2^weightExponent (0 and 0
// for ordinary data): a transform found on them has the same matrix and a
// translation (and RMS) scaled by 2^scaleExponent.
struct PointPairs {
    std::span<const cmath_vect> target;
    std::span<const cmath_vect> source;
    const double* weights = nullptr;
    cmath_vect targetRef{0.0, 0.0};
    cmath_vect sourceRef{0.0, 0.0};
    int scaleExponent = 0;
    int weightExponent = 0;
    PassProgress* progress = nullptr;
    // The reference points in the scaled coordinates.
    cmath_vect scaledTargetRef() const;
    cmath_vect scaledSourceRef() const;
};

// Weighted sums over the pairs, a the target and b the source point, both
// relative to their reference point. W is the total weight.
struct PairMoments {
    int32_t count;
    double W;
    double Sax, Say;
    double Sbx, Sby;
    double Sbxx, Sbyy, Sbxy;
    double Saxbx, Saxby, Saybx, Sayby;
};

// Zero-fills m and accumulates it in one pass over the pairs, noting the
// largest magnitudes met (always those of the unscaled data) in seen.
int32_t accumulateMoments(const PointPairs& pairs, PairMoments& m, PairMagnitudes& seen);

// sqrt(sum w |a - T(b)|^2 / sum w) (the plain mean without weights), for
// one transform or for two in the same pass; the total weight is the
// moments' W.
int32_t transformRms(const PointPairs& pairs, const PairMoments& m, const cmath_xformLinear& xform, double& rms);
int32_t transformRms(const PointPairs& pairs, const PairMoments& m, const cmath_xformLinear (&xforms)[2],
                     double (&rms)[2]);

// Each family writes xform in the caller's coordinates, or returns
// cmath_err_underdetermined without writing it. The rigid family writes
// the better of its candidates and gives its RMS, which is the RMS of the
// written transform.
int32_t solveAffine(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform);
int32_t solveTwoScales(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform);
int32_t solveSimilarity(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform);
int32_t solveRigid(const PointPairs& pairs, const PairMoments& m, cmath_xformLinear& xform, double& rms);

}  // namespace cfit::registration
