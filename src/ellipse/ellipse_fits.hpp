// The ellipse fits behind the entry points: the direct least-squares fit,
// the RMS by radial distance, the exclusion search and the fixed-point fit.
// Each writes only the result fields it is handed.
#pragma once

#include <cstdint>
#include <span>

#include "cfit.h"
#include "src/ellipse/conic.hpp"
#include "src/ellipse/point_passes.hpp"

namespace cfit::ellipse {

// det(S3) within this fraction of (Sx2 + Sy2)^2 of 0: the points lie on a
// line (or coincide) and fix no linear part.
inline constexpr double kSingularScatter = 1e-12;
// Off-diagonal elements of the reduced scatter all below this fraction of
// the scale of fourth moments, (Sx2 + Sy2)^2 / count: no conic direction is
// preferred. Relative, so that the fit does not depend on the unit of the
// coordinates (an absolute bound would call every ellipse of radius 1e-4
// degenerate).
inline constexpr double kFlatReducedScatter = 1e-14;
// Imaginary part of an eigenvalue up to which it counts as real.
inline constexpr double kRealEigenvalue = 1e-6;
// Normalisation terms below this make a candidate unusable.
inline constexpr double kSmallNorm = 1e-12;
// A reduced scatter whose 2x2 minors are all below this fraction of the
// square of its largest entry is nearly of rank 1: a family of conics fits
// the points (a line and one point, four distinct points), the eigenvectors
// of its small eigenvalues are fixed by rounding, and the fit takes the
// plain arithmetic of fitDirectPlain.
inline constexpr double kNearlyRankOne = 1e-6;

// Moment sums of centred points: the count and the 14 sums of the monomials
// of degree 1 to 4 that fill the scatter blocks of the conic fit.
struct MomentSums {
    int32_t count = 0;
    double Sx4 = 0, Sx3 = 0, Sx2 = 0, Sx = 0;
    double Sy4 = 0, Sy3 = 0, Sy2 = 0, Sy = 0;
    double Sx2y2 = 0, Sx2y = 0, Sxy2 = 0, Sxy = 0;
    double Sx3y = 0, Sxy3 = 0;

    void clear() { *this = MomentSums{}; }

    // The sums of all points centred on center, in one pass.
    template <class Watch = NoWatch>
    static MomentSums of(std::span<const cmath_vect> points, cmath_vect center, Watch&& watch = Watch{}) {
        return fromTotals(momentTotals(points, center, watch), static_cast<int32_t>(points.size()));
    }

    // The sums from totals in the order momentTotals writes them.
    static MomentSums fromTotals(const Totals<kMomentCount>& t, int32_t count) {
        MomentSums s;
        s.count = count;
        s.Sx4 = t[0], s.Sx3 = t[1], s.Sx2 = t[2], s.Sx = t[3];
        s.Sy4 = t[4], s.Sy3 = t[5], s.Sy2 = t[6], s.Sy = t[7];
        s.Sx2y2 = t[8], s.Sx2y = t[9], s.Sxy2 = t[10], s.Sxy = t[11];
        s.Sx3y = t[12], s.Sxy3 = t[13];
        return s;
    }

