// The three roundness criteria on points taken relative to a reference
// point: the minimum circumscribed circle, the minimum-zone circle pair and
// the maximum inscribed circle. Each solver writes the centre (relative to
// the reference point), the two radii about it and the input indices of
// the excluded points, ascending.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/frame/vector.hpp"

namespace cfit::roundness {

// Points moved to their centroid (or median point) and scaled by a power of
// two, so that the largest coordinate is below 1 in magnitude whatever the
// input's range;
// the extent scales every tolerance of the searches. The scaling is exact,
// so results are those of the unscaled points wherever those stay in range.
struct NormalizedPoints {
    cfit::Vector<cmath_vect> q;
    cmath_vect origin{0.0, 0.0};  // in scaled units
    int scaleExponent = 0;        // input = (origin + q) * 2^scaleExponent
    double span = 0.0;            // half the diagonal of the bounding box, scaled
};

// With robustReference, points of which one or more lie far out (beyond a
// thousand times the median distance from the median point) are taken
// relative to the median point instead, so that a search with exclusion
// still tells the others apart.
NormalizedPoints normalized(std::span<const cmath_vect> points, bool robustReference = false);

struct RoundnessOutputs {
    cmath_vect center{0.0, 0.0};  // relative to the reference point, scaled
    double innerRadius = 0.0;
    double outerRadius = 0.0;
    cfit::Vector<int32_t> ignored;  // ascending
    bool found = false;            // whether the fields hold a circle (also after a stop)
};

// How a solver reports: whether it polls the attention handler (the second,
// polishing run of a call does not), and the share of the call's progress
// figure it covers.
struct SearchControl {
    bool pollAttention = true;
    double progressFrom = 0.0;
    double progressTo = 1.0;

    double fraction(double done) const { return progressFrom + (progressTo - progressFrom) * done; }
};

// Exclusion beyond this many points is refused by the circumscribed circle:
// its search branches three ways per excluded point.
inline constexpr int32_t kMaxCircumscribedIgnore = 8;

int32_t minimumCircumscribed(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                             RoundnessOutputs& out);
int32_t minimumZone(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                    RoundnessOutputs& out);
int32_t maximumInscribed(const NormalizedPoints& local, int32_t numIgnore, const SearchControl& control,
                         RoundnessOutputs& out);

// Whether a result code is a stop of the caller's stop token.
inline bool isTokenStop(int32_t rc) { return rc == csys_err_stopped || rc == cfit_err_deadlinePassed; }

}  // namespace cfit::roundness