    void add(cmath_vect p) {
        const double x = p.x, y = p.y;
        const double x2 = x * x, y2 = y * y;
        ++count;
        Sx4 += x2 * x2;
        Sx3 += x2 * x;
        Sx2 += x2;
        Sx += x;
        Sy4 += y2 * y2;
        Sy3 += y2 * y;
        Sy2 += y2;
        Sy += y;
        Sx2y2 += y2 * x2;
        Sx2y += x2 * y;
        Sxy2 += y2 * x;
        Sxy += y * x;
        Sx3y += x2 * x * y;
        Sxy3 += y2 * x * y;
    }
};

// The conic of least algebraic distance to the summed points among those
// that are ellipses (4ac - b^2 >= 0), scaled so that a^2 + b^2/2 + c^2 = 4,
// and its ellipse as cmath_shapeEllipse_initAlgebraic builds it (centred on
// the sums' centre). cmath_err_degenerate when the sums determine no such
// conic.
// leftToPlain is set, with nothing else written, when the reduced scatter
// is nearly of rank 1 (kNearlyRankOne).
int32_t solveDirectConic(const MomentSums& sums, Conic& conic, cmath_shapeEllipse& ellipse,
                         bool& leftToPlain);

using Mat3 = double[3][3];

// The scatter of the sums in blocks, S1 of the quadratic coefficients, S2
// mixed and S3 of the linear ones, with P = S2 S3^-1 and the reduced
// scatter M = S1 - P S2^T of the quadratic coefficients, each product
// summed from 0 in order.
struct ReducedScatter {
    Mat3 S1, S2, S2T, S3, P, M;
};

// cmath_err_degenerate when S3 is singular or M has no off-diagonal part.
int32_t reduceScatter(const MomentSums& sums, ReducedScatter& out);

// The conic of the quadratic coefficients (a, b, c), its linear ones
// (d, e, f) = -S3^-1 S2^T (a, b, c) from P, scaled so that
// a^2 + b^2/2 + c^2 = 4; false when it is no ellipse or too small to scale.
bool scaledCandidate(const Mat3& P, double a, double b, double c, Conic& k);

// The ellipse moved by offset, as the fits move a solution found about the
// centroid back to the points.
int32_t moveCenter(cmath_shapeEllipse* ellipse, const cmath_vect& offset);

// What a direct fit was solved from: the centroid and the sums of the
// points about it.
struct DirectFitSums {
    cmath_vect centroid{0.0, 0.0};
    MomentSums sums;
    bool plain = false;  // the fit was left to fitDirectPlain
    // Points spread too little or too far for the sums of fourth powers
    // (kLeastSpread, kGreatestSpread) are fitted centred and scaled by
    // 2^-scaleExponent:
    // the sums are then those of the scaled points, and scaledEllipse is
    // the ellipse found in that frame (about the centroid).
    bool scaled = false;
    int scaleExponent = 0;
    cmath_shapeEllipse scaledEllipse{};
};

// The mean squared distance of the points from their centroid,
// (Sx2 + Sy2) / count, inside which the fit works on the centred points as
// they are: about 1e-6 to 3e38 in distance. There the sums of fourth powers
// and the products of the solve neither overflow nor fall below the
// absolute tolerances of the null vectors. Below, down to
// kLeastNormalSpread (where fourth powers are still normal numbers), the
// unscaled fit is tried first and the points are scaled only when it finds
// no ellipse; elsewhere they are scaled by a power of two from the start.
inline constexpr double kLeastSpread = 0x1p-40;
inline constexpr double kGreatestSpread = 0x1p+256;
inline constexpr double kLeastNormalSpread = 0x1p-400;

// The RMS of radial distances of the points from the ellipse a direct fit
// wrote, measured as that fit worked: point by point for the plain
// arithmetic, in the scaled frame for scaled points, else in one pass.
int32_t measureFit(const DirectFitSums& used, const cmath_shapeEllipse& ellipse, std::span<const cmath_vect> points,
                   double* rms);

// Whether every field of the ellipse is finite.
bool isFinite(const cmath_shapeEllipse& e);

// The direct fit of all points: centred on their centroid, summed, solved
// and moved back. points.size() >= 1. With used set, the centroid and sums
// are written there. With watch set, the passes over the points look at the
// stop token after each leaf and a stop ends the fit with its code.
int32_t fitDirect(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse,
                  DirectFitSums* used = nullptr, PassWatch* watch = nullptr);

// The direct fit in its plain arithmetic: running sums in input order and
// the companion's eigensolver and vector operations (see plain_fit.cpp).
int32_t fitDirectPlain(std::span<const cmath_vect> points, cmath_shapeEllipse* ellipse);

// The conic of the sums in that plain arithmetic, as an ellipse centred on
// the sums' centre.
int32_t solvePlainEllipse(const MomentSums& sums, cmath_shapeEllipse* ellipse);

// Where the exclusion search writes: fields of the caller's result record.
struct SearchOutputs {
    double* rmsError;
    cmath_shapeEllipse* ellipse;
    cstd_vector32* ignoredIndices;
};

// Tries every set of numIgnore excluded points (1 <= numIgnore, at least
// numIgnore + 5 points) and keeps the set whose kept points fit with the
// smallest RMS; ties keep the earlier set in lexicographic order.
int32_t fitExcluding(std::span<const cmath_vect> points, int32_t numIgnore, SearchOutputs out);

// The fixed-point fit of count points of 8 fraction bits into ellipse:
// cmath_err_degenerate when the points determine no ellipse,
// csys_err_overflow when an integer step would leave its range.
int32_t fitFixedPoint(std::span<const cmath_vect32_8> points, cmath_shapeEllipse* ellipse);

}  // namespace cfit::ellipse
